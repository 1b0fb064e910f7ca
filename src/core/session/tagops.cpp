/*
 * Validates tag names and then leaves the writes to the storage layer. Add and rename run the same
 * name check, with rename's current name exempt from the uniqueness test. Remove and clean differ
 * only in the flag they pass to deleteTag.
 */
#include "tagops.h"

#include "store/pendrastorage.h"
#include "text/stringutil.h"

namespace pendra {

std::optional<PDTag> TagOps::findByName(const QString& name, StoreContext& ctx) {
    // Reads every tag from the store and compares exactly, so "Work" does not find "work"; the
    // first match wins.
    for (const PDTag& t : PendraStorage::getTagArrayFromDB(ctx))
        if (t.tagname() == name)
            return t;
    return std::nullopt;
}

TagOps::Error TagOps::checkNewName(const QString& name, const QString& currentName,
                                   StoreContext& ctx) {
    if (trimSpacesAndTabs(name).isEmpty())
        return Error::EmptyName;
    if (name.contains(u','))
        return Error::HasComma;
    // Skipping the lookup for the current name lets renaming "Work" to "Work" succeed instead of
    // answering NameTaken.
    if (name != currentName && PendraStorage::checkTagExist(name, ctx))
        return Error::NameTaken;
    return Error::None;
}

TagOps::Result TagOps::add(const QString& name, StoreContext& ctx) {
    // A null current name means every existing name counts as taken.
    if (const Error e = checkNewName(name, QString(), ctx); e != Error::None)
        return Result::failed(e);
    auto tag = PendraStorage::addTag(name, ctx);
    if (!tag)
        return Result::failed(Error::StoreFailed, ctx.lastErrorMessage());
    return Result::done(*tag);
}

TagOps::Result TagOps::rename(PDTag& tag, const QString& newName, StoreContext& ctx) {
    // Read before updateTag receives the tag, so the old name survives whatever the update does to
    // the tag.
    const QString oldName = tag.tagname();
    if (const Error e = checkNewName(newName, oldName, ctx); e != Error::None)
        return Result::failed(e);
    if (!PendraStorage::updateTag(newName, tag, oldName, ctx))
        return Result::failed(Error::HasComma);
    return Result::done(tag);
}

TagOps::Result TagOps::remove(PDTag& tag, StoreContext& ctx) {
    PendraStorage::deleteTag(tag, false, ctx);
    return Result::done(tag);
}

TagOps::Result TagOps::clean(PDTag& tag, StoreContext& ctx) {
    PendraStorage::deleteTag(tag, true, ctx);
    return Result::done(tag);
}

} // namespace pendra
