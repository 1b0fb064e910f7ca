/*
 * Keeps one running instance per session by owning a fixed name on the D-Bus session bus. claim()
 * exports this object and then tries to take the name without queueing or replacement. The winner
 * stays primary, and its destructor releases both the object and the name. A loser withdraws its
 * object and calls OpenFiles on the owner, whose slot re-emits the list as openFilesRequested.
 */
#include "applicationinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>

namespace pendra {

ApplicationInstance::ApplicationInstance(QObject* parent)
    : QObject(parent) {}

// Releases the object and name only when claim registered them.
ApplicationInstance::~ApplicationInstance() {
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kObjectPath);
        bus.unregisterService(kServiceName);
    }
}

ApplicationInstance::Claim ApplicationInstance::claim(const QStringList& files) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning() << "no session bus; running without the single-instance guard";
        return Claim::NoBus;
    }
    // The object goes up before the name, so a caller that sees the name finds the object.
    bus.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots);
    const auto reply =
        bus.interface()->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply, such as a bus error, counts as not owning the name and falls through to
    // forwarding.
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        return Claim::Primary;
    }
    bus.unregisterObject(kObjectPath);

    QDBusMessage call = QDBusMessage::createMethodCall(kServiceName, kObjectPath, kInterface,
                                                       QStringLiteral("OpenFiles"));
    call << files;
    // Blocks for up to 10 seconds. Forwarded is answered even when the call fails, so the caller
    // still leaves.
    const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        // The owner did not answer; starting a second window would be worse than telling.
        qWarning() << "the running instance did not answer:" << answer.errorMessage();
    }
    return Claim::Forwarded;
}

void ApplicationInstance::OpenFiles(const QStringList& files) {
    emit openFilesRequested(files);
}

} // namespace pendra
