#pragma once

#include "ipc/pthotkeycenter.h"

#include <QList>
#include <QObject>
#include <vector>

struct xcb_connection_t;
class QSocketNotifier;

namespace pendra {

// Global hotkeys on X11 through passive key grabs on the root window, on a connection of its
// own. Each combination is grabbed with every lock variant (Caps Lock, Num Lock, both), so a lock
// never breaks a hotkey; a grab another program already holds is refused (BadAccess) and
// reported as a failure; a held key's auto-repeat reports one press; a keyboard mapping change
// grabs every hotkey again on its new keys.
class XcbHotKeyService : public QObject, public HotKeyService {
    Q_OBJECT

public:
    // Connects to the display named by $DISPLAY.
    explicit XcbHotKeyService(QObject* parent = nullptr);
    ~XcbHotKeyService() override;

    bool isAvailable() const { return m_connection != nullptr; }

    quintptr registerHotKey(const PTKeyCombo& combo, quint32 signature, quint32 number) override;
    void unregisterHotKey(quintptr handle) override;
    void setEventHandler(EventHandler handler) override;

private:
    struct Grab {
        quintptr handle = 0;
        PTKeyCombo combo;
        quint32 signature = 0;
        quint32 number = 0;
        quint16 modifiers = 0; // X modifier mask
        QList<quint8> keycodes;
        bool down = false;
        quint32 lastReleaseTime = 0;
    };

    void loadKeyboard();
    quint16 xModifiers(quint32 serviceModifiers) const;
    QList<quint8> keycodesFor(quint32 keysym) const;
    QList<quint16> lockVariants() const;
    bool grab(Grab& g);
    void ungrab(const Grab& g);
    void readEvents();
    void keyEvent(bool pressed, quint8 keycode, quint16 state, quint32 time);

    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    QSocketNotifier* m_notifier = nullptr;
    quint8 m_minKeycode = 0;
    quint8 m_maxKeycode = 0;
    int m_symsPerCode = 0;
    std::vector<quint32> m_keysyms;
    quint16 m_numLockMask = 0;
    quint16 m_altMask = 0;
    quint16 m_superMask = 0;
    QList<Grab> m_grabs;
    quintptr m_nextHandle = 1;
    EventHandler m_handler;
};

} // namespace pendra
