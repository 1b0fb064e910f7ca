/*
 * Builds key combinations and maps the recorder's modifier flags to the service's bits one flag at
 * a time.
 */
#include "ptkeycombo.h"

namespace pendra {

PTKeyCombo PTKeyCombo::keyComboWithKeyCode(qint32 keyCode, quint32 modifiers) {
    PTKeyCombo combo;
    combo.m_keyCode = keyCode;
    combo.m_modifiers = modifiers;
    return combo;
}

// Example: Command plus Shift, 0x120000, gives 0x100 | 0x200 = 0x300.
quint32 PTKeyCombo::modifiersForFlags(qint64 flags) {
    quint32 out = 0;
    if (flags & kFlagCommand)
        out |= kCommand;
    if (flags & kFlagOption)
        out |= kOption;
    if (flags & kFlagControl)
        out |= kControl;
    if (flags & kFlagShift)
        out |= kShift;
    if (flags & kFlagFunction)
        out |= kFunction;
    return out;
}

} // namespace pendra
