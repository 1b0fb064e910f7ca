#pragma once

#include "opresult.h"
#include "store/pdtag.h"

#include <QString>

namespace pendra {

class StoreContext;

// The tag use cases both front ends share. A tag name is unique in the account (compared
// exactly) and holds no comma, the separator of a note's tag string. Every note whose tag string
// changes is marked changed for the next synchronisation.
class TagOps {
public:
    enum class Error {
        None,
        EmptyName, // nothing but spaces and tabs
        NameTaken,
        HasComma,
        StoreFailed,
    };
    using Result = OpResult<PDTag, Error>;

    static std::optional<PDTag> findByName(const QString& name, StoreContext& ctx);

    static Result add(const QString& name, StoreContext& ctx);
    // Renames the tag and the item in every note that carries it.
    static Result rename(PDTag& tag, const QString& newName, StoreContext& ctx);
    // Removes the tag from every note and deletes it.
    static Result remove(PDTag& tag, StoreContext& ctx);
    // Removes the tag from every note and keeps it.
    static Result clean(PDTag& tag, StoreContext& ctx);

private:
    static Error checkNewName(const QString& name, const QString& currentName, StoreContext& ctx);
};

} // namespace pendra
