#pragma once

#include "ptkeycombo.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

namespace pendra {

class PTHotKey;

// The desktop's global hotkey service as the hotkey centre uses it (X11 key grabs, a desktop
// portal, or a test's recorder).
class HotKeyService {
public:
    // What the service reports for each hotkey event: the identifier it was registered with.
    using EventHandler = std::function<void(quint32 signature, quint32 number, bool pressed)>;

    virtual ~HotKeyService() = default;
    // Registers a combination under the identifier (signature, number); answers a non-zero
    // handle, or 0 when the desktop refused it.
    virtual quintptr registerHotKey(const PTKeyCombo& combo, quint32 signature, quint32 number) = 0;
    virtual void unregisterHotKey(quintptr handle) = 0;
    virtual void setEventHandler(EventHandler handler) = 0;
};

// The registry of the helper's hotkeys: numbers them, registers them with the service and calls
// a hotkey's action when the service reports it pressed.
class PTHotKeyCenter {
public:
    static constexpr quint32 kSignature = 0x5054486B; // 'PTHk'

    static PTHotKeyCenter& sharedCenter();

    // The service the centre registers with; none registers nothing and answers failure.
    void setService(HotKeyService* service);
    HotKeyService* service() const { return m_service; }

    // Registers the hotkey (after unregistering it when it already is). An invalid combination
    // registers nothing and answers true; a refusal by the service answers false.
    bool registerHotKey(const std::shared_ptr<PTHotKey>& hotKey);
    void unregisterHotKey(const std::shared_ptr<PTHotKey>& hotKey);
    QList<std::shared_ptr<PTHotKey>> allHotKeys() const;
    std::shared_ptr<PTHotKey> hotKeyWithIdentifier(const QString& identifier) const;
    // Hotkeys registered so far in this run: the last number given.
    quint32 registeredCount() const { return m_count; }
    bool isEventHandlerInstalled() const { return m_handlerInstalled; }

    // An event from the service: a press of a known hotkey runs its action.
    void dispatch(quint32 signature, quint32 number, bool pressed);

private:
    HotKeyService* m_service = nullptr;
    QMap<quint32, std::shared_ptr<PTHotKey>> m_hotKeys;
    quint32 m_count = 0;
    bool m_handlerInstalled = false;
};

} // namespace pendra
