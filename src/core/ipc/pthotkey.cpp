/*
 * Holds one hotkey's name and combination; invoking runs its action only while the target object
 * lives.
 */
#include "pthotkey.h"

namespace pendra {

PTHotKey::PTHotKey(const QString& identifier, const PTKeyCombo& keyCombo)
    : m_identifier(identifier)
    , m_keyCombo(keyCombo) {}

void PTHotKey::invoke() {
    if (m_target && m_action)
        m_action(*this);
}

} // namespace pendra
