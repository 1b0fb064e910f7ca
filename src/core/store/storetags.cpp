/*
 * Manages the account's tag records and the comma-separated tag string stored on each note. addTag
 * and checkTagExist work on PDTag rows scoped by the context's account uid. updateTag and
 * deleteTag go through the notes given by getNoteArrayByTag and rewrite each one's tag string with
 * replaceTagItem. Only notes whose string actually changes are saved through updateNoteBystatus,
 * and the PDTag row is renamed or removed after that.
 */
#include "pendrastorage.h"

#include "text/stringutil.h"

using namespace Qt::StringLiterals;

namespace pendra {

// --- tags ---

std::optional<PDTag> PendraStorage::addTag(const QString& name, StoreContext& ctx) {
    // The name is stored untrimmed. Only a name made wholly of spaces and tabs is refused, and the
    // duplicate check compares exact text, so " a" and "a" are different tags.
    if (trimSpacesAndTabs(name).isEmpty() || checkTagExist(name, ctx))
        return std::nullopt;
    PDTag tag;
    tag.setTagname(name);
    tag.setUid(ctx.accountUid());
    if (!ctx.save(tag))
        return std::nullopt;
    return tag;
}

bool PendraStorage::checkTagExist(const QString& name, StoreContext& ctx) {
    // `uid IS ?` also matches a NULL account uid. Rows with an empty tagname never count as an
    // existing tag.
    return ctx.count("PDTag", "uid IS ? AND length(tagname) > 0 AND tagname = ?",
                     {ctx.accountUidValue(), name}) > 0;
}

QList<PDTag> PendraStorage::getTagArrayFromDB(StoreContext& ctx) {
    return ctx.fetch<PDTag>("uid IS ? AND length(tagname) > 0", {ctx.accountUidValue()},
                            "tagname ASC");
}

// Matches `o` only as a whole comma-separated item, and only its first occurrence. Example: s
// "a,b,c", o "b", n "x" takes the middle case with at 1, before "a" and after s.mid(4) "c", giving
// "a,x,c", or "a,c" when removing. With s "ab,c" and o "a", nothing matches and s comes back
// unchanged.
QString PendraStorage::replaceTagItem(const QString& s, const QString& o, const QString& n,
                                      bool remove) {
    if (s.isEmpty() || o.isEmpty())
        return s;
    const QString comma = u","_s;
    // Removing the only item leaves an empty tag string.
    if (s == o)
        return remove ? QString(u""_s) : n;
    if (s.startsWith(o + comma)) {
        const QString rest = s.mid(o.size() + 1);
        return remove ? rest : QString(n + comma + rest);
    }
    if (s.endsWith(comma + o)) {
        const QString before = s.left(s.size() - o.size() - 1);
        return remove ? before : QString(before + comma + n);
    }
    const qsizetype at = s.indexOf(comma + o + comma);
    if (at >= 0) {
        const QString before = s.left(at);
        const QString after = s.mid(at + o.size() + 2);
        return remove ? QString(before + comma + after)
                      : QString(before + comma + n + comma + after);
    }
    return s;
}

bool PendraStorage::updateTag(const QString& newName, PDTag& tag, const QString& oldName,
                              StoreContext& ctx) {
    // A comma would make the new name read as two separate items in every note's tag string.
    if (newName.contains(u','))
        return false;
    QList<Note> candidates = getNoteArrayByTag(oldName, ctx);
    for (Note& note : candidates) {
        const QString changed = replaceTagItem(note.tag(), oldName, newName, false);
        if (changed != note.tag()) {
            note.setTag(changed);
            updateNoteBystatus(note, ctx);
        }
    }
    tag.setTagname(newName);
    ctx.save(tag);
    return true;
}

bool PendraStorage::deleteTag(PDTag& tag, bool isCleanOnly, StoreContext& ctx) {
    const QString name = tag.tagname();
    QList<Note> candidates = getNoteArrayByTag(name, ctx);
    for (Note& note : candidates) {
        const QString changed = replaceTagItem(note.tag(), name, QString(), true);
        if (changed != note.tag()) {
            note.setTag(changed);
            updateNoteBystatus(note, ctx);
        }
    }
    // With isCleanOnly the name is stripped from the notes but the tag record stays.
    if (!isCleanOnly)
        deleteEntity(tag, ctx);
    return true;
}

} // namespace pendra
