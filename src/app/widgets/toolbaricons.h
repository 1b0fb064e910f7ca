#pragma once

#include <QIcon>

namespace pendra {

// The title bar's button images, drawn rather than looked up in the icon theme: the same look on
// every desktop, and no theme scan while the first window opens.
enum class ToolbarIcon { Sync, NewNote, Delete, Mail };
QIcon toolbarIcon(ToolbarIcon kind);

} // namespace pendra
