#include "noteedit.h"

#include "store/notevalues.h"
#include "store/pendrastorage.h"
#include "text/stringutil.h"

using namespace Qt::StringLiterals;

namespace pendra {

NoteEdit::Result NoteEdit::apply(Note& note, StoreContext& ctx) const {
    if (content && !NoteValues::contentFits(*content))
        return Result::TooLarge;
    StoreTransaction tx(ctx);
    if (baseChecksum) {
        // Looked at inside the transaction, so no sync can write between the look and the save.
        const auto stored = ctx.fetchById<Note>(note.id());
        if (!stored || stored->checksum() != *baseChecksum)
            return Result::ChangedMeanwhile;
    }
    const qint64 oldNotebook = note.category();
    if (title)
        note.setTitle(*title);
    if (tags) {
        for (const QString& t : tags->split(u',', Qt::SkipEmptyParts))
            PendraStorage::addTag(trimSpacesAndTabs(t), ctx);
        note.setTag(*tags);
    }
    if (notebook)
        note.setCategory(*notebook);
    if (content) {
        note.setContent(*content);
        NoteValues::updateAbstracts(note);
    }
    // The digest always describes the local text: a sync that finds the same text on the service
    // after an interrupted write recognises it as its own.
    note.setChecksum(md5HexDigest(note.content()));
    PendraStorage::updateNoteBystatus(note, ctx); // marks, saves, recounts the new notebook
    if (oldNotebook != note.category())
        if (auto old = ctx.fetchById<PDCategory>(oldNotebook)) {
            PendraStorage::updateNoteCountByCategory(*old, ctx);
            ctx.save(*old);
        }
    return tx.commit() ? Result::Saved : Result::StoreFailed;
}

} // namespace pendra
