#pragma once

#include <QIcon>

namespace pendra {

// The editor's button images. They are drawn as vector paths at whatever pixel size is asked
// for, so they stay sharp on dense screens, in the ink colour of the main window's toolbar
// icons (lighter when disabled).
enum class EditorIcon {
    Bold,
    Italic,
    Underline,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    BulletedList,
    NumberedList,
    Outdent,
    Indent,
    CheckList,
    Table,
    HorizontalRule,
    InsertTime,
    FontColor,
    BackgroundColor,
    Undo,
    Redo,
    Print,
    Info,
    Attachment,
    LineHeight,
    Lock,
    FindPrevious,
    FindNext,
    Close,
    DeleteForever,
    Restore,
};

QIcon editorIcon(EditorIcon kind);

} // namespace pendra
