/*
 * Tests the HTTP transport against one shared development service process and against raw loopback
 * listeners that capture or refuse connections. The areas covered are default headers and gzip,
 * broken and slow replies, idle time-outs and deadlines, limits on URL schemes, multipart bodies,
 * cookies, confining redirects to the origin, charset decoding, threads, queues and file
 * downloads. The fixture starts the service once per suite. Before each test it clears the cookie
 * store and the remembered session cookies. Service faults are switched on only through a guard
 * that switches them off again, so one case cannot leak faults into the next. Most requests run
 * with startSynchronous; queue tests poll with test::waitUntil until the queue is empty.
 */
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
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pendra;
using pendra::test::DevServiceProcess;

namespace {

// Shared fixture: one service process for the whole suite, and cookie state reset before each
// test.
class Transport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = new DevServiceProcess(); }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_service->isRunning());
        // Clears cookies and sets the policy back to Always, so cookies set by an earlier test
        // cannot be sent, and a test that sets Never does not carry it over.
        CookieStore::shared().deleteAllCookies();
        CookieStore::shared().setAcceptPolicy(CookieStore::AcceptPolicy::Always);
        ASIHTTPRequest::setSessionCookies({});
    }
    static QUrl url(const QString& path) { return s_service->apiUrl(path); }
    // Runs a synchronous GET and returns the request whether or not it failed.
    static std::unique_ptr<ASIHTTPRequest> get(const QString& path) {
        auto r = std::make_unique<ASIHTTPRequest>(url(path));
        r->startSynchronous();
        return r;
    }
    // The echo endpoints answer with JSON that reports the request's headers, method and path.
    static QJsonObject echoed(const ASIHTTPRequest& r) {
        return QJsonDocument::fromJson(r.responseData()).object();
    }
    // Switches service faults on until the returned guard goes.
    [[nodiscard]] static auto faults(const QJsonObject& on) {
        s_service->control(u"/_control/faults"_s, on);
        return qScopeGuard([] { s_service->control(u"/_control/faults"_s, {}); });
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
    // The wire reply was gzip; the JSON parsing below proves the body was inflated before it was
    // handed out.
    EXPECT_EQ(r->responseHeader(u"Content-Encoding"_s), u"gzip"_s);
    const QJsonObject headers = echoed(*r).value(u"headers"_s).toObject();
    EXPECT_EQ(headers.value(u"accept-encoding"_s).toString(), u"gzip"_s);
    EXPECT_EQ(headers.value(u"user-agent"_s).toString(), ASIHTTPRequest::defaultUserAgentString());
    EXPECT_EQ(echoed(*r).value(u"method"_s).toString(), u"GET"_s);
}

TEST_F(Transport, BrokenRepliesFailCleanlyWithStatusZero) {
    // A corrupt gzip body, a cut-off gzip body and a 52,428,800-byte (50 MiB) body; each must fail
    // with status 0 and no data.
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
    // The 0.5 s time-out against a 4 s reply; an elapsed time under 3 s shows the request did not
    // wait for the reply.
    r.setTimeOutSeconds(0.5);
    QElapsedTimer t;
    t.start();
    r.startSynchronous();
    EXPECT_TRUE(r.didFail());
    EXPECT_EQ(r.responseStatusCode(), 0);
    EXPECT_LT(t.elapsed(), 3000);
    // Setting a time-out on one request leaves the default at 10 s.
    EXPECT_EQ(ASIHTTPRequest::defaultTimeOutSeconds(), 10.0);
}

// The idle time-out restarts with every byte; the deadline does not, so a reply that trickles in
// ends. Without a fixed deadline a request may take the base time plus what its bytes (expected
// or arrived) take at the minimum rate.
TEST_F(Transport, TricklingReplyEndsAtItsDeadline) {
    const auto rule = ASIHTTPRequest::defaultDeadlineRule();
    ASIHTTPRequest::setDefaultDeadlineRule({0.3, 100}); // 0.3 s plus 100 bytes a second
    // Restores the saved default rule when the test leaves, including an early return.
    const auto restore = qScopeGuard([&] { ASIHTTPRequest::setDefaultDeadlineRule(rule); });
    // Worked numbers under the rule of 0.3 s plus 100 bytes a second. Case 1: 300 bytes at 2 ms
    // each take about 0.6 s, while the limit grows to 0.3 + 300/100 = 3.3 s, so it completes. Case
    // 2: 20 bytes a second give a limit of 0.3 + 0.2t, which is passed at about 0.375 s. Case 3:
    // 40 bytes over 1 s, but the expected 200 bytes allow 2.3 s. Case 4: the same reply with a
    // limit of 0.3 + 0.4t ends at 0.5 s.
    const struct Case {
        const char* what;
        int dripMs; // one byte every dripMs
        int bytes;
        qint64 expected; // 0: unknown
        double total;    // below 0: the default rule
        bool completes;
    } cases[] = {
        {"steady reply longer than the base time", 2, 300, 0, -1, true},
        {"trickle below the minimum rate", 50, 200, 0, -1, false},
        {"slow reply within its expected length's time", 25, 40, 200, -1, true},
        {"the same reply of unknown length", 25, 40, 0, -1, false},
        {"fixed deadline longer than the rule", 25, 40, 0, 3, true},
        {"fixed deadline shorter than the reply", 2, 300, 0, 0.3, false},
    };
    // The last two cases use a fixed deadline instead: 3 s covers the 1 s reply, but 0.3 s ends a
    // reply that needs about 0.6 s.
    for (const Case& c : cases) {
        // The guard lives for one pass, so faults are switched off before the next case sets its
        // own.
        const auto off = faults({{u"dripMs"_s, c.dripMs}});
        ASIHTTPRequest r(url(u"/_test/big?bytes=%1"_s.arg(c.bytes)));
        // Asks for an uncompressed reply, so the bytes on the wire equal the byte counts the
        // deadlines are worked from.
        r.addRequestHeader(u"Accept-Encoding"_s, u"identity"_s); // every byte on the wire
        if (c.expected > 0)
            r.setExpectedContentLength(c.expected);
        if (c.total >= 0)
            r.setTotalTimeOutSeconds(c.total);
        QElapsedTimer t;
        t.start();
        r.startSynchronous();
        if (c.completes) {
            EXPECT_EQ(r.responseStatusCode(), 200) << c.what << ": " << r.error().toStdString();
            EXPECT_EQ(r.responseData().size(), c.bytes) << c.what;
        } else {
            EXPECT_TRUE(r.didFail()) << c.what;
            EXPECT_EQ(r.responseStatusCode(), 0) << c.what;
            EXPECT_TRUE(r.responseData().isEmpty()) << c.what;
            EXPECT_TRUE(r.error().contains(u"timed out"_s))
                << c.what << ": " << r.error().toStdString();
            // Ending well under 1.5 s shows the deadline ended the request, not the end of the
            // drip.
            EXPECT_LT(t.elapsed(), 1500) << c.what;
        }
    }
}

// Neither a local file nor another protocol is read, directly or through a redirect.
TEST_F(Transport, OnlyHttpAndHttpsAreFetched) {
    QTemporaryDir dir;
    const QString secret = dir.filePath(u"secret.txt"_s);
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("local bytes") > 0);
    f.close();
    const QString fileUrl = QUrl::fromLocalFile(secret).toString();
    // A local file, two other schemes on the service's port, and an http redirect that points to
    // the file URL.
    const QUrl urls[] = {
        QUrl(fileUrl),
        QUrl(u"gopher://127.0.0.1:%1/1"_s.arg(s_service->apiPort())),
        QUrl(u"ftp://127.0.0.1:%1/x"_s.arg(s_service->apiPort())),
        url(u"/_test/redirect?to="_s + QString::fromLatin1(QUrl::toPercentEncoding(fileUrl))),
    };
    for (const QUrl& u : urls) {
        // Each URL is tried with the reply held in memory and with a download file.
        for (const bool toFile : {false, true}) {
            const QString target = dir.filePath(u"out.bin"_s);
            ASIHTTPRequest r(u);
            if (toFile)
                r.setDownloadDestinationPath(target);
            r.startSynchronous();
            EXPECT_TRUE(r.didFail()) << u.toString().toStdString();
            EXPECT_EQ(r.responseStatusCode(), 0) << u.toString().toStdString();
            EXPECT_TRUE(r.responseData().isEmpty()) << u.toString().toStdString();
            // A failed fetch must not create the destination file either.
            EXPECT_FALSE(QFile::exists(target)) << u.toString().toStdString();
        }
    }
}

TEST_F(Transport, MultipartBodyGoesOnTheWireExactlyAsBuilt) {
    // The listener captures the raw request bytes and answers them, so the exact wire form can be
    // compared.
    test::RawListener listener;
    ASIFormDataRequest r(QUrl(u"http://127.0.0.1:%1/v1/note-attachment"_s.arg(listener.port())));
    r.setPostFormat(ASIMultipartFormDataPostFormat);
    r.addData("bytes", u"f.txt"_s, u"text/plain"_s, u"file"_s);
    r.addPostValue(u"{}"_s, u"attachment"_s);
    r.startSynchronous();
    ASSERT_EQ(r.responseStatusCode(), 200) << r.error().toStdString();
    const QByteArray raw = listener.request();
    // The headers end at the first blank line; split + 4 skips the "\r\n\r\n" to reach the body.
    const qsizetype split = raw.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    EXPECT_TRUE(raw.startsWith("POST /v1/note-attachment HTTP/1.1\r\n"));
    EXPECT_TRUE(raw.left(split).contains(
        "\r\nContent-Type: multipart/form-data; charset=utf-8; boundary=0xKhTmLbOuNdArY"));
    EXPECT_EQ(raw.mid(split + 4), r.formBody());
    // The post value comes first in the body, although it was added after the file data.
    EXPECT_TRUE(r.formBody().startsWith(
        "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"attachment\""));
}

TEST_F(Transport, CookiesFollowTheStorePolicyAndTheRememberedList) {
    get(u"/_test/set-cookie?name=shared&value=1"_s);
    // Runs the request and returns the Cookie header the echo endpoint saw, or an empty string if
    // none was sent.
    auto sent = [&](ASIHTTPRequest& r) {
        r.startSynchronous();
        return echoed(r).value(u"headers"_s).toObject().value(u"cookie"_s).toString();
    };
    ASIHTTPRequest withStore(url(u"/_test/echo"_s));
    EXPECT_EQ(sent(withStore), u"shared=1"_s);

    ASIHTTPRequest without(url(u"/_test/echo"_s));
    // With persistence off, only the request's own cookies are sent, not the stored "shared".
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
    // The service's Set-Cookie reply was refused, so the store stays empty.
    EXPECT_TRUE(CookieStore::shared().allCookies().isEmpty());
}

// A request that carries credentials of its own follows redirects on its origin only: one to
// another host (another port is another host) fails before anything is sent there. A bare
// request follows anywhere.
TEST_F(Transport, CredentialedRequestsStayOnTheirOrigin) {
    // Each case gives a request a different credential, or none. confined tells whether a redirect
    // to another origin must fail.
    const struct {
        const char* what;
        std::function<void(ASIHTTPRequest&)> prepare;
        bool confined;
    } cases[] = {
        {"token", [](ASIHTTPRequest& r) { r.addRequestHeader(u"Authorization"_s, u"t0ken"_s); },
         true},
        {"cookie header", [](ASIHTTPRequest& r) { r.addRequestHeader(u"Cookie"_s, u"k=v"_s); },
         true},
        {"request cookie",
         [](ASIHTTPRequest& r) { r.setRequestCookies({QNetworkCookie("k", "v")}); }, true},
        {"confined on request", [](ASIHTTPRequest& r) { r.setConfinedToOrigin(true); }, true},
        {"bare", [](ASIHTTPRequest&) {}, false},
    };
    for (const auto& c : cases) {
        // A redirect within the same origin succeeds in every case.
        ASIHTTPRequest same(url(u"/_test/redirect?to=/_test/echo"_s));
        c.prepare(same);
        same.startSynchronous();
        EXPECT_EQ(same.responseStatusCode(), 200) << c.what;

        test::RawListener other;
        // The second listener has its own port, and another port counts as another origin.
        const QString away = QString::fromLatin1(QUrl::toPercentEncoding(other.url(u"/x"_s)));
        ASIHTTPRequest r(url(u"/_test/redirect?to="_s + away));
        c.prepare(r);
        r.startSynchronous();
        // What the other listener received; for a confined request this must be nothing at all.
        const QByteArray raw = other.received(100);
        if (c.confined) {
            EXPECT_TRUE(r.didFail()) << c.what;
            EXPECT_EQ(r.responseStatusCode(), 0) << c.what;
            EXPECT_TRUE(raw.isEmpty()) << c.what << ": " << raw.toStdString();
        } else {
            EXPECT_EQ(r.responseStatusCode(), 200) << c.what;
            // The bare request followed the redirect, and its GET reached the other listener.
            EXPECT_TRUE(raw.startsWith("GET /x HTTP/1.1\r\n")) << c.what;
        }
    }
}

TEST_F(Transport, RedirectsAreFollowedUnlessSwitchedOff) {
    auto followed = get(u"/_test/redirect?to=/_test/echo"_s);
    EXPECT_EQ(followed->responseStatusCode(), 200);
    // The echo reports the path it was reached at, which proves the redirect was followed.
    EXPECT_EQ(echoed(*followed).value(u"path"_s).toString(), u"/_test/echo"_s);
    ASIHTTPRequest stay(url(u"/_test/redirect?to=/_test/echo"_s));
    stay.setShouldRedirect(false);
    stay.startSynchronous();
    // With redirects off, the 302 itself is the result.
    EXPECT_EQ(stay.responseStatusCode(), 302);
}

// The headers function sees the final reply only, once, and nothing when no reply came.
TEST_F(Transport, HeadersFunctionReportsTheFinalReplyOnce) {
    // A followed redirect reports only 200, not the 302 before it. An unfollowed redirect reports
    // 302, an error status is reported as it is, and a refused connection reports nothing.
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
        // Appends every call, so a second call or a call for the interim 302 would show up in the
        // list.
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
        // Bytes that do not decode give a null string, not an empty one.
        EXPECT_EQ(r->responseString().isNull(), c.null) << c.query.toStdString();
    }
}

TEST_F(Transport, SynchronousRequestsRunOnAnyThread) {
    int status = 0;
    // The request is built, run and destroyed on the worker thread only; status is read after
    // wait() returns.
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

// Counts finished and failed callbacks, and notes whether any callback ran off the application's
// main thread.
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
    // A new queue runs at most 4 requests at once.
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 4);
    RecordingDelegate delegate;
    int finishCallbacks = 0;
    queue.setRequestDidFinish([&](ASIHTTPRequest*) { ++finishCallbacks; });
    for (int i = 0; i < 6; ++i) {
        auto r = std::make_shared<ASIHTTPRequest>(url(u"/_test/echo"_s));
        r->setDelegate(&delegate);
        queue.addOperation(r);
    }
    // Processes events, sleeps 200 ms and processes events again, so the queue has had its chance
    // to start anything before go().
    QCoreApplication::processEvents();
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.finished + delegate.failed, 0) << "a new queue runs nothing before go";
    EXPECT_EQ(queue.requestsCount(), 6);
    queue.go();
    ASSERT_TRUE(test::waitUntil([&] { return queue.requestsCount() == 0; }));
    EXPECT_EQ(delegate.finished, 6);
    // The queue's own per-request callback runs once for each success, as the delegate does.
    EXPECT_EQ(finishCallbacks, 6);
    EXPECT_FALSE(delegate.offMainThread);
}

TEST_F(Transport, QueueFailureCancelsEveryOtherRequest) {
    ASINetworkQueue queue;
    // Two at a time, so the failing request and one slow request start first, and three requests
    // are still waiting.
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
    // The slow requests take 5000 ms, so ending under 4500 ms means none of them ran to the end.
    EXPECT_LT(t.elapsed(), 4500) << "the running slow request was cancelled, not waited for";
    // Five failures: the refused request plus the four slow ones, which are cancelled and reported
    // as failed.
    EXPECT_EQ(delegate.failed, 5);
    EXPECT_EQ(delegate.finished, 0);
    // The per-request finish callback runs for successes only, so it never runs here.
    EXPECT_EQ(finishCallbacks, 0);
    EXPECT_FALSE(delegate.offMainThread);
}

// A queue of independent requests runs every one of them past a failure, and announces its end
// once, also when the last request to end is a failure.
TEST_F(Transport, QueueThatKeepsGoingRunsEveryRequestAndEndsOnce) {
    ASINetworkQueue queue;
    queue.setCancelsAllOnFailure(false);
    queue.setMaxConcurrentOperationCount(1); // in order: the last to end is a failure
    RecordingDelegate delegate;
    int ends = 0, failedAtEnd = -1;
    // Records the failed count when the end is announced, which proves the last failure was
    // counted before the end.
    queue.setQueueDidFinish([&] {
        ++ends;
        failedAtEnd = delegate.failed;
    });
    const QUrl failing(u"http://127.0.0.1:%1/"_s.arg(closedPort()));
    // Order: a slow success, a failure, a quick success, a failure.
    for (const QUrl& u : {url(u"/_test/slow?ms=50"_s), failing, url(u"/_test/echo"_s), failing}) {
        auto r = std::make_shared<ASIHTTPRequest>(u);
        r->setDelegate(&delegate);
        queue.addOperation(r);
    }
    queue.go();
    ASSERT_TRUE(test::waitUntil([&] { return ends > 0; }));
    // Waits 200 ms more, so that a second end announcement would be caught.
    test::waitUntil([&] { return ends > 1; }, 200);
    EXPECT_EQ(delegate.finished, 2);
    EXPECT_EQ(delegate.failed, 2);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(failedAtEnd, 2);
    EXPECT_EQ(queue.requestsCount(), 0);
}

TEST_F(Transport, DownloadAppearsOnlyOnCompletionWithProgressOnTheMainThread) {
    QTemporaryDir dir;
    // The subdirectory does not exist yet; the download must create it.
    const QString target = dir.filePath(u"sub/file.bin"_s);
    QObject receiver;
    qint64 lastReceived = 0;
    bool offMain = false;
    ASIHTTPRequest r(url(u"/_test/big?bytes=300000"_s));
    r.setDownloadDestinationPath(target);
    // Progress is reported through the receiver, and the callback notes any call made off the main
    // thread.
    r.setDownloadProgressDelegate(&receiver, [&](qint64 received, qint64) {
        lastReceived = received;
        offMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    r.startSynchronous();
    ASSERT_EQ(r.responseStatusCode(), 200) << r.error().toStdString();
    // The body went to the file, so none of it is kept in responseData.
    EXPECT_TRUE(r.responseData().isEmpty());
    EXPECT_EQ(QFile(target).size(), 300000);
    // A progress report may arrive after completion through events, so this waits up to 2 s for
    // one.
    test::waitUntil([&] { return lastReceived > 0; }, 2000);
    EXPECT_GT(lastReceived, 0);
    EXPECT_FALSE(offMain);

    const QString missing = dir.filePath(u"missing.bin"_s);
    ASIHTTPRequest notFound(url(u"/_test/status?code=404"_s));
    notFound.setDownloadDestinationPath(missing);
    notFound.startSynchronous();
    EXPECT_EQ(notFound.responseStatusCode(), 404);
    // An error reply leaves no file at the destination.
    EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
