/*
 * Looks up a note's attachments through StoreContext and refreshes its stored abstract from its
 * content. The fetches are limited to the current account with uid IS ? and ordered by id, while
 * the counts filter by note only. Adding an attachment is handed to IOUtils::addAttach.
 */
#include "notevalues.h"

#include "ioutils.h"
#include "pendrastorage.h"
#include "text/htmltext.h"

namespace pendra {

QList<Attach> NoteValues::existAttachs(const Note& note, StoreContext& ctx) {
    return ctx.fetch<Attach>("note = ? AND type = 'attachment' AND isDelete = 0 AND uid IS ?",
                             {note.id(), ctx.accountUidValue()}, "id");
}

QList<Attach> NoteValues::allAttachs(const Note& note, StoreContext& ctx) {
    return ctx.fetch<Attach>("note = ? AND isDelete = 0 AND uid IS ?",
                             {note.id(), ctx.accountUidValue()}, "id");
}

qint64 NoteValues::existAttachCount(const Note& note, StoreContext& ctx) {
    // Unlike the fetches, this has no uid condition, so attachments of any account are counted.
    return ctx.count("Attach", "note = ? AND type = 'attachment' AND isDelete = 0", {note.id()});
}

bool NoteValues::existSameNameAttach(const Note& note, const QString& name, StoreContext& ctx) {
    return ctx.count("Attach", "note = ? AND isDelete = 0 AND name = ?", {note.id(), name}) > 0;
}

bool NoteValues::addAttach(const Note& note, const Attach& attach, const QByteArray& data,
                           StoreContext& ctx) {
    return IOUtils::addAttach(note, attach, data, ctx);
}

void NoteValues::updateAbstracts(Note& note) {
    // setContent does not refresh the abstract, so call this after changing the content.
    note.setAbstracts(HtmlText::abstractForContent(note.content()));
}

} // namespace pendra
