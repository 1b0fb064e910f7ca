#pragma once

#include "store/note.h"

#include <QWidget>
#include <optional>

namespace pendra {

// The note editor as the rest of the program sees it. The editor itself lives in a module of its
// own, loaded after the main window's first paint: the web engine under it costs every start
// tens of milliseconds when it is linked into the program.
class NoteEditor : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Opens a note (nothing happens when it is the one shown); the shown note is saved first.
    virtual void beginEditNoteAction(const Note& note) = 0;
    // Saves the page into the shown note; false when edits could not be read back.
    virtual bool saveNoteAction() = 0;
    // Focuses the title with its text selected (a note just created).
    virtual void becomeAddAction() = 0;
    // Shows no note.
    virtual void clearNote() = 0;
    virtual const std::optional<Note>& selectNote() const = 0;
    // The shown note's identifier URI, or empty.
    virtual QString shownNoteUri() const = 0;

    // The note id a "pendra:" link names (its last path segment), or empty for another URL.
    static QString noteLinkId(const QUrl& url);

signals:
    // The page took (or, after its retry, did not take) the shown note's content.
    void contentLoaded(bool took);
    void titleChanged(const QString& title);
    // The note was deleted for ever: a note window closes.
    void noteDeletedForEver();
};

// A note in a window of its own, known by the note's identifier URI.
class NoteWindow : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    virtual QString noteUri() const = 0;
    virtual NoteEditor* editor() const = 0;
};

// Makes editors and note windows; the one instance comes from the editor module.
class EditorModule {
public:
    virtual ~EditorModule() = default;
    virtual NoteEditor* createEditor(QWidget* parent) = 0;
    virtual NoteWindow* createNoteWindow(const Note& note) = 0;

    // The module, loaded from beside the program on first use; null (with a message in the log)
    // when it cannot be loaded.
    static EditorModule* instance();
    // For a program that has the editor linked in (the tests).
    static void setInstance(EditorModule* module);
};

} // namespace pendra

// The module's entry point.
extern "C" pendra::EditorModule* pendraEditorModule();
