/*
 * Gives the GUI tests their shared setup. One development service process serves every test of the
 * suite. Before each test the language, the current-user source, the signed-in user and the
 * service's fault settings are reset, and they are reset again afterwards. Helpers store an
 * account or a sync mode, launch the app delegate the way start-up does, save window pictures and
 * spin the event loop. FakeNotificationService exports itself on its own named bus connection
 * under the desktop notifications name and records every Notify call in shown.
 */
#include "guitest.h"

#include "base/preferences.h"
#include "base/settingskeys.h"
#include "common/strings.h"
#include "servicetest.h"
#include "session/ileaf.h"
#include "shell/appdelegate.h"
#include "store/pendrastorage.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace pendra::test {

FakeNotificationService::FakeNotificationService()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-notifications"_s)) {
    // registerService is tried only if exporting the object succeeded, and m_registered is true
    // only when both steps worked.
    m_registered = m_bus.registerObject(u"/org/freedesktop/Notifications"_s, this,
                                        QDBusConnection::ExportScriptableSlots) &&
                   m_bus.registerService(u"org.freedesktop.Notifications"_s);
}

FakeNotificationService::~FakeNotificationService() {
    m_bus.unregisterService(u"org.freedesktop.Notifications"_s);
    m_bus.unregisterObject(u"/org/freedesktop/Notifications"_s);
    QDBusConnection::disconnectFromBus(u"fake-notifications"_s);
}

uint FakeNotificationService::Notify(const QString& appName, uint, const QString&,
                                     const QString& summary, const QString& body,
                                     const QStringList&, const QVariantMap& hints, int) {
    shown.append({appName, summary, body, hints});
    // The id returned is the count after appending, so the first notification gets 1 and each
    // later one the next number.
    return uint(shown.size());
}

QStringList FakeNotificationService::GetCapabilities() {
    return {u"body"_s};
}

void FakeNotificationService::GetServerInformation(QString& name, QString& vendor, QString& version,
                                                   QString& spec) {
    name = u"fake"_s;
    vendor = u"tests"_s;
    version = u"1"_s;
    spec = u"1.2"_s;
}

void GuiTest::SetUpTestSuite() {
    s_service = new DevServiceProcess();
}

void GuiTest::TearDownTestSuite() {
    delete s_service;
    s_service = nullptr;
}

void GuiTest::SetUp() {
    // SetUp stops before StoreTest::SetUp when the service process is not running, so no test
    // starts without a server.
    ASSERT_TRUE(s_service->isRunning());
    StoreTest::SetUp();
    Strings::setLanguage(u"en"_s);
    // The program reads the account from iLeaf, not from the fixture.
    StoreContext::setCurrentUserIdSource([] { return iLeaf::currentUserID(); });
    iLeaf::shareInstance().setCurrentUser(std::nullopt);
    s_service->configureClient();
    // The faults control path is sent an empty body here and again in TearDown.
    s_service->control(u"/_control/faults"_s, {});
}

void GuiTest::TearDown() {
    // The delegate is destroyed first, then sync tasks are waited for (up to 30 seconds) and
    // pending events are drained before the user is cleared.
    m_app.reset();
    iLeaf::shareInstance().waitForSyncTasks(30000);
    QCoreApplication::processEvents();
    iLeaf::shareInstance().setCurrentUser(std::nullopt);
    s_service->control(u"/_control/faults"_s, {});
    StoreTest::TearDown();
}

UserInfo GuiTest::storeSignedIn(const QString& login, qint64 uid, const QString& token) {
    const auto user = PendraStorage::loginUserInfoByDict(
        {{u"id"_s, uid}, {u"token"_s, token}, {u"nickName"_s, login}, {u"loginname"_s, login}},
        &ctx());
    // A null result becomes an exception, so callers always receive a stored account.
    if (!user)
        throw std::runtime_error("could not store the account");
    return *user;
}

void GuiTest::setSyncMode(int seconds) {
    Preferences::standard().setObject(seconds, settings::kSyncMode);
}

Pendra_MacV3AppDelegate& GuiTest::launch() {
    m_app = std::make_unique<Pendra_MacV3AppDelegate>();
    m_app->applicationDidFinishLaunching();
    return *m_app;
}

void GuiTest::screenshot(QWidget* w, const QString& name) {
    const QString dir = QStringLiteral(PENDRA_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    w->grab().save(dir + u"/"_s + name + u".png"_s);
}

// processEvents runs in slices of at most 20 ms until msecs have passed, which keeps timers and
// queued signals running; the wait can run over by about one slice.
void GuiTest::idle(int msecs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace pendra::test
