/*
 * Broadcasts a named message as a session-bus signal; post() is false without a bus and otherwise
 * returns send()'s result.
 */
#include "systemmessagecenter.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace pendra {

bool SystemMessageCenter::post(const QString& name, const QVariantMap& userInfo) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QVariantMap strings;
    // Every value is sent as its toString() form, so the int 3 arrives as "3".
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        strings.insert(it.key(), it.value().toString());
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kMember);
    signal << name << strings;
    return bus.send(signal);
}

} // namespace pendra
