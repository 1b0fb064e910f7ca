#pragma once

#include "noteedit.h"
#include "opresult.h"
#include "store/note.h"
#include "store/pdcategory.h"

#include <QList>
#include <QString>
#include <optional>

namespace pendra {

class StoreContext;

// The note use cases both front ends share. Every change marks the notes it touches for the
// next synchronisation and keeps the notebooks' counts right. Operations on several notes check
// every note first and change nothing when one of them is in the wrong state.
class NoteOps {
public:
    enum class Error {
        None,
        NoNotebook,       // no such notebook, or the account has none yet
        TooLarge,         // more than a note may hold
        ChangedMeanwhile, // the edit was made from a text that has changed since
        AlreadyInTrash,
        NotInTrash,
        TooFewNotes, // a merge needs two notes or more
        StoreFailed,
    };
    using Result = OpResult<Note, Error>;

    // A note of the current account by service id or identifier URI; nothing for another
    // account's note or one deleted for good.
    static std::optional<Note> find(const QString& reference, StoreContext& ctx);

    struct NewNote {
        // The notebook's row id; none for the notebook new notes go to.
        std::optional<qint64> notebook;
        QString title;   // empty: taken from the content
        QString content; // HTML
        QString tags;    // the comma-joined tag string; new names are registered
        bool starred = false;
    };
    // The notebook a new note goes to: the given one while it is the account's and not deleted;
    // without one, the notebook the user chose for new notes (`chosenDefaultNotebook`, an
    // identifier URI, may be empty) or else the account's default.
    static std::optional<PDCategory> notebookForNew(std::optional<qint64> notebook,
                                                    const QString& chosenDefaultNotebook,
                                                    StoreContext& ctx);
    static Result create(const NewNote& note, const QString& chosenDefaultNotebook,
                         StoreContext& ctx);
    // The one rule for a user's change of a note (NoteEdit).
    static Result edit(Note& note, const NoteEdit& change, StoreContext& ctx);

    // Stars or unstars the notes, each marked changed.
    static void setStarred(QList<Note>& notes, bool starred, StoreContext& ctx);
    // Moves notes to the trash (AlreadyInTrash when one is there).
    static Error trash(QList<Note>& notes, StoreContext& ctx);
    // Takes notes out of the trash (NotInTrash when one is not there); a note whose notebook was
    // deleted meanwhile goes to the notebook new notes go to.
    static Error restore(QList<Note>& notes, const QString& chosenDefaultNotebook,
                         StoreContext& ctx);
    // Deletes notes of the trash for good (NotInTrash when one is not there).
    static Error purge(QList<Note>& notes, StoreContext& ctx);

    // Moves the notes that are elsewhere into the notebook, which also gives them its access
    // level; gives the number moved.
    static OpResult<int, Error> move(QList<Note>& notes, const PDCategory& notebook,
                                     StoreContext& ctx);
    struct CopyOptions {
        bool withTags = false; // the copy takes the source's tag string
        bool ownDates = false; // the copy keeps the time it was made instead of the source's
    };
    // New notes in the notebook with the sources' titles and content; attachments, the star and
    // other attributes stay behind.
    static OpResult<QList<Note>, Error> copy(const QList<Note>& notes, PDCategory& notebook,
                                             CopyOptions options, StoreContext& ctx);
    // A new note in the first note's notebook with its title and tags: its content, then for
    // every other note in order a heading with the note's title and its content. The sources stay.
    static Result merge(const QList<Note>& notes, StoreContext& ctx);
};

} // namespace pendra
