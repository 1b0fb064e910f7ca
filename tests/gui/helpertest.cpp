#include "helpertest.h"

#include "applicationinstance.h"
#include "base/preferences.h"
#include "ipc/hotkeytable.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QThread>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace Qt::StringLiterals;

namespace pendra::test {

// A privately named connection keeps the watcher's name apart from the default session connection;
// the object is exported before the well-known name is taken.
StandInWatcher::StandInWatcher()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"standin-watcher"_s)) {
    m_bus.registerObject(u"/StatusNotifierWatcher"_s, this,
                         QDBusConnection::ExportScriptableSlots |
                             QDBusConnection::ExportAllProperties);
    m_bus.registerService(u"org.kde.StatusNotifierWatcher"_s);
}

// Undoes the constructor in reverse and drops the named connection, so a later instance connects
// afresh under the same name.
StandInWatcher::~StandInWatcher() {
    m_bus.unregisterService(u"org.kde.StatusNotifierWatcher"_s);
    m_bus.unregisterObject(u"/StatusNotifierWatcher"_s);
    QDBusConnection::disconnectFromBus(u"standin-watcher"_s);
}

// Keeps every registering item service in arrival order, duplicates included.
void StandInWatcher::RegisterStatusNotifierItem(const QString& service) {
    m_items.append(service);
}

// Host registrations are accepted and ignored.
void StandInWatcher::RegisterStatusNotifierHost(const QString&) {}

// The object moves to its own thread before it is registered, so incoming calls are handled there
// and answered even while the test thread is blocked or sleeping.
StandInPortal::StandInPortal()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"standin-portal"_s))
    , m_thread(new QThread) {
    moveToThread(m_thread);
    m_thread->start();
    m_bus.registerVirtualObject(u"/org/freedesktop/portal/desktop"_s, this);
    m_bus.registerService(u"org.freedesktop.portal.Desktop"_s);
}

// Name and path are released before the thread stops, so no call is dispatched to a stopped
// thread; deletion waits until the thread has finished.
StandInPortal::~StandInPortal() {
    m_bus.unregisterService(u"org.freedesktop.portal.Desktop"_s);
    m_bus.unregisterObject(u"/org/freedesktop/portal/desktop"_s);
    QDBusConnection::disconnectFromBus(u"standin-portal"_s);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

// Returns a copy taken under the lock; each inner list comes from one BindShortcuts call.
QList<QList<StandInPortal::Bound>> StandInPortal::binds() const {
    QMutexLocker lock(&m_mutex);
    return m_binds;
}

QString StandInPortal::introspect(const QString&) const {
    return {};
}

// Emits the request object's Response signal with code 0, which the portal protocol defines as
// success.
void StandInPortal::respond(const QString& requestPath, const QVariantMap& results) {
    QDBusMessage response =
        QDBusMessage::createSignal(requestPath, u"org.freedesktop.portal.Request"_s, u"Response"_s);
    response << 0u << results;
    m_bus.send(response);
}

// Handles property Get, CreateSession and BindShortcuts; every other member returns false and is
// left unhandled.
bool StandInPortal::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    // Request and session paths embed the caller's unique name without its colon and with dots as
    // underscores, e.g. :1.42 becomes 1_42, followed by the caller's token.
    QString sender = message.service().mid(1);
    sender.replace(u'.', u'_');
    auto requestPath = [&](const QVariantMap& options) -> QString {
        return u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' +
               options.value(u"handle_token"_s).toString();
    };
    // Option dictionaries arrive as a QDBusArgument inside a QVariant and must be streamed into a
    // map.
    auto mapArg = [](const QVariant& v) {
        QVariantMap map;
        v.value<QDBusArgument>() >> map;
        return map;
    };
    // Any property read is answered with unsigned 1, whatever property was asked for.
    if (message.interface() == u"org.freedesktop.DBus.Properties"_s && member == u"Get"_s) {
        m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
        return true;
    }
    // The session path is stored for later Activated signals; the method reply carrying the
    // request path goes out before the Response signal that carries session_handle.
    if (member == u"CreateSession"_s) {
        const QVariantMap options = mapArg(args.value(0));
        const QString path = requestPath(options);
        const QString session = u"/org/freedesktop/portal/desktop/session/"_s + sender + u'/' +
                                options.value(u"session_handle_token"_s).toString();
        {
            QMutexLocker lock(&m_mutex);
            m_session = session;
        }
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        respond(path, {{u"session_handle"_s, QVariant::fromValue(QDBusObjectPath(session))}});
        return true;
    }
    if (member == u"BindShortcuts"_s) {
        QList<Bound> bound;
        // Argument 1 is an array of (id, properties) structures; only each id and its
        // preferred_trigger are kept.
        const QDBusArgument list = args.value(1).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString id;
            QVariantMap props;
            list.beginStructure();
            list >> id >> props;
            list.endStructure();
            bound.append({id, props.value(u"preferred_trigger"_s).toString()});
        }
        list.endArray();
        {
            QMutexLocker lock(&m_mutex);
            // Each call appends a separate list, so repeated binds are not merged.
            m_binds.append(bound);
        }
        // The options with handle_token are argument 3.
        const QString path = requestPath(mapArg(args.value(3)));
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        respond(path, {});
        return true;
    }
    return false;
}

// Sends Activated and then Deactivated for the id, a full press and release, with the timestamp
// fixed at 1.
void StandInPortal::activate(const QString& id) {
    for (const char* member : {"Activated", "Deactivated"}) {
        QDBusMessage signal = QDBusMessage::createSignal(
            u"/org/freedesktop/portal/desktop"_s, u"org.freedesktop.portal.GlobalShortcuts"_s,
            QString::fromLatin1(member));
        // The lock covers reading m_session, which CreateSession writes on the portal thread.
        QMutexLocker lock(&m_mutex);
        signal << QVariant::fromValue(QDBusObjectPath(m_session)) << id << qulonglong(1)
               << QVariantMap();
        m_bus.send(signal);
    }
}

MainSide::MainSide()
    : m_receiver(std::make_unique<HelperMessageReceiver>())
    , m_instance(std::make_unique<ApplicationInstance>()) {
    // The connection is made before the claim, and construction throws unless the claim reports
    // Primary.
    QObject::connect(m_receiver.get(), &HelperMessageReceiver::messageReceived,
                     [this](const HelperMessage& m) { received.append(m); });
    if (m_instance->claim({}) != ApplicationInstance::Claim::Primary)
        throw std::runtime_error("could not take Pendra's bus name");
}

MainSide::~MainSide() = default;

QStringList MainSide::names() const {
    QStringList out;
    for (const HelperMessage& m : received)
        out.append(m.name);
    return out;
}

// A null display name makes xcb use the environment's display; xcb_connect always returns an
// object, so failure must be checked with xcb_connection_has_error.
XKeyboard::XKeyboard()
    : m_c(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(m_c))
        throw std::runtime_error("no X display");
}

XKeyboard::~XKeyboard() {
    xcb_disconnect(m_c);
}

// Fetches the whole mapping and returns the first keycode carrying the keysym in any column.
// Keysyms are stored per keycode in groups, so index i belongs to min + i / per; with min 8 and 4
// per keycode, index 13 is keycode 11. Returns 0 on a failed request or an unmapped keysym.
quint8 XKeyboard::keycode(quint32 keysym) const {
    const xcb_setup_t* setup = xcb_get_setup(m_c);
    const quint8 min = setup->min_keycode, max = setup->max_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        m_c, xcb_get_keyboard_mapping(m_c, min, quint8(max - min + 1)), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int n = xcb_get_keyboard_mapping_keysyms_length(reply);
    const int per = reply->keysyms_per_keycode;
    quint8 found = 0;
    for (int i = 0; i < n && !found; ++i)
        if (syms[i] == keysym)
            found = quint8(min + i / per);
    std::free(reply);
    return found;
}

// Searches downward from the highest keycode for one whose every column is 0, meaning no keysym is
// mapped to it; returns 0 if there is none or the request fails.
quint8 XKeyboard::unusedKeycode() const {
    const xcb_setup_t* setup = xcb_get_setup(m_c);
    const quint8 min = setup->min_keycode, max = setup->max_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        m_c, xcb_get_keyboard_mapping(m_c, min, quint8(max - min + 1)), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    quint8 found = 0;
    for (int code = max; code >= min && !found; --code) {
        bool empty = true;
        for (int i = 0; i < per; ++i)
            empty = empty && syms[(code - min) * per + i] == 0;
        if (empty)
            found = quint8(code);
    }
    std::free(reply);
    return found;
}

// Each faked event is followed by a round trip, so the server has processed it before the next
// event is sent.
void XKeyboard::press(quint8 code, bool down) {
    xcb_test_fake_input(m_c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    sync();
}

// Modifiers go down in order before the key and come up in reverse after it; events keep being
// pumped while the key is held.
void XKeyboard::tap(quint32 keysym, const QList<quint32>& modifiers, int holdMsecs) {
    for (quint32 m : modifiers)
        press(keycode(m), true);
    press(keycode(keysym), true);
    if (holdMsecs > 0)
        HelperTest::idleFor(holdMsecs);
    press(keycode(keysym), false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        press(keycode(*it), false);
}

// Waiting for a GetInputFocus reply proves that all earlier requests on the connection were
// handled; the reply itself is discarded.
void XKeyboard::sync() {
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

void HelperTest::SetUp() {
    StoreTest::SetUp();
}

// Each live process is asked to terminate, is killed after 3 s, then gets a final wait, so the
// QProcess objects are destroyed only once their processes have stopped.
void HelperTest::TearDown() {
    for (auto& p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(1000);
        }
    }
    m_processes.clear();
    StoreTest::TearDown();
}

// The condition is checked before the clock, so it runs at least once even when msecs is 0; events
// are pumped in 20 ms slices between short sleeps.
bool HelperTest::waitFor(const std::function<bool()>& condition, int msecs) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > msecs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void HelperTest::idle(int msecs) {
    idleFor(msecs);
}

// This static form lets XKeyboard wait while still pumping events, so signals and bus replies keep
// arriving.
void HelperTest::idleFor(int msecs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < msecs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool HelperTest::busNameOwned(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

QProcess* HelperTest::startHelper() {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral(PENDRA_HELPER_PATH), {});
    QProcess* p = process.get();
    // The process is stored before the wait, so TearDown also stops one whose start timed out and
    // returned nullptr; its output goes to the test's own streams.
    m_processes.push_back(std::move(process));
    if (!p->waitForStarted(5000))
        return nullptr;
    return p;
}

namespace {
// Recursively reads a dbusmenu item as (id, properties, children), where each child is wrapped in
// a variant. Only the first shortcut combination is kept; later ones are read and dropped so the
// array can be closed.
MenuEntry parseEntry(const QDBusArgument& arg) {
    MenuEntry e;
    QVariantMap props;
    arg.beginStructure();
    arg >> e.id >> props;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        e.children.append(parseEntry(child.variant().value<QDBusArgument>()));
    }
    arg.endArray();
    arg.endStructure();
    e.label = props.value(u"label"_s).toString();
    e.type = props.value(u"type"_s).toString();
    if (props.contains(u"shortcut"_s)) {
        const QDBusArgument shortcut = props.value(u"shortcut"_s).value<QDBusArgument>();
        shortcut.beginArray();
        if (!shortcut.atEnd())
            shortcut >> e.shortcut;
        while (!shortcut.atEnd()) {
            QStringList more;
            shortcut >> more;
        }
        shortcut.endArray();
    }
    return e;
}
} // namespace

// AboutToShow on root id 0 lets the item refresh its menu. GetLayout then fetches every level (-1)
// with all properties. Reply argument 1 is the root, and its children are the top entries; an
// error reply gives an empty list.
QList<MenuEntry> HelperTest::openTrayMenu(const QString& itemService) {
    QDBusInterface menu(itemService, u"/MenuBar"_s, u"com.canonical.dbusmenu"_s);
    menu.call(u"AboutToShow"_s, 0);
    const QDBusMessage reply = menu.call(u"GetLayout"_s, 0, -1, QStringList());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    return parseEntry(reply.arguments().at(1).value<QDBusArgument>()).children;
}

void HelperTest::clickTrayMenu(const QString& itemService, int id) {
    QDBusInterface menu(itemService, u"/MenuBar"_s, u"com.canonical.dbusmenu"_s);
    // Sends a clicked event for the entry with zero data and timestamp.
    menu.call(u"Event"_s, id, u"clicked"_s, QVariant::fromValue(QDBusVariant(0)), 0u);
}

void HelperTest::recordHotKey(int row, qint64 flags, qint32 keysym) {
    // Stores the flags and keysym in the standard preferences for the chosen table row.
    HotKeyTable::record(Preferences::standard(), HotKeyTable::rows()[size_t(row)],
                        StoredHotKey{flags, keysym});
}

void HelperTest::saveScreenshot(const QPixmap& picture, const QString& name) {
    const QString dir = QStringLiteral(PENDRA_SCREENSHOT_DIR);
    // The directory is created as needed and the picture is written as name.png.
    QDir().mkpath(dir);
    picture.save(dir + u"/"_s + name + u".png"_s);
}

} // namespace pendra::test
