/*
 * Converts hotkeys' stored key codes into Qt key values and display names, and Qt keys back into
 * codes. One shared table covers named keys, F1 to F35 are handled as a range, and printable
 * Latin-1 codes stand for their character. qtModifiers turns PTKeyCombo flags into Qt modifier
 * bits.
 */
#include "keynames.h"

#include "ptkeycombo.h"

#include <Qt>
#include <array>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// One row ties a stored key code to its Qt key and the name shown to the user.
struct NamedKey {
    qint32 keysym;
    int qtKey;
    const char* name;
};

// Keys without a printable character of their own.
constexpr std::array kNamedKeys{
    NamedKey{0xff08, Qt::Key_Backspace, "Backspace"},
    NamedKey{0xff09, Qt::Key_Tab, "Tab"},
    NamedKey{0xff0d, Qt::Key_Return, "Return"},
    NamedKey{0xff1b, Qt::Key_Escape, "Esc"},
    NamedKey{0xff50, Qt::Key_Home, "Home"},
    NamedKey{0xff51, Qt::Key_Left, "Left"},
    NamedKey{0xff52, Qt::Key_Up, "Up"},
    NamedKey{0xff53, Qt::Key_Right, "Right"},
    NamedKey{0xff54, Qt::Key_Down, "Down"},
    NamedKey{0xff55, Qt::Key_PageUp, "PgUp"},
    NamedKey{0xff56, Qt::Key_PageDown, "PgDown"},
    NamedKey{0xff57, Qt::Key_End, "End"},
    NamedKey{0xff63, Qt::Key_Insert, "Ins"},
    NamedKey{0xff61, Qt::Key_Print, "Print"},
    NamedKey{0xff8d, Qt::Key_Enter, "Enter"},
    NamedKey{0xffff, Qt::Key_Delete, "Del"},
    NamedKey{0x0020, Qt::Key_Space, "Space"},
};

// F1 to F35 are consecutive codes: kF1 + 34 equals kF35.
constexpr qint32 kF1 = 0xffbe;
constexpr qint32 kF35 = 0xffe0;

} // namespace

QString KeyNames::displayString(qint32 keyCode) {
    if (keyCode >= kF1 && keyCode <= kF35)
        return u"F"_s + QString::number(keyCode - kF1 + 1);
    // Space is named in the table, which is why the printable range below starts above 0x20.
    for (const NamedKey& k : kNamedKeys)
        if (k.keysym == keyCode)
            return QString::fromLatin1(k.name);
    // Printable Latin-1: the keysym is the character.
    if ((keyCode > 0x20 && keyCode < 0x7f) || (keyCode >= 0xa1 && keyCode <= 0xff))
        return QString(QChar(char16_t(keyCode))).toUpper();
    return {};
}

int KeyNames::qtKey(qint32 keyCode) {
    if (keyCode >= kF1 && keyCode <= kF35)
        return Qt::Key_F1 + (keyCode - kF1);
    for (const NamedKey& k : kNamedKeys)
        if (k.keysym == keyCode)
            return k.qtKey;
    // Qt names printable Latin-1 keys by their upper-case character.
    if ((keyCode > 0x20 && keyCode < 0x7f) || (keyCode >= 0xa1 && keyCode <= 0xff))
        return QChar(char16_t(keyCode)).toUpper().unicode();
    return 0;
}

qint32 KeyNames::keyCodeForQtKey(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return kF1 + (key - Qt::Key_F1);
    for (const NamedKey& k : kNamedKeys)
        if (k.qtKey == key)
            return k.keysym;
    if ((key > 0x20 && key < 0x7f) || (key >= 0xa1 && key <= 0xff))
        return QChar(char16_t(key)).toLower().unicode();
    return -1;
}

int KeyNames::qtModifiers(qint64 flags) {
    // Command maps to Meta and Option to Alt. Any other flag bits are ignored.
    int out = 0;
    if (flags & PTKeyCombo::kFlagShift)
        out |= Qt::ShiftModifier;
    if (flags & PTKeyCombo::kFlagControl)
        out |= Qt::ControlModifier;
    if (flags & PTKeyCombo::kFlagOption)
        out |= Qt::AltModifier;
    if (flags & PTKeyCombo::kFlagCommand)
        out |= Qt::MetaModifier;
    return out;
}

} // namespace pendra
