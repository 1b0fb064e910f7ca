/*
 * Sends one notification to the freedesktop notification service over the session bus. It answers
 * false without sending when the bus or the service is absent.
 */
#include "desktopnotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace pendra {

bool DesktopNotifier::notify(const QString& title, const QString& text, const QString& name) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kService).value())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)},
                            {QStringLiteral("x-pendra-name"), name}};
    // The arguments follow Notify's signature: application name, replaces-id 0 for a new
    // notification, no icon, summary, body, no actions, hints, and expire timeout -1 for the
    // server's default.
    call << QCoreApplication::applicationName() << 0u << QString() << title << text << QStringList()
         << hints << -1;
    // Not awaited: a slow notification daemon must not stall the window.
    return bus.send(call);
}

} // namespace pendra
