#pragma once

#include "common/noteeditor.h"

namespace pendra {

// The editor module's factory: our editors and note windows.
class EditorModuleImpl : public EditorModule {
public:
    NoteEditor* createEditor(QWidget* parent) override;
    NoteWindow* createNoteWindow(const Note& note) override;
};

} // namespace pendra
