#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <functional>

namespace pendra {

class ASIHTTPRequest;

// Receives the outcome of a queued request, on the main thread.
class ASIHTTPRequestDelegate {
public:
    virtual ~ASIHTTPRequestDelegate() = default;
    virtual void requestFinished(ASIHTTPRequest* request) = 0;
    virtual void requestFailed(ASIHTTPRequest* request) = 0;
};

// One HTTP request on libcurl, run synchronously on the calling thread or through an
// ASINetworkQueue. Connections, DNS answers and TLS sessions are shared process-wide so that
// consecutive requests to one host reuse a connection (idle connections live 60 seconds).
// A failed transfer (no reply, time-out, deadline passed, truncated or corrupt body, cancellation,
// a URL that is not http or https) leaves status 0 and no reply bytes, so callers that look only
// at the status never see half a reply.
class ASIHTTPRequest {
public:
    explicit ASIHTTPRequest(const QUrl& url);
    virtual ~ASIHTTPRequest();
    ASIHTTPRequest(const ASIHTTPRequest&) = delete;
    ASIHTTPRequest& operator=(const ASIHTTPRequest&) = delete;

    // Process-wide time-out for new requests, in seconds (10 unless changed): how long a
    // connection may take and how long a transfer may stand still.
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);
    // The overall deadline of a request without an explicit one: baseSeconds plus the time its
    // bytes take at minimumBytesPerSecond. The bytes are the body sent and the reply, counted as
    // the expected length or what has arrived, whichever is more; so a reply that keeps coming
    // at the minimum rate is never cut off, while one that trickles slower ends. Process-wide;
    // 120 seconds and 8 KiB/s unless changed.
    struct DeadlineRule {
        double baseSeconds;
        double minimumBytesPerSecond;
    };
    static DeadlineRule defaultDeadlineRule();
    static void setDefaultDeadlineRule(DeadlineRule rule);
    // Only http and https URLs are ever fetched, and redirects are followed to those only.
    static bool isSupportedUrl(const QUrl& url);
    // Same scheme, host and port (the scheme's default when none is written); both http(s).
    static bool isSameOrigin(const QUrl& a, const QUrl& b);
    // The default User-Agent: "<name> <version> (X11; Linux <kernel>; <locale>)".
    static QString defaultUserAgentString();
    // The process-wide list of cookies remembered from earlier replies; sent with every request
    // that uses the shared cookie store. Passing an empty list forgets them all.
    static QList<QNetworkCookie> sessionCookies();
    static void setSessionCookies(const QList<QNetworkCookie>& cookies);

    const QUrl& url() const { return m_url; }
    void setRequestMethod(const QString& method) { m_method = method; }
    const QString& requestMethod() const { return m_method; }
    void addRequestHeader(const QString& name, const QString& value);
    const QList<std::pair<QString, QString>>& requestHeaders() const { return m_headers; }
    void setPostBody(const QByteArray& body) { m_postBody = body; }
    const QByteArray& postBody() const { return m_postBody; }
    void setTimeOutSeconds(double seconds) { m_timeOutSeconds = seconds; }
    double timeOutSeconds() const { return m_timeOutSeconds; }
    // A fixed overall deadline in seconds in place of the default rule; 0 means none. A request
    // still running when it passes fails like a time-out.
    void setTotalTimeOutSeconds(double seconds) { m_totalTimeOutSeconds = seconds; }
    // The reply size known beforehand (a file's declared size); the default rule gives the
    // request the time these bytes take (up to the largest download the transport accepts).
    void setExpectedContentLength(qint64 bytes);
    // The largest reply kept in memory (bytes after decompression); 0 keeps the transport's
    // default of 32 MB. A larger reply fails the request.
    void setMaxReplyBytes(qint64 bytes) { m_maxReplyBytes = bytes; }
    qint64 maxReplyBytes() const;
    // The same bound for a reply written to the download destination; 0 keeps the transport's
    // default of 1 GiB. A larger reply fails the request and leaves no file.
    void setMaxDownloadBytes(qint64 bytes) { m_maxDownloadBytes = bytes; }
    qint64 maxDownloadBytes() const;
    void setUseCookiePersistence(bool use) { m_useCookiePersistence = use; }
    void setRequestCookies(const QList<QNetworkCookie>& cookies) { m_requestCookies = cookies; }
    void setShouldRedirect(bool follow) { m_shouldRedirect = follow; }
    // Keeps every request of the transfer on the origin of url(): a redirect elsewhere fails the
    // request before anything is sent there. Always on for a request that carries credentials
    // of its own (an Authorization or Cookie header, request cookies).
    void setConfinedToOrigin(bool confined) { m_confinedToOrigin = confined; }
    bool isConfinedToOrigin() const;
    void setDelegate(ASIHTTPRequestDelegate* delegate) { m_delegate = delegate; }
    ASIHTTPRequestDelegate* delegate() const { return m_delegate; }
    // When set, the reply body goes to this file, which appears only once the request has
    // completed with a 2xx status; nothing is kept in memory, and the body of any other status
    // is dropped.
    void setDownloadDestinationPath(const QString& path) { m_downloadPath = path; }
    const QString& downloadDestinationPath() const { return m_downloadPath; }
    // Download progress (bytes received, bytes expected or 0), delivered on the receiver's thread.
    using ProgressFunction = std::function<void(qint64 received, qint64 expected)>;
    void setDownloadProgressDelegate(QObject* receiver, ProgressFunction progress);
    // Called on the transfer's thread once the status line and headers of the final reply are
    // in, before its body: lets a caller start dependent work while the body still travels.
    void setHeadersReceivedFunction(std::function<void(int status)> received) {
        m_headersReceived = std::move(received);
    }
    // Progress is always reported in bytes as they arrive; kept for callers that ask for it.
    void setShowAccurateProgress(bool) {}
    // Free-form values that travel with the request (used by queues' owners).
    QVariantMap& userInfo() { return m_userInfo; }
    const QVariantMap& userInfo() const { return m_userInfo; }

    // Runs the request on this thread and returns once it has completed or failed.
    void startSynchronous();
    // Asks a running request to stop; safe from any thread. The request then fails.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    bool isFinished() const { return m_finished; }
    bool didFail() const { return !m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // 0 when no complete reply arrived.
    int responseStatusCode() const { return m_status; }
    const QByteArray& responseData() const { return m_responseData; }
    // Reply bytes decoded with the Content-Type charset (ISO-8859-1 when none); a null string
    // when they do not decode.
    QString responseString() const;
    // The reply text as UTF-8 bytes: the bytes themselves when the charset is UTF-8 and they are
    // valid, else the decoded text re-encoded; a null array when they do not decode.
    QByteArray responseUtf8() const;
    QString responseHeader(const QString& name) const;
    // Where the reply came from, after redirects.
    const QUrl& effectiveUrl() const { return m_effectiveUrl; }
    const QList<std::pair<QByteArray, QByteArray>>& responseHeaders() const {
        return m_responseHeaders;
    }

protected:
    // Form requests fill their body and headers here, just before sending.
    virtual void buildRequestBody() {}
    bool hasRequestHeader(const QString& name) const;
    void setRequestHeader(const QString& name, const QString& value);

private:
    struct Transfer;
    friend struct Transfer;
    friend class ASINetworkQueue;
    void fail(const QString& message);

    QUrl m_url;
    QString m_method = QStringLiteral("GET");
    QList<std::pair<QString, QString>> m_headers;
    QByteArray m_postBody;
    double m_timeOutSeconds;
    double m_totalTimeOutSeconds = -1; // below 0: the default rule
    qint64 m_expectedContentLength = 0;
    bool m_useCookiePersistence = true;
    QList<QNetworkCookie> m_requestCookies;
    bool m_shouldRedirect = true;
    ASIHTTPRequestDelegate* m_delegate = nullptr;
    QString m_downloadPath;
    qint64 m_maxReplyBytes = 0;
    qint64 m_maxDownloadBytes = 0;
    bool m_confinedToOrigin = false;
    mutable QMutex m_progressMutex; // the receiver may be detached while the transfer runs
    QPointer<QObject> m_progressReceiver;
    ProgressFunction m_progress;
    std::function<void(int)> m_headersReceived;
    QVariantMap m_userInfo;

    std::atomic<bool> m_cancelled{false};
    bool m_finished = false;
    QString m_error;
    int m_status = 0;
    QUrl m_effectiveUrl;
    QByteArray m_responseData;
    QList<std::pair<QByteArray, QByteArray>> m_responseHeaders;
};

} // namespace pendra
