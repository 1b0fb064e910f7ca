#pragma once

#include "devserviceprocess.h"
#include "session/ileaf.h"
#include "store/pdcategory.h"
#include "sync/pendrahttpapiv2.h"
#include "testenv.h"

#include <QJsonObject>
#include <functional>

namespace pendra::test {

// A real store with a signed-in account of a pendra-devservice shared by the test suite.
class ServiceTest : public StoreTest {
public:
    // The service client as the program's windows use it: for the current account.
    static PendraHttpApiV2 currentApi() { return PendraHttpApiV2(iLeaf::currentToken()); }

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Makes the account current in this process (as the sign-in window does).
    void signIn(qint64 uid, const QString& token, const QString& login);
    // A direct call to the service, outside the client under test.
    static QJsonObject direct(const QString& method, const QString& path,
                              const QJsonObject& body = {}, const QString& ifMatch = {},
                              int* status = nullptr, const QString& token = {});
    static QJsonObject serviceNote(const QString& rid) {
        return direct(QStringLiteral("GET"), QStringLiteral("/v1/note/") + rid);
    }
    static int noteWrites();
    // A note created on the service only; returns its id.
    QString serviceOnlyNote(const QString& title, const QJsonObject& extra = {});

    static inline DevServiceProcess* s_service = nullptr;
    static inline qint64 s_uid = 0;
    static inline QString s_token;
    PDCategory m_default;
};

// Spins the event loop until done() or the time is up.
bool waitUntil(const std::function<bool()>& done, int msecs = 20000);

} // namespace pendra::test
