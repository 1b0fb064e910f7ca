#pragma once

#include <QtGlobal>

namespace pendra {

// A key and its modifiers as the hotkey service takes them. The key is an X keysym (see the
// README); the modifiers are the service's own bits below, converted from the flags the shortcut
// recorder stores.
class PTKeyCombo {
public:
    // Modifier flags as the recorder stores them.
    static constexpr qint64 kFlagShift = 0x20000;
    static constexpr qint64 kFlagControl = 0x40000;
    static constexpr qint64 kFlagOption = 0x80000;
    static constexpr qint64 kFlagCommand = 0x100000;
    static constexpr qint64 kFlagFunction = 0x800000;
    // The hotkey service's modifier bits.
    static constexpr quint32 kCommand = 0x100;
    static constexpr quint32 kShift = 0x200;
    static constexpr quint32 kOption = 0x800;
    static constexpr quint32 kControl = 0x1000;
    static constexpr quint32 kFunction = 0x800000;

    PTKeyCombo() = default;
    static PTKeyCombo keyComboWithKeyCode(qint32 keyCode, quint32 modifiers);
    // Recorder flags to service modifiers; bits that name no modifier are dropped.
    static quint32 modifiersForFlags(qint64 flags);

    qint32 keyCode() const { return m_keyCode; }
    quint32 modifiers() const { return m_modifiers; }
    // A key (0 or more) with at least one modifier: a bare key is never taken from every program.
    bool isValid() const { return m_keyCode >= 0 && m_modifiers != 0; }
    bool operator==(const PTKeyCombo&) const = default;

private:
    qint32 m_keyCode = -1;
    quint32 m_modifiers = 0;
};

} // namespace pendra
