#pragma once

#include <QColor>

namespace pendra::editortheme {

// The editor's colours, in the warm palette of the main window's title bar.
inline const QColor kInk(89, 65, 38); // icons and emphasised text
inline const QColor kInkDisabled(190, 180, 166);
inline const QColor kMutedText(128, 116, 100);
inline const QColor kBarBackground(250, 247, 241);
inline const QColor kBarBorder(223, 214, 198);
inline const QColor kPanelBackground(255, 253, 248);
inline const QColor kPanelBorder(214, 203, 184);
inline const QColor kAccent(91, 126, 41); // the default button's title, as in the sign-in window

} // namespace pendra::editortheme
