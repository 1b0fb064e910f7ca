#include "pendrastorage.h"

#include "storeschema.h"

using namespace Qt::StringLiterals;

namespace pendra {

namespace {
const char* const kChangeListWhere = "uid IS ?1 AND " PENDRA_CHANGED_RECORD;

// Every live note without a service id goes up, whatever its version: besides a note never
// uploaded this is a conflict copy whose post failed, which keeps the old version for its If-Match
// and would otherwise never be sent again. A note trashed before its first upload stays local.
const char* const kNoteChangeListWhere = "uid IS ?1 AND " PENDRA_CHANGED_NOTE;
} // namespace

// --- synchronisation queries ---

QList<PDCategory> PendraStorage::getLocalCategoryRidList(StoreContext& ctx) {
    return ctx.fetch<PDCategory>("uid IS ?", {ctx.accountUidValue()});
}

QList<PDCategory> PendraStorage::getLocalChangeCategoryList(StoreContext& ctx) {
    return ctx.fetch<PDCategory>(kChangeListWhere, {ctx.accountUidValue()});
}

QList<Note> PendraStorage::getLocalChangeNoteList(StoreContext& ctx) {
    return ctx.fetch<Note>(kNoteChangeListWhere, {ctx.accountUidValue()});
}

QList<Attach> PendraStorage::getLocalChangeAttachList(StoreContext& ctx) {
    return ctx.fetch<Attach>(kChangeListWhere, {ctx.accountUidValue()});
}

QList<Note> PendraStorage::getLocalRealDeleteNoteList(StoreContext& ctx) {
    return ctx.fetch<Note>("uid IS ? AND " PENDRA_REALDELETED_NOTE, {ctx.accountUidValue()});
}

bool PendraStorage::markNotePostStarted(const Note& note, const QString& checksum,
                                        StoreContext& ctx) {
    SqlStatement st =
        ctx.prepare("INSERT OR REPLACE INTO SyncPendingPost (note, checksum) VALUES (?, ?)");
    st.bindAll({note.id(), checksum});
    return st.exec();
}

void PendraStorage::clearNotePost(qint64 noteId, StoreContext& ctx) {
    SqlStatement st = ctx.prepare("DELETE FROM SyncPendingPost WHERE note = ?");
    st.bind(1, noteId);
    st.exec();
}

QList<PendraStorage::InterruptedPost> PendraStorage::getInterruptedNotePosts(StoreContext& ctx) {
    // Read from the (nearly always empty) marks, each note looked up by its key: no run pays for
    // the account's other notes.
    QList<InterruptedPost> out;
    QList<qint64> answered;
    SqlStatement st =
        ctx.prepare("SELECT p.note, p.checksum, n.rid IS NOT NULL FROM "
                    "SyncPendingPost p JOIN Note n ON n.id = p.note WHERE n.uid IS ?");
    st.bind(1, ctx.accountUidValue());
    while (st.next()) {
        if (st.int64(2) != 0)
            answered.append(st.int64(0));
        else
            out.append({st.int64(0), st.text(1)});
    }
    st = SqlStatement();
    for (qint64 note : std::as_const(answered))
        clearNotePost(note, ctx);
    return out;
}

} // namespace pendra
