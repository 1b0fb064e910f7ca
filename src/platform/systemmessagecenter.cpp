#include "systemmessagecenter.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace pendra {

SystemMessageCenter::SystemMessageCenter(QObject* parent)
    : QObject(parent) {}

bool SystemMessageCenter::post(const QString& name, const QVariantMap& userInfo) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QVariantMap strings;
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        strings.insert(it.key(), it.value().toString());
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kMember);
    signal << name << strings;
    return bus.send(signal);
}

void SystemMessageCenter::observe(const QStringList& names) {
    for (const QString& n : names) {
        if (!m_names.contains(n))
            m_names.append(n);
    }
    if (m_connected)
        return;
    m_connected = QDBusConnection::sessionBus().connect(QString(), kPath, kInterface, kMember, this,
                                                        SLOT(onMessage(QString, QVariantMap)));
}

void SystemMessageCenter::onMessage(const QString& name, const QVariantMap& userInfo) {
    if (m_names.contains(name))
        emit received(name, userInfo);
}

} // namespace pendra
