#pragma once

#include <QString>

namespace pendra {

class StoreContext;

// Creates the tables of a new store file, or migrates an older one, and reads its UUID.
class StoreSchema {
public:
    static constexpr int kCurrentVersion = 1;

    // On success the context carries the store's UUID. A file that holds foreign tables, or was
    // written by a newer schema, is left untouched and reported through `error`.
    static bool prepare(StoreContext& ctx, QString* error);
};

} // namespace pendra
