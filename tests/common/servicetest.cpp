/*
 * Gives each test a fresh store signed in to a dev service shared by the whole suite. The suite
 * hooks start one DevServiceProcess and create the account once. Each test's SetUp then builds the
 * store, points the client preferences at the service and clears any faults. It also signs in,
 * pulls the category list through the client API and keeps the default notebook. direct() talks to
 * the service over ASIHTTPRequest outside the client under test, so tests can seed service-only
 * notes or read back what the client wrote. TearDown clears faults again and waits for background
 * sync tasks before signing out.
 */
#include "servicetest.h"
#include "base/settingskeys.h"

#include "net/asihttprequest.h"
#include "session/ileaf.h"
#include "store/pendrastorage.h"
#include "sync/jsonparserv2.h"
#include "sync/pendrahttpapiv2.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace pendra::test {

void ServiceTest::SetUpTestSuite() {
    s_service = new DevServiceProcess();
    // The account is created once per suite; every test's signIn reuses its id and token.
    std::tie(s_uid, s_token) = s_service->addAccount(u"carol"_s, u"pw"_s, u"Carol"_s);
}

void ServiceTest::TearDownTestSuite() {
    delete s_service;
    s_service = nullptr;
}

void ServiceTest::SetUp() {
    ASSERT_TRUE(s_service->isRunning());
    StoreTest::SetUp();
    // Must come after StoreTest::SetUp, which resets the preferences this writes into.
    s_service->configureClient();
    // An empty body turns off faults an earlier test may have left on.
    s_service->control(u"/_control/faults"_s, {});
    signIn(s_uid, s_token, u"carol"_s);
    const auto info = currentApi().getRemoteSyncInfo();
    ASSERT_TRUE(info);
    // The categories the service returns are parsed into the store, so the default category looked
    // up next carries a service id.
    JSONParserV2::json2CategoryByList(info->value(u"categories"_s).toArray(), ctx());
    m_default = *PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), ctx());
    // serviceOnlyNote files notes under this id, so it must be known to the service.
    ASSERT_FALSE(m_default.rid().isEmpty());
}

void ServiceTest::TearDown() {
    s_service->control(u"/_control/faults"_s, {});
    // Background sync tasks get up to 30 s to finish before the store is closed underneath them.
    iLeaf::shareInstance().waitForSyncTasks(30000);
    QCoreApplication::processEvents();
    iLeaf::shareInstance().setCurrentUser(std::nullopt);
    StoreTest::TearDown();
}

void ServiceTest::signIn(qint64 uid, const QString& token, const QString& login) {
    const auto user = PendraStorage::loginUserInfoByDict(
        {{u"id"_s, uid}, {u"token"_s, token}, {u"nickName"_s, login}, {u"loginname"_s, login}},
        &ctx());
    ASSERT_TRUE(user);
    iLeaf::shareInstance().setCurrentUser(user);
    setUid(QString::number(uid));
}

QJsonObject ServiceTest::direct(const QString& method, const QString& path, const QJsonObject& body,
                                const QString& ifMatch, int* status, const QString& token) {
    ASIHTTPRequest r(s_service->apiUrl(path));
    r.setRequestMethod(method);
    r.setUseCookiePersistence(false);
    // An empty token falls back to the suite account's token.
    r.addRequestHeader(u"Authorization"_s, token.isEmpty() ? s_token : token);
    if (!ifMatch.isEmpty())
        r.addRequestHeader(u"If-Match"_s, PendraHttpApiV2::ifMatchValue(ifMatch));
    if (method == u"POST"_s) {
        r.addRequestHeader(u"Content-Type"_s, u"application/json"_s);
        r.setPostBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    r.setMaxReplyBytes(PendraHttpApiV2::kMaxSingleNoteReplyBytes); // large test notes come back
    r.startSynchronous();
    if (status)
        *status = r.responseStatusCode();
    // An empty or non-JSON reply gives an empty object; the status is only available through the
    // out-parameter.
    return QJsonDocument::fromJson(r.responseData()).object();
}

int ServiceTest::noteWrites() {
    return s_service->controlGet(u"/_control/stats"_s).object().value(u"noteWrites"_s).toInt();
}

QString ServiceTest::serviceOnlyNote(const QString& title, const QJsonObject& extra) {
    QJsonObject body{{u"title"_s, title},
                     {u"content"_s, u"<p>remote</p>"_s},
                     {u"categoryId"_s, m_default.rid()}};
    // Keys in extra replace the defaults, e.g. extra {"title": "x"} overrides the given title.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    return direct(u"POST"_s, u"/v1/note"_s, body, u"(null)"_s).value(u"id"_s).toString();
}

bool waitUntil(const std::function<bool()>& done, int msecs) {
    QElapsedTimer t;
    t.start();
    // Events are processed in slices of up to 20 ms; done() is checked once more after the
    // deadline so a condition met in the last pass still counts.
    while (!done() && t.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace pendra::test
