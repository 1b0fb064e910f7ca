/*
 * Hosts one note in a top-level window of its own, built around a single NoteEditViewController
 * that fills the window edge to edge. The constructor records the note's identifier URI from the
 * current thread's store context, links the editor's title changes to the window title and its
 * permanent deletion to closing the window, then opens the note. Closing the window saves the
 * editor's page into the note first.
 */
#include "noteeditwindowcontroller.h"

#include "common/strings.h"
#include "noteeditviewcontroller.h"
#include "store/pendrastorage.h"

#include <QCloseEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pendra {

NoteEditWindowController::NoteEditWindowController(const Note& note, QWidget* parent)
    : NoteWindow(parent) {
    setWindowFlags(Qt::Window);
    setObjectName(u"NoteEditWindow"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    // With no store context on this thread, m_noteUri stays empty.
    if (StoreContext* ctx = PendraStorage::managedObjectContextByThread())
        m_noteUri = PendraStorage::uriRepresentation(note, *ctx);
    m_editor = new NoteEditViewController(this);
    m_editor->setAnnouncesSelection(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_editor);
    connect(m_editor, &NoteEditViewController::titleChanged, this,
            &NoteEditWindowController::updateTitle);
    connect(m_editor, &NoteEditViewController::noteDeletedForEver, this, &QWidget::close);
    resize(720, 640);
    updateTitle(note.title());
    // The note opens only after the connections above exist, so a titleChanged emitted while
    // opening already reaches updateTitle.
    m_editor->beginEditNoteAction(note);
}

void NoteEditWindowController::updateTitle(const QString& title) {
    setWindowTitle(title.isEmpty() ? Strings::text(u"UNDEFINE_TITLE"_s) : title);
}

void NoteEditWindowController::closeEvent(QCloseEvent* event) {
    // The window closes whether or not the save succeeded; WA_DeleteOnClose then deletes it, and
    // the editor with it as a child.
    m_editor->saveNoteAction();
    event->accept();
}

} // namespace pendra
