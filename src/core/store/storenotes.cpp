// Notes, the trash, and the attachment records of notes.
#include "pendrastorage.h"

#include "notevalues.h"
#include "text/htmltext.h"
#include "text/stringutil.h"

using namespace Qt::StringLiterals;

namespace pendra {

namespace {
// Saves a note and the refreshed count of its notebook in one transaction.
bool saveNoteWithCount(Note& note, StoreContext& ctx) {
    // If the note fails to save, the uncommitted guard rolls back. If the note's notebook row
    // cannot be fetched, the count update is skipped and only the note is committed.
    StoreTransaction tx(ctx);
    if (!ctx.save(note))
        return false;
    if (auto category = ctx.fetchById<PDCategory>(note.category())) {
        PendraStorage::updateNoteCountByCategory(*category, ctx);
        // The count is read inside the transaction, so it already reflects the note just saved.
        ctx.save(*category);
    }
    return tx.commit();
}
} // namespace

// --- notes ---

std::optional<Note> PendraStorage::addNote(PDCategory& category, const QString& content,
                                           const QString& tag, const QString& title,
                                           StoreContext& ctx) {
    // Content that NoteValues rejects creates nothing.
    if (!NoteValues::contentFits(content))
        return std::nullopt;
    Note note;
    note.setCategory(category.id());
    // Empty content stores a placeholder paragraph, and the checksum and abstract are computed
    // from that placeholder.
    note.setContent(content.isEmpty() ? u"<p>&nbsp;</p>"_s : content);
    note.setChecksum(md5HexDigest(note.content()));
    note.setTag(tag);
    note.setUid(ctx.accountUid());
    if (!title.isEmpty())
        note.setTitle(title);
    else if (!content.isNull())
        note.setTitle(content.size() >= 21 ? content.left(19) : content);
    note.setAbstracts(HtmlText::abstractForContent(note.content()));
    // One timestamp serves both creation and update, so the two month columns agree.
    const QDateTime now = QDateTime::currentDateTime();
    note.setCreatetime(now);
    note.setUpdatetime(now);
    note.setOrdercreatedatemonth(monthOf(now));
    note.setOrderupdatedatemonth(monthOf(now));
    StoreTransaction tx(ctx);
    if (!ctx.save(note))
        return std::nullopt;
    // The count is taken after the insert, so it includes the new note, and it commits together
    // with the note.
    updateNoteCountByCategory(category, ctx);
    ctx.save(category);
    if (!tx.commit())
        return std::nullopt;
    return note;
}

void PendraStorage::updateNoteBystatus(Note& note, StoreContext& ctx) {
    const QDateTime now = QDateTime::currentDateTime();
    note.setUpdatetime(now);
    note.setOrderupdatedatemonth(monthOf(now));
    note.setIsUpdate(1);
    note.setIsFinish(1);
    // The change event is sent only when the note and its notebook count committed.
    if (saveNoteWithCount(note, ctx))
        sendNoteChangeEvent(note, ctx);
}

void PendraStorage::updateNoteLastOpenDate(Note& note, StoreContext& ctx) {
    note.setLastviewdate(QDateTime::currentDateTime());
    ctx.save(note);
}

void PendraStorage::deleteNoteByStatus(Note& note, StoreContext& ctx) {
    if (note.isDelete() == 1 && note.isFinish() == 0)
        return; // in the trash with nothing left to send
    note.setIsDelete(1);
    // isFinish becomes 0 for a note that has no rid, and 1 otherwise.
    note.setIsFinish(note.rid().isNull() ? 0 : 1);
    if (saveNoteWithCount(note, ctx))
        sendNoteChangeEvent(note, ctx);
}

std::optional<Note> PendraStorage::getNoteByEntityID(const QString& rid, StoreContext& ctx) {
    QList<Note> rows =
        ctx.fetch<Note>("rid IS ? AND uid IS ?", {rid, ctx.accountUidValue()}, nullptr, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<Note> PendraStorage::getNoteArrayByTag(const QString& tagName, StoreContext& ctx) {
    // Deleted notes are excluded, and the newest update comes first.
    return ctx.fetch<Note>("uid IS ? AND isDelete = 0 AND pd_contains(tag, ?)",
                           {ctx.accountUidValue(), tagName}, "updatetime DESC");
}

QList<Note> PendraStorage::getAllSimpleNoteArray(StoreContext& ctx) {
    // Deleted notes are included; unlike the tag query, there is no isDelete filter.
    return ctx.fetch<Note>("uid IS ?", {ctx.accountUidValue()});
}

// --- trash ---

void PendraStorage::deleteNoteFromTrash(QList<Note>& notes, StoreContext& ctx) {
    if (notes.isEmpty())
        return;
    // All flags go in one transaction. A save that fails marks it failed, so commit then rolls
    // every note back.
    StoreTransaction tx(ctx);
    for (Note& note : notes) {
        note.setRealdelete(1);
        ctx.save(note);
    }
    tx.commit();
}

void PendraStorage::restoreNoteFromTrash(QList<Note>& notes, const QString& chosenDefaultId,
                                         StoreContext& ctx) {
    if (notes.isEmpty())
        return;
    // Each note commits separately, with its own notebook count and change event, through
    // updateNoteBystatus.
    for (Note& note : notes) {
        note.setRealdelete(QVariant());
        note.setIsDelete(0);
        const auto category = ctx.fetchById<PDCategory>(note.category());
        // Only a notebook flagged deleted moves the note. A notebook row that cannot be fetched,
        // or the lack of a fallback, leaves the category unchanged.
        if (category && category->isDelete() == 1) {
            if (auto fallback = getDefaultCategory(chosenDefaultId, ctx))
                note.setCategory(fallback->id());
        }
        updateNoteBystatus(note, ctx);
    }
}

// --- attachments ---

std::optional<Attach> PendraStorage::addAttch(const Note& note, const QString& name, double size,
                                              StoreContext& ctx) {
    Attach attach;
    attach.setName(name);
    attach.setIsDelete(0);
    attach.setNote(note.id());
    attach.setTime(QDateTime::currentDateTime());
    attach.setType(u"attachment"_s);
    attach.setUid(ctx.accountUid());
    attach.setSize(size);
    // A failed insert returns nothing, and the attachment record is not kept.
    if (!ctx.save(attach))
        return std::nullopt;
    return attach;
}

void PendraStorage::deleteAttachByStatus(Attach& attach, StoreContext& ctx) {
    attach.setIsDelete(1);
    attach.setIsFinish(1);
    ctx.save(attach);
}

QList<Attach> PendraStorage::getRemoteAttachList(StoreContext& ctx) {
    // Only the account's attachments that have an rid are returned, including those flagged
    // deleted.
    return ctx.fetch<Attach>("uid IS ? AND rid IS NOT NULL", {ctx.accountUidValue()});
}

std::optional<Attach> PendraStorage::getAttachByURL(const QString& text, StoreContext& ctx) {
    // At most one attachment is returned, whichever match SQLite yields first.
    QList<Attach> rows = ctx.fetch<Attach>("pd_contains(url, ?) AND uid IS ?",
                                           {text, ctx.accountUidValue()}, nullptr, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

} // namespace pendra
