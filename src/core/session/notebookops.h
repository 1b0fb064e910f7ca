#pragma once

#include "opresult.h"
#include "store/pdcategory.h"

#include <QList>
#include <QString>

namespace pendra {

class StoreContext;

// The notebook use cases both front ends share. Names are unique among the account's notebooks
// (compared exactly); the account's default notebook keeps its name and cannot be deleted.
class NotebookOps {
public:
    enum class Error {
        None,
        EmptyName, // nothing but spaces and tabs
        NameTaken,
        IsDefault,
        StoreFailed,
    };
    using Result = OpResult<PDCategory, Error>;

    // The account's notebooks that are not deleted, by name.
    static QList<PDCategory> list(StoreContext& ctx);
    static std::optional<PDCategory> findByName(const QString& name, StoreContext& ctx);

    // A new notebook, private or shared, top-level or inside `parent`; the name is kept as given.
    static Result add(const QString& name, bool shared, const PDCategory* parent,
                      StoreContext& ctx);
    // Renames the notebook and marks it for synchronisation.
    static Result rename(PDCategory& notebook, const QString& newName, StoreContext& ctx);
    // Deletes the notebook; its own notes go to the trash with it, sub-notebooks stay.
    static Result remove(PDCategory& notebook, StoreContext& ctx);

private:
    static bool nameTaken(const QString& name, qint64 exceptId, StoreContext& ctx);
};

} // namespace pendra
