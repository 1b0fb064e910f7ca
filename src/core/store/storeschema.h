#pragma once

#include <QString>

// The conditions of the change lists the sync uploads from. Each is also the condition of a
// partial index, which the query uses only when it holds the same text, so both share these.
#define PENDRA_CHANGED_RECORD                                                                      \
    "((version IS NULL AND isDelete = 0)"                                                          \
    " OR (isDelete = 1 AND isFinish = 1 AND rid IS NOT NULL)"                                      \
    " OR (isUpdate = 1 AND isFinish = 1 AND rid IS NOT NULL))"
#define PENDRA_CHANGED_NOTE                                                                        \
    "((rid IS NULL AND isDelete = 0)"                                                              \
    " OR (version IS NULL AND isDelete = 0)"                                                       \
    " OR (isDelete = 1 AND isFinish = 1 AND rid IS NOT NULL)"                                      \
    " OR (isUpdate = 1 AND isFinish = 1 AND rid IS NOT NULL))"
#define PENDRA_REALDELETED_NOTE "(realdelete = 1 AND rid IS NOT NULL)"

namespace pendra {

class StoreContext;

// Creates the tables of a new store file, or migrates an older one, and reads its UUID.
class StoreSchema {
public:
    static constexpr int kCurrentVersion = 5;

    // On success the context carries the store's UUID. A file that holds foreign tables, or was
    // written by a newer schema, is left untouched and reported through `error`.
    static bool prepare(StoreContext& ctx, QString* error);
};

} // namespace pendra
