#include "devserviceprocess.h"
#include "net/asiformdatarequest.h"
#include "net/asinetworkqueue.h"
#include "net/cookiestore.h"
#include "rawlistener.h"
#include "servicetest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pendra;
using pendra::test::DevServiceProcess;

namespace {

class Transport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = new DevServiceProcess(); }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_service->isRunning());
        CookieStore::shared().deleteAllCookies();
        CookieStore::shared().setAcceptPolicy(CookieStore::AcceptPolicy::Always);
        ASIHTTPRequest::setSessionCookies({});
    }
    static QUrl url(const QString& path) { return s_service->apiUrl(path); }
    static std::unique_ptr<ASIHTTPRequest> get(const QString& path) {
        auto r = std::make_unique<ASIHTTPRequest>(url(path));
        r->startSynchronous();
        return r;
    }
    static QJsonObject echoed(const ASIHTTPRequest& r) {
        return QJsonDocument::fromJson(r.responseData()).object();
    }
    static inline DevServiceProcess* s_service = nullptr;
};

// An unused loopback port: nothing answers there.
int closedPort() {
    pendra::test::RawListener l;
    const int port = l.port();
    return port; // the listener closes when it goes; connecting then is refused
}

TEST_F(Transport, SendsDefaultsAndInflatesGzipReplies) {
    auto r = get(u"/_test/echo"_s);
    ASSERT_EQ(r->responseStatusCode(), 200) << r->error().toStdString();
    EXPECT_EQ(r->responseHeader(u"Content-Encoding"_s), u"gzip"_s);
    const QJsonObject headers = echoed(*r).value(u"headers"_s).toObject();
    EXPECT_EQ(headers.value(u"accept-encoding"_s).toString(), u"gzip"_s);
    EXPECT_EQ(headers.value(u"user-agent"_s).toString(), ASIHTTPRequest::defaultUserAgentString());
    EXPECT_EQ(echoed(*r).value(u"method"_s).toString(), u"GET"_s);
}

TEST_F(Transport, BrokenRepliesFailCleanlyWithStatusZero) {
    const QString paths[] = {u"/_test/gzip-bad"_s, u"/_test/gzip-truncated"_s,
                             u"/_test/big?bytes=52428800"_s};
    for (const QString& path : paths) {
        auto r = get(path);
        EXPECT_TRUE(r->didFail()) << path.toStdString();
        EXPECT_EQ(r->responseStatusCode(), 0) << path.toStdString();
        EXPECT_TRUE(r->responseData().isEmpty()) << path.toStdString();
    }
    ASIHTTPRequest refused(QUrl(u"http://127.0.0.1:%1/"_s.arg(closedPort())));
    refused.startSynchronous();
    EXPECT_TRUE(refused.didFail());
    EXPECT_EQ(refused.responseStatusCode(), 0);
}

TEST_F(Transport, SlowReplyTimesOutWithoutHanging) {
    ASIHTTPRequest r(url(u"/_test/slow?ms=4000"_s));
    r.setTimeOutSeconds(0.5);
    QElapsedTimer t;
    t.start();
    r.startSynchronous();
    EXPECT_TRUE(r.didFail());
    EXPECT_EQ(r.responseStatusCode(), 0);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(ASIHTTPRequest::defaultTimeOutSeconds(), 10.0);
}

TEST_F(Transport, MultipartBodyGoesOnTheWireExactlyAsBuilt) {
    test::RawListener listener;
    ASIFormDataRequest r(QUrl(u"http://127.0.0.1:%1/v1/note-attachment"_s.arg(listener.port())));
    r.setPostFormat(ASIMultipartFormDataPostFormat);
    r.addData("bytes", u"f.txt"_s, u"text/plain"_s, u"file"_s);
    r.addPostValue(u"{}"_s, u"attachment"_s);
    r.startSynchronous();
    ASSERT_EQ(r.responseStatusCode(), 200) << r.error().toStdString();
    const QByteArray raw = listener.request();
    const qsizetype split = raw.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    EXPECT_TRUE(raw.startsWith("POST /v1/note-attachment HTTP/1.1\r\n"));
    EXPECT_TRUE(raw.left(split).contains(
        "\r\nContent-Type: multipart/form-data; charset=utf-8; boundary=0xKhTmLbOuNdArY"));
    EXPECT_EQ(raw.mid(split + 4), r.formBody());
    EXPECT_TRUE(r.formBody().startsWith(
        "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"attachment\""));
}

TEST_F(Transport, CookiesFollowTheStorePolicyAndTheRememberedList) {
    get(u"/_test/set-cookie?name=shared&value=1"_s);
    auto sent = [&](ASIHTTPRequest& r) {
        r.startSynchronous();
        return echoed(r).value(u"headers"_s).toObject().value(u"cookie"_s).toString();
    };
    ASIHTTPRequest withStore(url(u"/_test/echo"_s));
    EXPECT_EQ(sent(withStore), u"shared=1"_s);

    ASIHTTPRequest without(url(u"/_test/echo"_s));
    without.setUseCookiePersistence(false);
    without.setRequestCookies({QNetworkCookie("only", "this")});
    EXPECT_EQ(sent(without), u"only=this"_s);

    // Emptying the remembered list and the store leaves nothing to send.
    ASIHTTPRequest::setSessionCookies({});
    CookieStore::shared().deleteAllCookies();
    ASIHTTPRequest none(url(u"/_test/echo"_s));
    EXPECT_EQ(sent(none), QString());

    // With the store closed to cookies nothing is stored in it.
    CookieStore::shared().setAcceptPolicy(CookieStore::AcceptPolicy::Never);
    get(u"/_test/set-cookie?name=refused&value=1"_s);
    EXPECT_TRUE(CookieStore::shared().allCookies().isEmpty());
}

TEST_F(Transport, RedirectsAreFollowedUnlessSwitchedOff) {
    auto followed = get(u"/_test/redirect?to=/_test/echo"_s);
    EXPECT_EQ(followed->responseStatusCode(), 200);
    EXPECT_EQ(echoed(*followed).value(u"path"_s).toString(), u"/_test/echo"_s);
    ASIHTTPRequest stay(url(u"/_test/redirect?to=/_test/echo"_s));
    stay.setShouldRedirect(false);
    stay.startSynchronous();
    EXPECT_EQ(stay.responseStatusCode(), 302);
}

// The headers function sees the final reply only, once, and nothing when no reply came.
TEST_F(Transport, HeadersFunctionReportsTheFinalReplyOnce) {
    const struct {
        QUrl url;
        bool follow;
        QList<int> reported;
    } cases[] = {
        {url(u"/_test/redirect?to=/_test/echo"_s), true, {200}},
        {url(u"/_test/redirect?to=/_test/echo"_s), false, {302}},
        {url(u"/_test/status?code=503"_s), true, {503}},
        {QUrl(u"http://127.0.0.1:%1/"_s.arg(closedPort())), true, {}},
    };
    for (const auto& c : cases) {
        ASIHTTPRequest r(c.url);
        r.setShouldRedirect(c.follow);
        QList<int> reported;
        r.setHeadersReceivedFunction([&](int status) { reported.append(status); });
        r.startSynchronous();
        EXPECT_EQ(reported, c.reported) << c.url.toString().toStdString();
    }
}

TEST_F(Transport, ReplyTextUsesTheContentTypeCharset) {
    struct Case {
        QString query;
        QString expected;
        bool null;
    } cases[] = {
        {u"hex=e9"_s, u"é"_s, false},                       // no charset: ISO-8859-1
        {u"hex=c3a9&charset=utf-8"_s, u"é"_s, false},       // named charset
        {u"hex=c3a9&charset=ISO-8859-1"_s, u"Ã©"_s, false}, // taken as named
        {u"hex=ff&charset=utf-8"_s, QString(), true},       // does not decode
    };
    for (const Case& c : cases) {
        auto r = get(u"/_test/text?"_s + c.query);
        ASSERT_EQ(r->responseStatusCode(), 200);
        EXPECT_EQ(r->responseString(), c.expected) << c.query.toStdString();
        EXPECT_EQ(r->responseString().isNull(), c.null) << c.query.toStdString();
    }
}

TEST_F(Transport, SynchronousRequestsRunOnAnyThread) {
    int status = 0;
    QThread* worker = QThread::create([&] {
        ASIHTTPRequest r(url(u"/_test/echo"_s));
        r.startSynchronous();
        status = r.responseStatusCode();
    });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    EXPECT_EQ(status, 200);
}

class RecordingDelegate : public ASIHTTPRequestDelegate {
public:
    void requestFinished(ASIHTTPRequest*) override { record(true); }
    void requestFailed(ASIHTTPRequest*) override { record(false); }
    int finished = 0, failed = 0;
    bool offMainThread = false;

private:
    void record(bool ok) {
        (ok ? finished : failed)++;
        offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    }
};

TEST_F(Transport, QueueWaitsForGoAndReportsEachSuccessOnTheMainThread) {
    ASINetworkQueue queue;
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 4);
    RecordingDelegate delegate;
    int finishCallbacks = 0;
    queue.setRequestDidFinish([&](ASIHTTPRequest*) { ++finishCallbacks; });
    for (int i = 0; i < 6; ++i) {
        auto r = std::make_shared<ASIHTTPRequest>(url(u"/_test/echo"_s));
        r->setDelegate(&delegate);
        queue.addOperation(r);
    }
    QCoreApplication::processEvents();
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.finished + delegate.failed, 0) << "a new queue runs nothing before go";
    EXPECT_EQ(queue.requestsCount(), 6);
    queue.go();
    ASSERT_TRUE(test::waitUntil([&] { return queue.requestsCount() == 0; }));
    EXPECT_EQ(delegate.finished, 6);
    EXPECT_EQ(finishCallbacks, 6);
    EXPECT_FALSE(delegate.offMainThread);
}

TEST_F(Transport, QueueFailureCancelsEveryOtherRequest) {
    ASINetworkQueue queue;
    queue.setMaxConcurrentOperationCount(2);
    RecordingDelegate delegate;
    int finishCallbacks = 0;
    queue.setRequestDidFinish([&](ASIHTTPRequest*) { ++finishCallbacks; });
    auto failing =
        std::make_shared<ASIHTTPRequest>(QUrl(u"http://127.0.0.1:%1/"_s.arg(closedPort())));
    failing->setDelegate(&delegate);
    queue.addOperation(failing);
    for (int i = 0; i < 4; ++i) {
        auto r = std::make_shared<ASIHTTPRequest>(url(u"/_test/slow?ms=5000"_s));
        r->setDelegate(&delegate);
        queue.addOperation(r);
    }
    QElapsedTimer t;
    t.start();
    queue.go();
    ASSERT_TRUE(test::waitUntil([&] { return queue.requestsCount() == 0; }));
    EXPECT_LT(t.elapsed(), 4500) << "the running slow request was cancelled, not waited for";
    EXPECT_EQ(delegate.failed, 5);
    EXPECT_EQ(delegate.finished, 0);
    EXPECT_EQ(finishCallbacks, 0);
    EXPECT_FALSE(delegate.offMainThread);
}

TEST_F(Transport, DownloadAppearsOnlyOnCompletionWithProgressOnTheMainThread) {
    QTemporaryDir dir;
    const QString target = dir.filePath(u"sub/file.bin"_s);
    QObject receiver;
    qint64 lastReceived = 0;
    bool offMain = false;
    ASIHTTPRequest r(url(u"/_test/big?bytes=300000"_s));
    r.setDownloadDestinationPath(target);
    r.setDownloadProgressDelegate(&receiver, [&](qint64 received, qint64) {
        lastReceived = received;
        offMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    r.startSynchronous();
    ASSERT_EQ(r.responseStatusCode(), 200) << r.error().toStdString();
    EXPECT_TRUE(r.responseData().isEmpty());
    EXPECT_EQ(QFile(target).size(), 300000);
    test::waitUntil([&] { return lastReceived > 0; }, 2000);
    EXPECT_GT(lastReceived, 0);
    EXPECT_FALSE(offMain);

    const QString missing = dir.filePath(u"missing.bin"_s);
    ASIHTTPRequest notFound(url(u"/_test/status?code=404"_s));
    notFound.setDownloadDestinationPath(missing);
    notFound.startSynchronous();
    EXPECT_EQ(notFound.responseStatusCode(), 404);
    EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
