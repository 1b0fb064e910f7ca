/*
 * Provides global hotkeys through the desktop portal's GlobalShortcuts interface over the session
 * D-Bus. start() must run first: it asks for a session and waits in a local event loop until the
 * Request's Response arrives or the timeout passes. Registrations and removals only edit
 * m_shortcuts; scheduleBind folds them into one asynchronous BindShortcuts call carrying the whole
 * current list. onBindResponse serves both the session answer and bind answers, told apart by
 * m_pendingSession. Activated and Deactivated signals are filtered by session, then matched by
 * shortcut id to a stored registration and passed to the handler.
 */
#include "portalhotkeyservice.h"

#include "ipc/keynames.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// One entry of BindShortcuts' list, marshalled as a D-Bus struct of the shortcut id and its
// property map.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
} // namespace

// Lets QVariant::fromValue hold a QList<PortalShortcut> in bind(); the constructor then registers
// the D-Bus marshalling for it.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {
// qDBusRegisterMetaType needs both operators; the field order must match on write and read.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}
} // namespace

namespace pendra {

namespace {
const QString kRequestInterface = u"org.freedesktop.portal.Request"_s;

// Letters come out lower case ('A' gives "a"); keysyms from 0xffbe upward are numbered as F-keys
// (0xffbe gives "F1", 0xffc7 gives "F10"). Other keys go through the display name and then the
// table; a name missing from the table is passed on unchanged, and an empty name makes
// preferredTrigger give up.
QString keyName(qint32 keysym) {
    // Letters and digits by their character; other keys by their X keysym name.
    if ((keysym >= 'a' && keysym <= 'z') || (keysym >= '0' && keysym <= '9'))
        return QString(QChar(char16_t(keysym)));
    if (keysym >= 'A' && keysym <= 'Z')
        return QString(QChar(char16_t(keysym - 'A' + 'a')));
    if (keysym >= 0xffbe && keysym <= 0xffe0)
        return u"F"_s + QString::number(keysym - 0xffbe + 1);
    const QString shown = KeyNames::displayString(keysym);
    static const QMap<QString, QString> names{
        {u"Return"_s, u"Return"_s}, {u"Tab"_s, u"Tab"_s},
        {u"Esc"_s, u"Escape"_s},    {u"Space"_s, u"space"_s},
        {u"Del"_s, u"Delete"_s},    {u"Backspace"_s, u"BackSpace"_s},
        {u"Home"_s, u"Home"_s},     {u"End"_s, u"End"_s},
        {u"PgUp"_s, u"Page_Up"_s},  {u"PgDown"_s, u"Page_Down"_s},
        {u"Left"_s, u"Left"_s},     {u"Right"_s, u"Right"_s},
        {u"Up"_s, u"Up"_s},         {u"Down"_s, u"Down"_s},
        {u"Ins"_s, u"Insert"_s},
    };
    return names.value(shown, shown);
}
} // namespace

// For signature 5 and number 2 this gives "PTHk-5-2"; dispatch matches incoming ids against it, so
// each (signature, number) pair should be registered once.
QString PortalHotKeyService::Shortcut::id() const {
    return u"PTHk-%1-%2"_s.arg(signature).arg(number);
}

PortalHotKeyService::PortalHotKeyService(QObject* parent)
    : QObject(parent) {
    // Registered before any call marshals a PortalShortcut or its list.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalHotKeyService::~PortalHotKeyService() {
    // The portal session is closed only when one was opened, and the close call blocks.
    if (isStarted())
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            kService, m_session.path(), u"org.freedesktop.portal.Session"_s, u"Close"_s));
}

bool PortalHotKeyService::isOffered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // False when there is no session bus or no portal service on it.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kService).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    // Reading the interface's version property succeeds only if the portal actually exports
    // GlobalShortcuts; the wait is capped at 3000 ms.
    get << kInterface << u"version"_s;
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString PortalHotKeyService::requestPath(const QString& token) const {
    // The unique name ":1.42" becomes "1_42", so token "pendra3" gives ".../request/1_42/pendra3",
    // the same path the request handle is built from, which lets callers subscribe before sending.
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace(u'.', u'_');
    return u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + token;
}

bool PortalHotKeyService::start(int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The counter is shared with bind(), so every request gets a fresh token and path.
    const QString path = requestPath(u"pendra%1"_s.arg(++m_tokenCounter));
    // Subscribed before asking, so a quick answer is not missed.
    bus.connect(kService, path, kRequestInterface, u"Response"_s, this,
                SLOT(onBindResponse(uint, QVariantMap)));
    // The token is the path's last segment; it is used for both the request handle and the session
    // handle.
    const QString token = path.section(u'/', -1);
    QDBusMessage create =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, u"CreateSession"_s);
    create << QVariantMap{{u"handle_token"_s, token}, {u"session_handle_token"_s, token}};
    // Set before the call so that onBindResponse takes the next Response as the session answer
    // rather than a bind answer.
    m_pendingSession = true;
    const QDBusMessage reply = bus.call(create, QDBus::Block, timeoutMs);
    // When the answer already came during the call, m_pendingSession is false and no waiting is
    // needed; otherwise the loop ends on bound() or after timeoutMs.
    if (reply.type() == QDBusMessage::ReplyMessage && m_pendingSession) {
        QEventLoop loop;
        connect(this, &PortalHotKeyService::bound, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // After a timeout, this clears the pending state, and the disconnect below stops a late answer
    // from reaching onBindResponse.
    m_pendingSession = false;
    bus.disconnect(kService, path, kRequestInterface, u"Response"_s, this,
                   SLOT(onBindResponse(uint, QVariantMap)));
    // isStarted() is true only if onBindResponse stored a session handle with response 0.
    if (!isStarted())
        return false;
    // Activation signals are subscribed only once a session exists, since their handlers compare
    // against m_session.
    bus.connect(kService, kPath, kInterface, u"Activated"_s, this,
                SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus.connect(kService, kPath, kInterface, u"Deactivated"_s, this,
                SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    return true;
}

// When a session is pending, the response is the session answer; otherwise it answers a
// BindShortcuts request.
void PortalHotKeyService::onBindResponse(uint response, const QVariantMap& results) {
    if (m_pendingSession) {
        m_pendingSession = false;
        // Portals send the handle as an object path, some as a string.
        const QVariant handle = results.value(u"session_handle"_s);
        // Response 0 is success; on any other code m_session stays empty and start() returns
        // false.
        if (response == 0)
            m_session = QDBusObjectPath(handle.canConvert<QDBusObjectPath>()
                                            ? handle.value<QDBusObjectPath>().path()
                                            : handle.toString());
        emit bound(response == 0);
        return;
    }
    // One bind answer ends the subscription on every recorded bind path, including those of
    // earlier binds, and clears the list.
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const QString& path : std::as_const(m_bindPaths))
        bus.disconnect(kService, path, kRequestInterface, u"Response"_s, this,
                       SLOT(onBindResponse(uint, QVariantMap)));
    m_bindPaths.clear();
    if (response != 0)
        qWarning() << "the desktop refused the global shortcuts";
    emit bound(response == 0);
}

// Ctrl+Shift with 'n' gives "CTRL+SHIFT+n". The order is always CTRL, ALT, SHIFT, LOGO, and
// kFunction adds nothing.
QString PortalHotKeyService::preferredTrigger(const PTKeyCombo& combo) {
    QStringList parts;
    if (combo.modifiers() & PTKeyCombo::kControl)
        parts << u"CTRL"_s;
    if (combo.modifiers() & PTKeyCombo::kOption)
        parts << u"ALT"_s;
    if (combo.modifiers() & PTKeyCombo::kShift)
        parts << u"SHIFT"_s;
    if (combo.modifiers() & PTKeyCombo::kCommand)
        parts << u"LOGO"_s;
    const QString key = keyName(combo.keyCode());
    if (key.isEmpty())
        return {};
    parts << key;
    return parts.join(u'+');
}

quintptr PortalHotKeyService::registerHotKey(const PTKeyCombo& combo, quint32 signature,
                                             quint32 number) {
    // A combo whose only modifier is kFunction, or that has none, is rejected, so a bare key is
    // never requested; 0 means failure, and handles start at 1.
    if (!isStarted() || !combo.isValid() || preferredTrigger(combo).isEmpty() ||
        (combo.modifiers() & ~PTKeyCombo::kFunction) == 0)
        return 0;
    const quintptr handle = m_nextHandle++;
    m_shortcuts.append({handle, combo, signature, number});
    // The portal is not called here; the bind runs later from the event loop.
    scheduleBind();
    return handle;
}

// An unknown handle is ignored and triggers no new bind.
void PortalHotKeyService::unregisterHotKey(quintptr handle) {
    for (qsizetype i = 0; i < m_shortcuts.size(); ++i) {
        if (m_shortcuts[i].handle == handle) {
            m_shortcuts.removeAt(i);
            scheduleBind();
            return;
        }
    }
}

void PortalHotKeyService::setEventHandler(EventHandler handler) {
    m_handler = std::move(handler);
}

void PortalHotKeyService::scheduleBind() {
    // A reload unregisters and registers several hotkeys in a row: one bind for all of them.
    if (m_bindScheduled)
        return;
    m_bindScheduled = true;
    // A zero-delay timer runs bind() on the next event loop pass, after the current burst of
    // calls.
    QTimer::singleShot(0, this, &PortalHotKeyService::bind);
}

// The portal receives the entire current set each time, an empty one included, which replaces
// whatever was bound before.
void PortalHotKeyService::bind() {
    m_bindScheduled = false;
    QList<PortalShortcut> list;
    for (const Shortcut& s : std::as_const(m_shortcuts))
        list.append({s.id(),
                     {{u"description"_s, u"Pendra hotkey %1"_s.arg(s.number)},
                      {u"preferred_trigger"_s, preferredTrigger(s.combo)}}});
    const QString token = u"pendra%1"_s.arg(++m_tokenCounter);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The path is recorded and subscribed before the call, so an immediate Response is not lost.
    m_bindPaths.append(requestPath(token));
    bus.connect(kService, m_bindPaths.last(), kRequestInterface, u"Response"_s, this,
                SLOT(onBindResponse(uint, QVariantMap)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, u"BindShortcuts"_s);
    // Arguments are the session handle, the shortcut list, an empty parent-window string and the
    // options carrying the handle token.
    call << QVariant::fromValue(m_session) << QVariant::fromValue(list) << QString()
         << QVariantMap{{u"handle_token"_s, token}};
    // The reply is not awaited; the outcome arrives as a Response through onBindResponse.
    bus.asyncCall(call);
}

// The first shortcut whose id matches is dispatched; an unknown id is dropped.
void PortalHotKeyService::dispatch(const QString& id, bool pressed) {
    for (const Shortcut& s : std::as_const(m_shortcuts)) {
        if (s.id() == id) {
            if (m_handler)
                m_handler(s.signature, s.number, pressed);
            return;
        }
    }
}

void PortalHotKeyService::onActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                      const QVariantMap&) {
    // Signals for other sessions on the same portal are ignored; the timestamp and options are not
    // used.
    if (session == m_session)
        dispatch(id, true);
}

void PortalHotKeyService::onDeactivated(const QDBusObjectPath& session, const QString& id,
                                        qulonglong, const QVariantMap&) {
    if (session == m_session)
        dispatch(id, false);
}

} // namespace pendra
