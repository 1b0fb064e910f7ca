/*
 * Implements the note use cases: lookup, creation, editing, starring, trashing, restoring,
 * purging, moving, copying and merging, on top of PendraStorage and a StoreContext. Trash, restore
 * and purge check their trash rule over the whole list first and change nothing if any note breaks
 * it. Creation, moves and copies run in a StoreTransaction. Edits and moves go through
 * NoteEdit::apply, so checksum, counts and sync marks follow one rule. Notes that a list read with
 * fewer columns are re-read in full before their content is used.
 */
#include "noteops.h"

#include "store/notevalues.h"
#include "store/pendrastorage.h"
#include "text/stringutil.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// Only the value 1 counts as trashed.
bool inTrash(const Note& note) {
    return note.isDelete() == 1;
}

// The stored notes in the given order, with every attribute (a list may hold notes read with its
// columns only); notes no longer stored are left out.
QList<Note> fullNotes(const QList<Note>& notes, StoreContext& ctx) {
    QList<Note> out;
    out.reserve(notes.size());
    // A note no longer stored is skipped, so the result can be shorter than the input.
    for (const Note& n : notes)
        if (auto full = ctx.fetchById<Note>(n.id()))
            out.append(*full);
    return out;
}

} // namespace

std::optional<Note> NoteOps::find(const QString& reference, StoreContext& ctx) {
    if (reference.isEmpty())
        return std::nullopt;
    // A reference starting with the store's URI scheme is looked up as an object URI; anything
    // else is taken as an entity id.
    std::optional<Note> note = reference.startsWith(PendraStorage::kUriScheme)
                                   ? PendraStorage::existingObject<Note>(reference, ctx)
                                   : PendraStorage::getNoteByEntityID(reference, ctx);
    // Another account's note, or one deleted for good, is not there for this account.
    if (!note || note->uid() != ctx.accountUid() || note->realdelete().toInt() == 1)
        return std::nullopt;
    return note;
}

std::optional<PDCategory> NoteOps::notebookForNew(std::optional<qint64> notebook,
                                                  const QString& chosenDefaultNotebook,
                                                  StoreContext& ctx) {
    // With no notebook given, the default notebook named by chosenDefaultNotebook is used. An id
    // with no row yields nothing, and so does a deleted notebook or another account's.
    if (!notebook)
        return PendraStorage::getDefaultCategory(chosenDefaultNotebook, ctx);
    auto book = ctx.fetchById<PDCategory>(*notebook);
    if (book && (book->isDelete() == 1 || book->uid() != ctx.accountUid()))
        return std::nullopt;
    return book;
}

NoteOps::Result NoteOps::create(const NewNote& spec, const QString& chosenDefaultNotebook,
                                StoreContext& ctx) {
    // The notebook and size checks come before the transaction is opened.
    auto book = notebookForNew(spec.notebook, chosenDefaultNotebook, ctx);
    if (!book)
        return Result::failed(Error::NoNotebook);
    if (!NoteValues::contentFits(spec.content))
        return Result::failed(Error::TooLarge);
    StoreTransaction tx(ctx);
    // Each non-empty comma part is registered trimmed, while spec.tags goes to addNote as given;
    // for example "a, b," registers "a" and "b".
    for (const QString& t : spec.tags.split(u',', Qt::SkipEmptyParts))
        PendraStorage::addTag(trimSpacesAndTabs(t), ctx);
    auto note = PendraStorage::addNote(*book, spec.content, spec.tags, spec.title, ctx);
    if (!note)
        return Result::failed(Error::StoreFailed, ctx.lastErrorMessage());
    // Starring is a second save of the note just added, inside the same transaction.
    if (spec.starred) {
        note->setPdimportance(u"1"_s);
        ctx.save(*note);
    }
    if (!tx.commit())
        return Result::failed(Error::StoreFailed, ctx.lastErrorMessage());
    return Result::done(*note);
}

NoteOps::Result NoteOps::edit(Note& note, const NoteEdit& change, StoreContext& ctx) {
    // StoreFailed falls through to the common return so the store's last message is attached; the
    // other failures carry no message.
    switch (change.apply(note, ctx)) {
    case NoteEdit::Result::Saved:
        return Result::done(note);
    case NoteEdit::Result::TooLarge:
        return Result::failed(Error::TooLarge);
    case NoteEdit::Result::ChangedMeanwhile:
        return Result::failed(Error::ChangedMeanwhile);
    case NoteEdit::Result::StoreFailed:
        break;
    }
    return Result::failed(Error::StoreFailed, ctx.lastErrorMessage());
}

// Each note is stored by its own call, outside any transaction.
void NoteOps::setStarred(QList<Note>& notes, bool starred, StoreContext& ctx) {
    for (Note& note : notes) {
        note.setPdimportance(starred ? u"1"_s : u"0"_s);
        PendraStorage::updateNoteBystatus(note, ctx);
    }
}

// An empty list passes the check and changes nothing.
NoteOps::Error NoteOps::trash(QList<Note>& notes, StoreContext& ctx) {
    if (std::any_of(notes.cbegin(), notes.cend(), inTrash))
        return Error::AlreadyInTrash;
    for (Note& note : notes)
        PendraStorage::deleteNoteByStatus(note, ctx);
    return Error::None;
}

NoteOps::Error NoteOps::restore(QList<Note>& notes, const QString& chosenDefaultNotebook,
                                StoreContext& ctx) {
    // all_of holds for an empty list, so restoring or purging nothing returns None.
    if (!std::all_of(notes.cbegin(), notes.cend(), inTrash))
        return Error::NotInTrash;
    PendraStorage::restoreNoteFromTrash(notes, chosenDefaultNotebook, ctx);
    return Error::None;
}

NoteOps::Error NoteOps::purge(QList<Note>& notes, StoreContext& ctx) {
    if (!std::all_of(notes.cbegin(), notes.cend(), inTrash))
        return Error::NotInTrash;
    PendraStorage::deleteNoteFromTrash(notes, ctx);
    return Error::None;
}

// Notes already in the target notebook, or gone from the store, are skipped and not counted; for
// example, three notes of which one is already there give 2.
OpResult<int, NoteOps::Error> NoteOps::move(QList<Note>& notes, const PDCategory& notebook,
                                            StoreContext& ctx) {
    using MoveResult = OpResult<int, Error>;
    int moved = 0;
    StoreTransaction tx(ctx);
    for (Note& note : notes) {
        // Edited as stored: a list's note may lack the content its checksum is made from.
        auto stored = ctx.fetchById<Note>(note.id());
        if (!stored || stored->category() == notebook.id())
            continue;
        NoteEdit change;
        change.notebook = notebook.id();
        // The target notebook's access level is set before apply, so the same save writes it.
        stored->setAccesslevel(notebook.accesslevel());
        // No baseChecksum is set, so a move never fails as ChangedMeanwhile.
        if (change.apply(*stored, ctx) != NoteEdit::Result::Saved)
            return MoveResult::failed(Error::StoreFailed, ctx.lastErrorMessage());
        // The caller's entry is replaced by the full stored note, content included.
        note = *stored;
        ++moved;
    }
    if (!tx.commit())
        return MoveResult::failed(Error::StoreFailed, ctx.lastErrorMessage());
    return MoveResult::done(moved);
}

OpResult<QList<Note>, NoteOps::Error> NoteOps::copy(const QList<Note>& notes, PDCategory& notebook,
                                                    CopyOptions options, StoreContext& ctx) {
    using CopyResult = OpResult<QList<Note>, Error>;
    QList<Note> copies;
    StoreTransaction tx(ctx);
    // Each copy is a new note in the target notebook with the source's title and content, and the
    // source's tags only when withTags is set.
    for (const Note& source : fullNotes(notes, ctx)) {
        auto copy = PendraStorage::addNote(notebook, source.content(),
                                           options.withTags ? source.tag() : QString(),
                                           source.title(), ctx);
        if (!copy)
            return CopyResult::failed(Error::StoreFailed, ctx.lastErrorMessage());
        // Unless ownDates is set, the copy takes the source's dates and the month keys derived
        // from them, which needs a second save.
        if (!options.ownDates) {
            copy->setCreatetime(source.createtime());
            copy->setUpdatetime(source.updatetime());
            copy->setOrdercreatedatemonth(PendraStorage::monthOf(source.createtime()));
            copy->setOrderupdatedatemonth(PendraStorage::monthOf(source.updatetime()));
            if (!ctx.save(*copy))
                return CopyResult::failed(Error::StoreFailed, ctx.lastErrorMessage());
        }
        copies.append(*copy);
    }
    if (!tx.commit())
        return CopyResult::failed(Error::StoreFailed, ctx.lastErrorMessage());
    return CopyResult::done(copies);
}

// The first note in list order gives the notebook, title and tags. Each later note adds "<br
// /><h2>", its title, "</h2><br />" and its content. The sources are left in place, and the merge
// runs outside a transaction.
NoteOps::Result NoteOps::merge(const QList<Note>& notes, StoreContext& ctx) {
    const QList<Note> sources = fullNotes(notes, ctx);
    // The count is taken after re-reading, so notes gone from the store do not count toward the
    // two needed.
    if (sources.size() < 2)
        return Result::failed(Error::TooFewNotes);
    const Note& first = sources.first();
    auto book = ctx.fetchById<PDCategory>(first.category());
    if (!book)
        return Result::failed(Error::NoNotebook);
    QString content = first.content();
    for (qsizetype i = 1; i < sources.size(); ++i)
        content += u"<br /><h2>"_s + sources[i].title() + u"</h2><br />"_s + sources[i].content();
    if (!NoteValues::contentFits(content))
        return Result::failed(Error::TooLarge);
    auto merged = PendraStorage::addNote(*book, content, first.tag(), first.title(), ctx);
    if (!merged)
        return Result::failed(Error::StoreFailed, ctx.lastErrorMessage());
    return Result::done(*merged);
}

} // namespace pendra
