#pragma once

#include "helpermessagereceiver.h"
#include "testenv.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <functional>
#include <list>
#include <memory>

struct xcb_connection_t;

namespace pendra {
class ApplicationInstance;
}

namespace pendra::test {

// A StatusNotifierWatcher on the test's private bus: tray icons register with it as they would
// with a desktop's panel, so the helper's icon and menu can be driven over D-Bus.
class StandInWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    StandInWatcher();
    ~StandInWatcher() override;
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& service);

private:
    QDBusConnection m_bus;
    QStringList m_items;
};

// A desktop portal offering global shortcuts on the test's private bus: it opens sessions,
// records what is bound, and reports presses as a desktop would.
class StandInPortal : public QDBusVirtualObject {
    Q_OBJECT

public:
    struct Bound {
        QString id;
        QString trigger;
    };
    // Answers from a thread of its own: the service under test calls it blocking.
    StandInPortal();
    ~StandInPortal() override;
    // Every bind request, in order.
    QList<QList<Bound>> binds() const;
    // The desktop reports the shortcut pressed (and released).
    void activate(const QString& id);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    void respond(const QString& requestPath, const QVariantMap& results);
    QDBusConnection m_bus;
    QThread* m_thread;
    mutable QMutex m_mutex;
    QList<QList<Bound>> m_binds;
    QString m_session;
};

// One entry of a dbusmenu layout.
struct MenuEntry {
    int id = 0;
    QString label;
    QString type;         // "separator" or empty
    QStringList shortcut; // the first key sequence's parts, e.g. Control, Shift, N
    QList<MenuEntry> children;
};

// Pendra's side of the channel in the test process: its bus name and its receiver.
class MainSide {
public:
    MainSide();
    ~MainSide();
    QList<HelperMessage> received;
    QStringList names() const;
    HelperMessageReceiver& receiver() { return *m_receiver; }

private:
    std::unique_ptr<HelperMessageReceiver> m_receiver;
    std::unique_ptr<ApplicationInstance> m_instance;
};

// Sends key presses to the X server through XTest, as a keyboard would.
class XKeyboard {
public:
    XKeyboard();
    ~XKeyboard();
    xcb_connection_t* connection() const { return m_c; }
    quint8 keycode(quint32 keysym) const;
    // A key with no symbol on it.
    quint8 unusedKeycode() const;
    // Presses the modifiers (keysyms) and the key, then releases all.
    void tap(quint32 keysym, const QList<quint32>& modifiers, int holdMsecs = 0);
    void press(quint8 keycode, bool down);
    void sync();

private:
    xcb_connection_t* m_c = nullptr;
};

class HelperTest : public StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static bool waitFor(const std::function<bool()>& condition, int msecs = 5000);
    static void idle(int msecs);

public:
    static void idleFor(int msecs);

protected:
    static bool busNameOwned(const QString& name);
    // Starts PendraHelper from the build and waits until it owns its bus name.
    QProcess* startHelper();
    // The items of the tray icon's menu after it was opened (AboutToShow), read over D-Bus.
    static QList<MenuEntry> openTrayMenu(const QString& itemService);
    static void clickTrayMenu(const QString& itemService, int id);
    // Stores a hotkey as the preferences window does.
    static void recordHotKey(int row, qint64 flags, qint32 keysym);
    static void saveScreenshot(const QPixmap& picture, const QString& name);

    std::list<std::unique_ptr<QProcess>> m_processes;
};

} // namespace pendra::test
