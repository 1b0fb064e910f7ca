/*
 * Holds the note list's row sizes, padding and colours as shared constants for the delegate and
 * the view. Elements that a selected row draws differently have a Selected twin of their normal
 * colour.
 */
#pragma once

#include <QColor>

// The note list's colours and sizes, in the warm palette of the main window.
namespace pendra::notelisttheme {

inline constexpr int kHeaderRowHeight = 24;
// Every note row is this tall; the delegate centres its content in it, and the view scrolls one
// row per wheel notch.
inline constexpr int kNoteRowHeight = 80;
inline constexpr int kSidePadding = 12;

inline const QColor kBackground(252, 250, 246);
inline const QColor kHeaderTop(242, 237, 227);
inline const QColor kHeaderBottom(234, 227, 214);
inline const QColor kHeaderLine(221, 212, 195);
inline const QColor kHeaderText(122, 100, 70);
inline const QColor kTitle(62, 45, 24);
inline const QColor kTitleSelected(40, 62, 6);
inline const QColor kAbstract(120, 110, 97);
inline const QColor kAbstractSelected(72, 92, 46);
inline const QColor kDate(150, 122, 84);
inline const QColor kDateSelected(74, 110, 22);
inline const QColor kSeparator(234, 228, 217);
inline const QColor kSelectionTop(226, 239, 203);
inline const QColor kSelectionBottom(211, 230, 180);
inline const QColor kSelectionLine(184, 209, 143);
inline const QColor kAttachmentMark(150, 122, 84);
inline const QColor kEmptyText(160, 146, 124);
inline const QColor kBarBackground(246, 241, 232);
inline const QColor kBarLine(221, 212, 195);

} // namespace pendra::notelisttheme
