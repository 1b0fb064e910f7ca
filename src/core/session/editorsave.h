#pragma once

#include "noteedit.h"
#include "store/attach.h"

#include <QList>
#include <QString>
#include <optional>

namespace pendra {

class Note;

// What saving the editor's page into its note changes. The page's HTML names attachments by
// their service address wherever one exists; the title follows what was typed, or the start of
// the body while none was; the notebook follows the pop-up; the content is written whenever it
// differs other than by added white space; tags whenever their text changed.
class EditorSave {
public:
    struct Input {
        QString pageHtml;               // what the page holds
        QString titleText;              // the title field
        QString tagText;                // the tag field
        std::optional<qint64> notebook; // the notebook chosen in the pop-up
        qint64 defaultNotebook = 0;     // where a note without a notebook goes
        QString placeholderTitle;       // the title of a note that has none of its own
        QList<Attach> attachments;      // the note's attachments
    };

    // The changes to apply to `stored`, or nothing when the page changes nothing.
    static std::optional<NoteEdit> changes(const Note& stored, const Input& input);

    // The HTML with every local file address of an uploaded attachment replaced, ignoring case,
    // by its service address.
    static QString withServiceAddresses(const QString& html, const QList<Attach>& attachments);
    // Empty after removing spaces, tabs and the other space separators (the no-break space
    // included) at both ends; line breaks are not white space here.
    static bool isBlank(const QString& text);
    // The title the body gives: its first 39 characters (all of it up to 40), as plain text.
    static QString titleFromBody(const QString& html);
};

} // namespace pendra
