/*
 * Lists, looks up, creates, renames and deletes the current account's notebooks by querying
 * PDCategory rows through the store context and passing writes to PendraStorage. Each changing
 * call validates first (blank name, duplicate name, default notebook) and returns a failed result
 * without touching the store. Only add can report a store error message.
 */
#include "notebookops.h"

#include "store/pendrastorage.h"
#include "text/stringutil.h"

namespace pendra {

namespace {
// "IS ?" rather than "= ?" also matches rows when the bound account uid is null.
const char* const kLiveNotebooks = "uid IS ? AND isDelete = 0";
const char* const kLiveNotebookNamed = "uid IS ? AND isDelete = 0 AND name = ?";
} // namespace

QList<PDCategory> NotebookOps::list(StoreContext& ctx) {
    return ctx.fetch<PDCategory>(kLiveNotebooks, {ctx.accountUidValue()}, "name");
}

std::optional<PDCategory> NotebookOps::findByName(const QString& name, StoreContext& ctx) {
    const QList<PDCategory> rows =
        ctx.fetch<PDCategory>(kLiveNotebookNamed, {ctx.accountUidValue(), name}, "id", 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// Two rows are enough: if the excluded notebook holds the name and so does another, the other is
// still found. add passes 0, which excludes no stored notebook unless one has id 0.
bool NotebookOps::nameTaken(const QString& name, qint64 exceptId, StoreContext& ctx) {
    const QList<PDCategory> rows =
        ctx.fetch<PDCategory>(kLiveNotebookNamed, {ctx.accountUidValue(), name}, "id", 2);
    for (const PDCategory& c : rows)
        if (c.id() != exceptId)
            return true;
    return false;
}

NotebookOps::Result NotebookOps::add(const QString& name, bool shared, const PDCategory* parent,
                                     StoreContext& ctx) {
    // The name is checked trimmed but stored and compared untrimmed, so " a" and "a" count as
    // different names.
    if (trimSpacesAndTabs(name).isEmpty())
        return Result::failed(Error::EmptyName);
    if (nameTaken(name, 0, ctx))
        return Result::failed(Error::NameTaken);
    auto book = PendraStorage::addCategory(name, shared ? 1 : 0, parent ? parent->rid() : QString(),
                                           parent, ctx);
    if (!book)
        return Result::failed(Error::StoreFailed, ctx.lastErrorMessage());
    return Result::done(*book);
}

NotebookOps::Result NotebookOps::rename(PDCategory& notebook, const QString& newName,
                                        StoreContext& ctx) {
    if (trimSpacesAndTabs(newName).isEmpty())
        return Result::failed(Error::EmptyName);
    // The default check comes first, so renaming the default notebook reports IsDefault even when
    // the new name is taken.
    if (notebook.ndefault() == 1)
        return Result::failed(Error::IsDefault);
    if (nameTaken(newName, notebook.id(), ctx))
        return Result::failed(Error::NameTaken);
    // The caller's object is changed in place and is the one returned in the result.
    notebook.setName(newName);
    PendraStorage::updateCategoryBystatus(notebook, ctx);
    return Result::done(notebook);
}

NotebookOps::Result NotebookOps::remove(PDCategory& notebook, StoreContext& ctx) {
    if (notebook.ndefault() == 1)
        return Result::failed(Error::IsDefault);
    PendraStorage::deleteCategoryAndNote(notebook, ctx);
    return Result::done(notebook);
}

} // namespace pendra
