/*
 * Fixed pixel sizes and RGB colours for the source list, kept as inline constants so every file
 * that includes this header shares one definition. Most colours come in pairs, a normal one and a
 * selected or active one, such as kNameNormal and kNameSelected, and drawing code picks one by the
 * row's state.
 */
#pragma once

#include <QColor>

// The source list's colours and sizes, in the warm palette of the main window.
namespace pendra::sourcelisttheme {

inline constexpr int kItemRowHeight = 23;
inline constexpr int kGroupRowHeight = 22;
inline constexpr int kIndentation = 14;

inline const QColor kBackground(238, 233, 222);
inline const QColor kGroupText(146, 126, 98);
inline const QColor kNameNormal(105, 74, 33);
inline const QColor kNameSelected(53, 83, 7);
inline const QColor kCountNormal(164, 164, 164);
inline const QColor kCountSelected(255, 255, 255);
inline const QColor kBadgeNormal(250, 248, 243);
inline const QColor kBadgeNormalBorder(218, 209, 192);
inline const QColor kBadgeSelected(112, 150, 52);
// In SourceListView::drawRow, the selection gradient runs from kSelectionTop down to
// kSelectionBottom, and kSelectionLine edges the row at its top and bottom.
inline const QColor kSelectionTop(222, 236, 196);
inline const QColor kSelectionBottom(204, 225, 170);
inline const QColor kSelectionLine(178, 204, 136);
inline const QColor kIconNormal(128, 98, 58);
inline const QColor kIconNormalFill(252, 249, 241);
inline const QColor kIconActive(61, 96, 14);
inline const QColor kIconActiveFill(233, 244, 212);
inline const QColor kStarFill(246, 196, 64);
inline const QColor kDisclosure(150, 128, 96);

} // namespace pendra::sourcelisttheme
