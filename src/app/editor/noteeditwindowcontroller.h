#pragma once

#include "store/note.h"

#include <QWidget>

namespace pendra {

class NoteEditViewController;

// A note in a window of its own: the window is known by the note's identifier URI, its title
// follows the note's, and closing it saves the note.
class NoteEditWindowController : public QWidget {
    Q_OBJECT

public:
    explicit NoteEditWindowController(const Note& note, QWidget* parent = nullptr);

    // The identifier URI of the note the window was opened for.
    const QString& noteUri() const { return m_noteUri; }
    NoteEditViewController* editor() const { return m_editor; }
    void updateTitle(const QString& title);

signals:
    void closed(const QString& noteUri);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    NoteEditViewController* m_editor = nullptr;
    QString m_noteUri;
};

} // namespace pendra
