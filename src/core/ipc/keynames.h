#pragma once

#include <QString>

namespace pendra {

// Names of the keys a hotkey can use. A stored key code is an X keysym, the layout-independent
// name of a key (the README lists them): letters and digits by their Latin-1 code in lower case
// (0x61 "a"), function and editing keys by their keysym (0xffbe "F1", 0xff0d "Return").
class KeyNames {
public:
    // What the menus show for the key ("N", "F5", "Space"); empty for an unknown key.
    static QString displayString(qint32 keyCode);
    // The Qt key for the keysym (Qt::Key_N, Qt::Key_F5), or 0 for an unknown key.
    static int qtKey(qint32 keyCode);
    // The keysym of a Qt key (the inverse of qtKey), or -1.
    static qint32 keyCodeForQtKey(int qtKey);
    // The recorder's flags as Qt modifier bits.
    static int qtModifiers(qint64 flags);
};

} // namespace pendra
