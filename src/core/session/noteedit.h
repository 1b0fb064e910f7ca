#pragma once

#include <QString>
#include <optional>

namespace pendra {

class Note;
class StoreContext;

// The one rule for a user's change of a note's text, shared by every front end: the given fields
// are written, new tags are registered, the abstract and the content checksum follow the content,
// both notebooks' counts are refreshed, and the note is marked changed for the next sync, saved in
// one transaction and announced.
class NoteEdit {
public:
    std::optional<QString> title;
    std::optional<QString> content;
    std::optional<QString> tags;    // the comma-joined tag string
    std::optional<qint64> notebook; // the notebook's row id

    // The checksum of the content the edit was made from, when known: an edit made from a text
    // that has changed since (a sync brought another version) is refused rather than written
    // over that version.
    std::optional<QString> baseChecksum;

    enum class Result { Saved, TooLarge, ChangedMeanwhile, StoreFailed };
    // Nothing is changed unless the result is Saved.
    Result apply(Note& note, StoreContext& ctx) const;
};

} // namespace pendra
