// A stand-in for Pendra in the helper tests: it takes Pendra's bus name with the same receiver
// Pendra uses, says it is up, and writes every helper message it receives as a JSON line to the
// file named by PENDRA_STANDIN_LOG. PENDRA_STANDIN_DELAY_MS makes it slow to start.
#include "applicationinstance.h"
#include "helpermessagereceiver.h"
#include "ipc/messagenames.h"
#include "systemmessagecenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <csignal>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int delay = qEnvironmentVariableIntValue("PENDRA_STANDIN_DELAY_MS");
    if (delay > 0)
        QThread::msleep(ulong(delay));
    QFile log(qEnvironmentVariable("PENDRA_STANDIN_LOG"));
    if (!log.open(QIODevice::Append))
        return 2;
    pendra::HelperMessageReceiver receiver;
    QObject::connect(&receiver, &pendra::HelperMessageReceiver::messageReceived, &app,
                     [&log](const pendra::HelperMessage& m) {
                         QJsonObject line{
                             {QStringLiteral("name"), m.name},
                             {QStringLiteral("userInfo"), QJsonObject::fromVariantMap(m.userInfo)},
                             {QStringLiteral("capture"), QString::fromLatin1(m.capture.toBase64())},
                             {QStringLiteral("byName"), m.byName}};
                         log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
                         log.flush();
                     });
    pendra::ApplicationInstance instance;
    const QStringList files = app.arguments().mid(1);
    if (instance.claim(files) != pendra::ApplicationInstance::Claim::Primary)
        return 0;
    receiver.openByName(files);
    pendra::SystemMessageCenter::post(pendra::messages::kMainIsRunFinish);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
