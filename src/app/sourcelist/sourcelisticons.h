#pragma once

#include <QPixmap>

namespace pendra {

// The source list's node images, drawn rather than looked up in the icon theme: one per kind of
// node, in a normal and an active (selected row) variant.
QPixmap sourceListIcon(int nodeType, bool active, qreal devicePixelRatio);

} // namespace pendra
