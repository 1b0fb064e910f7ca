/*
 * Keeps the process-wide table of registered hotkeys, keyed by the number each registration gets,
 * and links it to one HotKeyService. registerHotKey numbers a hotkey, hands its combination to the
 * service and, on success, writes the number and handle into the hotkey itself. dispatch finds the
 * hotkey by that number again when the service reports an event. A service must be set before
 * hotkeys register, and replacing it first unregisters every hotkey from the old one.
 */
#include "pthotkeycenter.h"

#include "pthotkey.h"

namespace pendra {

PTHotKeyCenter& PTHotKeyCenter::sharedCenter() {
    static PTHotKeyCenter center;
    return center;
}

void PTHotKeyCenter::setService(HotKeyService* service) {
    if (service == m_service)
        return;
    // Runs while m_service is still the old service, so each handle is released where it was
    // granted.
    const auto registered = m_hotKeys.values();
    for (const auto& hotKey : registered)
        unregisterHotKey(hotKey);
    m_service = service;
    // Cleared so the first successful registration installs the event handler on the new service
    // too.
    m_handlerInstalled = false;
}

bool PTHotKeyCenter::registerHotKey(const std::shared_ptr<PTHotKey>& hotKey) {
    if (!hotKey)
        return false;
    if (hotKey->isRegistered())
        unregisterHotKey(hotKey);
    if (!hotKey->keyCombo().isValid())
        return true;
    // The counter moves before the service check, so a missing service or a refusal still uses up
    // a number.
    const quint32 number = ++m_count;
    if (!m_service)
        return false;
    const quintptr handle = m_service->registerHotKey(hotKey->keyCombo(), kSignature, number);
    if (handle == 0)
        return false;
    hotKey->m_number = number;
    hotKey->m_handle = handle;
    m_hotKeys.insert(number, hotKey);
    if (!m_handlerInstalled) {
        m_service->setEventHandler([this](quint32 signature, quint32 n, bool pressed) {
            dispatch(signature, n, pressed);
        });
        m_handlerInstalled = true;
    }
    return true;
}

void PTHotKeyCenter::unregisterHotKey(const std::shared_ptr<PTHotKey>& hotKey) {
    // A hotkey whose number maps to a different object in the table is not this centre's, and is
    // left alone.
    if (!hotKey || !hotKey->isRegistered() || m_hotKeys.value(hotKey->number()) != hotKey)
        return;
    if (m_service)
        m_service->unregisterHotKey(hotKey->handle());
    m_hotKeys.remove(hotKey->number());
    hotKey->m_number = 0;
    hotKey->m_handle = 0;
}

QList<std::shared_ptr<PTHotKey>> PTHotKeyCenter::allHotKeys() const {
    return m_hotKeys.values();
}

std::shared_ptr<PTHotKey> PTHotKeyCenter::hotKeyWithIdentifier(const QString& identifier) const {
    for (const auto& hotKey : m_hotKeys)
        if (hotKey->identifier() == identifier)
            return hotKey;
    return nullptr;
}

void PTHotKeyCenter::dispatch(quint32 signature, quint32 number, bool pressed) {
    // Only presses run an action; releases and other signatures are ignored.
    if (signature != kSignature || number == 0 || !pressed)
        return;
    // A copy: the action may unregister or replace hotkeys.
    const std::shared_ptr<PTHotKey> hotKey = m_hotKeys.value(number);
    if (hotKey)
        hotKey->invoke();
}

} // namespace pendra
