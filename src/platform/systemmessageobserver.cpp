/*
 * Subscribes at construction to SystemMessageCenter's signal from any sender, passes on only the
 * listed names, and unsubscribes on destruction only if the subscription succeeded.
 */
#include "systemmessageobserver.h"

#include "systemmessagecenter.h"

#include <QDBusConnection>

namespace pendra {

SystemMessageObserver::SystemMessageObserver(const QStringList& names, QObject* parent)
    : QObject(parent)
    , m_names(names) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        m_listening =
            bus.connect(QString(), SystemMessageCenter::kPath, SystemMessageCenter::kInterface,
                        SystemMessageCenter::kMember, this, SLOT(onMessage(QString, QVariantMap)));
}

SystemMessageObserver::~SystemMessageObserver() {
    if (m_listening)
        QDBusConnection::sessionBus().disconnect(
            QString(), SystemMessageCenter::kPath, SystemMessageCenter::kInterface,
            SystemMessageCenter::kMember, this, SLOT(onMessage(QString, QVariantMap)));
}

void SystemMessageObserver::onMessage(const QString& name, const QVariantMap& userInfo) {
    // Names outside the list are dropped, so an empty list receives nothing.
    if (m_names.contains(name))
        emit received(name, userInfo);
}

} // namespace pendra
