#pragma once

#include "common/noteeditor.h"
#include "noteeditviewcontroller.h"
#include "store/note.h"

#include <QWidget>

namespace pendra {

// A note in a window of its own: the window is known by the note's identifier URI, its title
// follows the note's, and closing it saves the note.
class NoteEditWindowController : public NoteWindow {
    Q_OBJECT

public:
    explicit NoteEditWindowController(const Note& note, QWidget* parent = nullptr);

    // The identifier URI of the note the window was opened for.
    QString noteUri() const override { return m_noteUri; }
    NoteEditViewController* editor() const override { return m_editor; }
    void updateTitle(const QString& title);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    NoteEditViewController* m_editor = nullptr;
    QString m_noteUri;
};

} // namespace pendra
