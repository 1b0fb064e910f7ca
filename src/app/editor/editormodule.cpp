/*
 * Creates the module's editors and note windows; the exported entry point returns one
 * function-local instance, built on its first call.
 */
#include "editormodule.h"

#include "noteeditviewcontroller.h"
#include "noteeditwindowcontroller.h"

namespace pendra {

NoteEditor* EditorModuleImpl::createEditor(QWidget* parent) {
    return new NoteEditViewController(parent);
}

NoteWindow* EditorModuleImpl::createNoteWindow(const Note& note) {
    return new NoteEditWindowController(note);
}

} // namespace pendra

extern "C" pendra::EditorModule* pendraEditorModule() {
    static pendra::EditorModuleImpl module;
    return &module;
}
