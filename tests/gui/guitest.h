#pragma once

#include "devserviceprocess.h"
#include "testenv.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <memory>

namespace pendra {
class Pendra_MacV3AppDelegate;
}

namespace pendra::test {

// A desktop notification service on the test's private bus that records what it is asked to
// show.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString appName, title, body;
        QVariantMap hints;
    };
    FakeNotificationService();
    ~FakeNotificationService() override;
    bool isRegistered() const { return m_registered; }
    QList<Shown> shown;

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& icon,
                             const QString& summary, const QString& body,
                             const QStringList& actions, const QVariantMap& hints, int timeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE void GetServerInformation(QString& name, QString& vendor, QString& version,
                                           QString& spec);

private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

// The program's controller on a real store, a real pendra-devservice, a private bus and an X
// server. Each test runs in its own process (see run-under-x.sh), so singletons start fresh.
class GuiTest : public StoreTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Stores an account as signed in, without the window (the state a later start finds).
    UserInfo storeSignedIn(const QString& login, qint64 uid, const QString& token);
    void setSyncMode(int seconds);
    // Creates the controller and runs the start-up as main() does.
    Pendra_MacV3AppDelegate& launch();
    // Saves a picture of a window for review under the build's tests/screenshots.
    static void screenshot(QWidget* w, const QString& name);
    // Spins the event loop for a while.
    static void idle(int msecs);

    static inline DevServiceProcess* s_service = nullptr;
    std::unique_ptr<Pendra_MacV3AppDelegate> m_app;
};

} // namespace pendra::test
