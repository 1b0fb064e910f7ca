/*
 * Runs one blocking HTTP or HTTPS request through libcurl and keeps its outcome on the request
 * object. startSynchronous builds the body, reuses the calling thread's easy handle and hands a
 * stack Transfer to libcurl's callbacks. These collect the final response's headers, inflate gzip
 * into memory or a save file, enforce cancellation and time limits, and keep credential-bearing
 * requests on their origin. Afterwards the flags they left choose the error, received cookies are
 * stored, and a download is committed or discarded.
 */
#include "asihttprequest.h"

#include "cookiestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <curl/curl.h>
#include <mutex>
#include <sys/utsname.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// A downloaded file holds the user's data: a folder made for it and the file itself are the
// user's alone, whatever the umask.
std::unique_ptr<QSaveFile> openDestination(const QString& path) {
    // The folder is created and narrowed to the owner only when it is missing; an existing folder
    // keeps its permissions.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    }
    // QSaveFile writes to a temporary file and the destination changes only on commit, so a failed
    // or cancelled transfer leaves an earlier file at the path as it was.
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        return nullptr;
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file;
}

// Replies kept in memory are bounded; a larger one (or a gzip bomb) fails the request.
constexpr qint64 kMaxReplyBytes = 32LL * 1024 * 1024;
// Downloads to a file may be larger, but not unbounded.
constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;
// Passed as CURLOPT_MAXAGE_CONN: a kept connection idle longer than this is not reused.
constexpr long kIdleConnectionSeconds = 60;

// Process-wide defaults, atomic so any thread may change them: a 10 s idle time-out, and a
// deadline of 120 s plus one second per 8 KiB moved (see allowedSeconds).
std::atomic<double> g_defaultTimeOut{10.0};
std::atomic<double> g_deadlineBaseSeconds{120.0};
std::atomic<double> g_deadlineBytesPerSecond{8.0 * 1024};

// Cookies received by any request that uses cookie persistence, shared by all of them; the mutex
// guards every read and the update after a reply.
QMutex g_sessionCookiesMutex;
QList<QNetworkCookie> g_sessionCookies;

// DNS answers and TLS sessions shared by every easy handle of the process. Connections are not
// shared: libcurl's shared connection cache has a known concurrency fault when handles of several
// threads use it at once (a rare crash was seen with parallel batch downloads). Each thread's own
// handle keeps its connections from one request to the next instead.
class CurlShare {
public:
    static CurlShare& instance() {
        static CurlShare share;
        return share;
    }
    CURLSH* handle() const { return m_share; }

private:
    // Runs once, as a function-local static; startSynchronous touches the instance before
    // curl_easy_init, so curl_global_init has run first.
    CurlShare() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // libcurl calls these around each use of shared data; every kind of data has its own mutex, so
    // a DNS lookup does not wait on a TLS session.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<CurlShare*>(self)->m_locks[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<CurlShare*>(self)->m_locks[index(data)].unlock();
    }
    // A lock kind beyond the array falls back to mutex 0 rather than indexing past the end.
    static size_t index(curl_lock_data data) { return size_t(data) < kLocks ? size_t(data) : 0; }
    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    CURLSH* m_share = nullptr;
    std::mutex m_locks[kLocks];
};

QString kernelVersion() {
    utsname u{};
    if (uname(&u) != 0)
        return u"0.0.0"_s;
    // "6.1.0-18-amd64" gives "6.1.0"; missing parts read 0.
    static const QRegularExpression numbers(u"^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"_s);
    const auto m = numbers.match(QString::fromLatin1(u.release));
    if (!m.hasMatch())
        return u"0.0.0"_s;
    auto part = [&](int i) { return m.captured(i).isEmpty() ? u"0"_s : m.captured(i); };
    return part(1) + u'.' + part(2) + u'.' + part(3);
}

// An empty domain matches any host; otherwise, after a leading dot is dropped, the host must equal
// the domain or end in "." plus it, so "example.com" matches "a.example.com" but not
// "badexample.com".
bool domainMatches(const QNetworkCookie& cookie, const QUrl& url) {
    QString domain = cookie.domain();
    if (domain.isEmpty())
        return true;
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    const QString host = url.host();
    return host.compare(domain, Qt::CaseInsensitive) == 0 ||
           host.endsWith(u'.' + domain, Qt::CaseInsensitive);
}

// Example: a=1, b=2, a=3 gives "b=2; a=3": a=3 and b=2 are taken from the end, a=1 is skipped, and
// prepending keeps the winners in their original order.
QByteArray cookieHeader(const QList<QNetworkCookie>& cookies) {
    QByteArray out;
    QList<QByteArray> seen;
    // Later lists win: iterate from the end and keep the first of each name.
    for (auto it = cookies.crbegin(); it != cookies.crend(); ++it) {
        if (seen.contains(it->name()))
            continue;
        seen.append(it->name());
        const QByteArray pair = it->toRawForm(QNetworkCookie::NameAndValueOnly);
        out = out.isEmpty() ? pair : pair + "; " + out;
    }
    return out;
}

} // namespace

// State of one curl transfer: headers of the last response, the body sink and gzip inflation.
struct ASIHTTPRequest::Transfer {
    ASIHTTPRequest* request;
    CURL* curl = nullptr;
    // Taken from isConfinedToOrigin; onPrereq checks it before the first request and every
    // redirect.
    bool confined = false;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Status of the latest response line; only a 2xx lets download bytes reach the file.
    int headerStatus = 0;
    // The headers callback fires once per transfer, for the final response only.
    bool headersReported = false;
    QByteArray body;
    std::unique_ptr<QSaveFile> file;
    // Set by the first body byte, which is when Content-Encoding is read from the final response's
    // headers.
    bool bodyStarted = false;
    bool gzip = false;
    bool gzipEnded = false;
    z_stream zs{};
    bool zsInit = false;
    // Counted after gzip inflation, so the size limit bounds the decoded reply.
    qint64 bodyBytes = 0;
    QString writeError;
    bool timedOut = false;
    // idle restarts whenever bytes move; total runs from the start of the transfer.
    QElapsedTimer idle;
    QElapsedTimer total;
    ASIHTTPRequest::DeadlineRule rule{};
    double deadlineSeconds = 0; // the deadline that passed, when one did
    // -1, so the first progress call counts both as movement and as news to report.
    curl_off_t lastMoved = -1;
    curl_off_t lastReported = -1;

    ~Transfer() {
        // inflateEnd only after inflateInit2 succeeded.
        if (zsInit)
            inflateEnd(&zs);
    }

    // First header with that name, compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }

    bool sink(const char* data, size_t len) {
        const qint64 limit = request->m_downloadPath.isEmpty() ? request->maxReplyBytes()
                                                               : request->maxDownloadBytes();
        // Checked before counting, so a chunk that would cross the limit is refused whole; false
        // makes onWrite report a short write and libcurl abort.
        if (bodyBytes + qint64(len) > limit) {
            writeError = u"reply larger than %1 bytes"_s.arg(limit);
            return false;
        }
        bodyBytes += qint64(len);
        if (!request->m_downloadPath.isEmpty()) {
            if (headerStatus / 100 != 2)
                return true; // an error page is not the file
            // Opened on the first byte of a 2xx body; an empty 2xx reply gets its file in
            // startSynchronous instead.
            if (!file) {
                file = openDestination(request->m_downloadPath);
                if (!file) {
                    writeError = u"cannot write %1"_s.arg(request->m_downloadPath);
                    return false;
                }
            }
            if (file->write(data, qint64(len)) != qint64(len)) {
                writeError = u"cannot write %1"_s.arg(request->m_downloadPath);
                return false;
            }
            return true;
        }
        body.append(data, qsizetype(len));
        return true;
    }

    bool write(const char* data, size_t len) {
        if (!bodyStarted) {
            bodyStarted = true;
            const QByteArray enc = header("content-encoding").trimmed().toLower();
            gzip = enc == "gzip" || enc == "x-gzip";
            if (gzip) {
                // 16 + MAX_WBITS tells zlib to expect and check a gzip header and trailer.
                if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
                    writeError = u"cannot start gzip inflation"_s;
                    return false;
                }
                zsInit = true;
            }
        }
        if (!gzip)
            return sink(data, len);
        if (gzipEnded)
            return len == 0; // bytes after the gzip stream are garbage
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs.avail_in = uInt(len);
        char out[16384];
        // Each round inflates into the 16 KiB buffer and sinks what came out, until the chunk is
        // used up or the stream ends.
        while (zs.avail_in > 0 && !gzipEnded) {
            zs.next_out = reinterpret_cast<Bytef*>(out);
            zs.avail_out = sizeof out;
            const int rc = inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR means only that no progress was possible, so it is not fatal.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                writeError = u"corrupt gzip reply"_s;
                return false;
            }
            const size_t produced = sizeof out - zs.avail_out;
            if (produced > 0 && !sink(out, produced))
                return false;
            // No output and no progress: the rest must wait for the next chunk from libcurl.
            if (rc == Z_STREAM_END)
                gzipEnded = true;
            else if (rc == Z_BUF_ERROR && produced == 0)
                break;
        }
        return true;
    }

    // How long the request may take in all, given what has moved so far; 0 when unbounded.
    double allowedSeconds(curl_off_t dlnow, curl_off_t ulnow) const {
        // A non-negative total time-out is used as is; since the caller checks for more than 0, a
        // total of 0 leaves the request unbounded.
        if (request->m_totalTimeOutSeconds >= 0)
            return request->m_totalTimeOutSeconds;
        if (rule.baseSeconds <= 0)
            return 0;
        // Example with the default rule: a 1 MiB expected reply and no body gives 120 + 1048576 /
        // 8192 = 248 s; bytes beyond the expectation widen it as they arrive.
        const qint64 reply = qMax(request->m_expectedContentLength, qint64(dlnow));
        const qint64 sent = qMax(qint64(request->m_postBody.size()), qint64(ulnow));
        return rule.baseSeconds + double(reply + sent) / qMax(1.0, rule.minimumBytesPerSecond);
    }

    static size_t onHeader(char* buffer, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const QByteArray line = QByteArray(buffer, qsizetype(size * n)).trimmed();
        if (line.startsWith("HTTP/")) {
            t->headers.clear(); // a new response (after a redirect or 100 Continue)
            // "HTTP/1.1 404 Not Found" gives 404; clearing first keeps only the last response's
            // headers.
            t->headerStatus = line.split(' ').value(1).toInt();
        } else if (line.isEmpty()) {
            // The end of one response's headers; an interim one or a followed redirect is not
            // the reply yet.
            ASIHTTPRequest* r = t->request;
            const int kind = t->headerStatus / 100;
            // 1xx replies, and 3xx replies that libcurl will follow because redirects are on and
            // Location is set, are passed over; a 3xx without Location, or with redirects off, is
            // the reply.
            const bool interim =
                kind == 1 || (kind == 3 && r->m_shouldRedirect && !t->header("location").isEmpty());
            if (!interim && !t->headersReported && r->m_headersReceived) {
                t->headersReported = true;
                r->m_headersReceived(t->headerStatus);
            }
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            t->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // Answering the full length tells libcurl every byte was taken; any other value would
        // abort the transfer.
        return size * n;
    }

    // Runs before each request of the transfer goes out, the first and every redirect: a
    // confined transfer refuses any target (as libcurl resolved it) off its own origin.
    static int onPrereq(void* self, char*, char*, int, int) {
        auto* t = static_cast<Transfer*>(self);
        if (!t->confined)
            return CURL_PREREQFUNC_OK;
        char* target = nullptr;
        curl_easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &target);
        // A missing effective URL gives an empty QUrl, which isSameOrigin rejects, so that hop is
        // refused.
        const QUrl url = target ? QUrl::fromEncoded(QByteArray(target)) : QUrl();
        if (isSameOrigin(url, t->request->m_url))
            return CURL_PREREQFUNC_OK;
        // The message names only scheme, host and port; user info, path and query stay out of it.
        t->writeError = u"refused to take the request to another host: %1"_s.arg(
            url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                         QUrl::RemoveFragment)
                .toDisplayString());
        return CURL_PREREQFUNC_ABORT;
    }

    static size_t onWrite(char* data, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        // Answering 0 instead of the length makes libcurl stop with a write error; writeError,
        // when set, gives the reason.
        return t->write(data, size * n) ? size * n : 0;
    }

    static int onProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                          curl_off_t ulnow) {
        auto* t = static_cast<Transfer*>(self);
        ASIHTTPRequest* r = t->request;
        // A non-zero return aborts the transfer; the checks run in order cancel, deadline, idle,
        // and each leaves a flag for startSynchronous to report.
        if (r->m_cancelled.load())
            return 1;
        if (const double allowed = t->allowedSeconds(dlnow, ulnow);
            allowed > 0 && t->total.elapsed() > qint64(allowed * 1000)) {
            t->deadlineSeconds = allowed;
            return 1;
        }
        const curl_off_t moved = dlnow + ulnow;
        // Any change in bytes moved restarts the idle clock; an m_timeOutSeconds of 0 or less
        // never times out here.
        if (moved != t->lastMoved) {
            t->lastMoved = moved;
            t->idle.restart();
        } else if (r->m_timeOutSeconds > 0 &&
                   t->idle.elapsed() > qint64(r->m_timeOutSeconds * 1000)) {
            t->timedOut = true;
            return 1;
        }
        // Reported only when the downloaded count changed, not on every callback.
        if (dlnow != t->lastReported) {
            t->lastReported = dlnow;
            QMutexLocker lock(&r->m_progressMutex);
            // The function is copied into the queued call, which runs on the receiver's thread;
            // the mutex keeps setDownloadProgressDelegate from swapping receiver or function
            // mid-read.
            if (r->m_progress && r->m_progressReceiver)
                QMetaObject::invokeMethod(
                    r->m_progressReceiver.data(),
                    [fn = r->m_progress, dlnow, dltotal] { fn(qint64(dlnow), qint64(dltotal)); },
                    Qt::QueuedConnection);
        }
        return 0;
    }
};

// The idle time-out is copied from the default now, so a later change of the default leaves
// existing requests alone.
ASIHTTPRequest::ASIHTTPRequest(const QUrl& url)
    : m_url(url)
    , m_timeOutSeconds(g_defaultTimeOut.load()) {}

ASIHTTPRequest::~ASIHTTPRequest() = default;

double ASIHTTPRequest::defaultTimeOutSeconds() {
    return g_defaultTimeOut.load();
}

void ASIHTTPRequest::setDefaultTimeOutSeconds(double seconds) {
    g_defaultTimeOut.store(seconds);
}

qint64 ASIHTTPRequest::maxReplyBytes() const {
    // 0 or less means the built-in 32 MiB.
    return m_maxReplyBytes > 0 ? m_maxReplyBytes : kMaxReplyBytes;
}

qint64 ASIHTTPRequest::maxDownloadBytes() const {
    // 0 or less means the built-in 1 GiB.
    return m_maxDownloadBytes > 0 ? m_maxDownloadBytes : kMaxDownloadBytes;
}

bool ASIHTTPRequest::isConfinedToOrigin() const {
    // A request carrying an Authorization or Cookie header, or extra cookies, is confined even
    // when confinement was not asked for.
    return m_confinedToOrigin || hasRequestHeader(u"Authorization"_s) ||
           hasRequestHeader(u"Cookie"_s) || !m_requestCookies.isEmpty();
}

ASIHTTPRequest::DeadlineRule ASIHTTPRequest::defaultDeadlineRule() {
    return {g_deadlineBaseSeconds.load(), g_deadlineBytesPerSecond.load()};
}

void ASIHTTPRequest::setDefaultDeadlineRule(DeadlineRule rule) {
    g_deadlineBaseSeconds.store(rule.baseSeconds);
    g_deadlineBytesPerSecond.store(rule.minimumBytesPerSecond);
}

bool ASIHTTPRequest::isSupportedUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // Needs a host as well as the scheme, so "http:/path" and "file:" URLs are refused before
    // libcurl sees them.
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s);
}

bool ASIHTTPRequest::isSameOrigin(const QUrl& a, const QUrl& b) {
    if (!isSupportedUrl(a) || !isSupportedUrl(b))
        return false;
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == u"https"_s ? 443 : 80;
    // Hosts compared in their ASCII (punycode) form, as they go on the wire.
    return scheme == b.scheme().toLower() &&
           a.host(QUrl::FullyEncoded).compare(b.host(QUrl::FullyEncoded), Qt::CaseInsensitive) ==
               0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

QString ASIHTTPRequest::defaultUserAgentString() {
    // Built once per process, so later changes to the application's name or version do not show;
    // with none set it reads Pendra and the build's version, followed by "(X11; Linux <kernel>;
    // <locale>)".
    static const QString agent = [] {
        QString name = QCoreApplication::applicationName();
        if (name.isEmpty())
            name = u"Pendra"_s;
        QString version = QCoreApplication::applicationVersion();
        if (version.isEmpty())
            version = QStringLiteral(PENDRA_VERSION);
        return u"%1 %2 (%3; %4 %5; %6)"_s.arg(name, version, u"X11"_s, u"Linux"_s, kernelVersion(),
                                              QLocale::system().name());
    }();
    return agent;
}

QList<QNetworkCookie> ASIHTTPRequest::sessionCookies() {
    // A copy under the lock, so callers may iterate it while other threads store cookies.
    QMutexLocker lock(&g_sessionCookiesMutex);
    return g_sessionCookies;
}

void ASIHTTPRequest::setSessionCookies(const QList<QNetworkCookie>& cookies) {
    QMutexLocker lock(&g_sessionCookiesMutex);
    g_sessionCookies = cookies;
}

void ASIHTTPRequest::setExpectedContentLength(qint64 bytes) {
    // Clamped to 0 through 1 GiB; it only widens the deadline in allowedSeconds and never raises a
    // size limit.
    m_expectedContentLength = qBound<qint64>(0, bytes, kMaxDownloadBytes);
}

void ASIHTTPRequest::addRequestHeader(const QString& name, const QString& value) {
    // Duplicates are allowed: each call adds another header line.
    m_headers.append({name, value});
}

bool ASIHTTPRequest::hasRequestHeader(const QString& name) const {
    for (const auto& [k, v] : m_headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void ASIHTTPRequest::setRequestHeader(const QString& name, const QString& value) {
    // Replaces the first header whose name matches without case, or adds one.
    for (auto& [k, v] : m_headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    m_headers.append({name, value});
}

void ASIHTTPRequest::setDownloadProgressDelegate(QObject* receiver, ProgressFunction progress) {
    // Guarded because onProgress reads both fields on the transfer's thread.
    QMutexLocker lock(&m_progressMutex);
    m_progressReceiver = receiver;
    m_progress = std::move(progress);
}

void ASIHTTPRequest::cancel() {
    // Only sets the flag: a running transfer stops at its next progress callback, and one not yet
    // started fails at once.
    m_cancelled.store(true);
}

void ASIHTTPRequest::fail(const QString& message) {
    // Any failure leaves status 0 and no body, so callers never read partial data.
    m_error = message.isEmpty() ? u"request failed"_s : message;
    m_status = 0;
    m_responseData.clear();
    m_finished = true;
}

namespace {
QString charsetOf(const QString& contentType) {
    // Example: "text/html; charset=\"UTF-8\"" gives UTF-8; no charset gives an empty string.
    static const QRegularExpression charsetRx(u"charset\\s*=\\s*\"?([^;\"\\s]+)"_s,
                                              QRegularExpression::CaseInsensitiveOption);
    const auto m = charsetRx.match(contentType);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

QByteArray ASIHTTPRequest::responseUtf8() const {
    const QString charset = charsetOf(responseHeader(u"Content-Type"_s)).toLower();
    // A UTF-8 reply is returned as is, or empty when its bytes are not valid UTF-8; other charsets
    // are decoded and re-encoded.
    if (charset == u"utf-8"_s || charset == u"utf8"_s)
        return m_responseData.isValidUtf8() ? m_responseData : QByteArray();
    const QString text = responseString();
    return text.isNull() ? QByteArray() : text.toUtf8();
}

QString ASIHTTPRequest::responseString() const {
    // Empty data gives a null string, which responseUtf8 turns into an empty array.
    if (m_responseData.isEmpty())
        return {};
    const QString charset = charsetOf(responseHeader(u"Content-Type"_s));
    // Latin-1 when the reply names no charset or one Qt cannot decode; a decoding error yields a
    // null string.
    QStringDecoder decoder(QStringDecoder::Latin1);
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.toLatin1().constData());
        if (named.isValid())
            decoder = std::move(named);
    }
    QString text = decoder.decode(m_responseData);
    if (decoder.hasError())
        return {};
    return text;
}

QString ASIHTTPRequest::responseHeader(const QString& name) const {
    // The first match wins when a header repeats.
    const QByteArray key = name.toLatin1();
    for (const auto& [k, v] : m_responseHeaders)
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(v);
    return {};
}

void ASIHTTPRequest::startSynchronous() {
    // Clears every result of an earlier run, so the object may be started again.
    m_finished = false;
    m_error.clear();
    m_status = 0;
    m_responseData.clear();
    m_responseHeaders.clear();
    if (m_cancelled.load()) {
        fail(u"request cancelled"_s);
        return;
    }
    if (!isSupportedUrl(m_url)) {
        fail(u"not an http or https URL: %1"_s.arg(m_url.toDisplayString()));
        return;
    }
    // The subclass hook: ASIFormDataRequest sets its body and Content-Type here, after the checks
    // and before the options below read m_postBody.
    buildRequestBody();

    // One easy handle per thread, reset between requests: cheaper than a new one each time.
    thread_local std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> cached(nullptr,
                                                                            &curl_easy_cleanup);
    // Touched first so curl_global_init has run before curl_easy_init.
    CurlShare::instance();
    if (!cached)
        cached.reset(curl_easy_init());
    else
        curl_easy_reset(cached.get());
    CURL* curl = cached.get();
    if (!curl) {
        fail(u"cannot create an HTTP handle"_s);
        return;
    }
    // Lives on this frame; every callback gets its address, and all of them finish within
    // curl_easy_perform.
    Transfer t;
    t.request = this;
    t.curl = curl;
    t.confined = isConfinedToOrigin();
    t.rule = defaultDeadlineRule();
    t.idle.start();
    t.total.start();

    const QByteArray url = m_url.toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Limits the first request and every redirect to HTTP and HTTPS.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SHARE, CurlShare::instance().handle());
    // Keeps libcurl from using signals, which is needed when it runs on threads other than the
    // main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, m_shouldRedirect ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The idle time-out also bounds connection setup.
    if (m_timeOutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeOutSeconds * 1000));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &Transfer::onPrereq);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);

    const QByteArray method = m_method.toUpper().toLatin1();
    // Examples: "get" becomes GET; "PUT" with a body goes as a custom request with that body;
    // "DELETE" with an empty body sends none.
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (method == "POST")
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
        // libcurl does not copy CURLOPT_POSTFIELDS, so m_postBody must stay unchanged until
        // curl_easy_perform returns.
        if (method == "POST" || !m_postBody.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_postBody.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_postBody.constData());
        }
    }

    QList<QByteArray> headerLines;
    for (const auto& [k, v] : m_headers)
        headerLines.append(k.toLatin1() + ": " + v.toUtf8());
    // The defaults are added only when the caller set no header of that name.
    if (!hasRequestHeader(u"User-Agent"_s))
        headerLines.append("User-Agent: " + defaultUserAgentString().toUtf8());
    if (!hasRequestHeader(u"Accept-Encoding"_s))
        headerLines.append("Accept-Encoding: gzip");
    headerLines.append("Expect:"); // no 100-continue round trip for larger bodies
    // Store cookies first, then session cookies for this host, then the request's own;
    // cookieHeader lets later ones win, so the request's cookies override the rest.
    QList<QNetworkCookie> cookies;
    if (m_useCookiePersistence) {
        cookies += CookieStore::shared().cookiesForUrl(m_url);
        for (const QNetworkCookie& c : sessionCookies())
            if (domainMatches(c, m_url))
                cookies.append(c);
    }
    cookies += m_requestCookies;
    // A caller's own Cookie header is sent as is, and none of these cookies are added.
    if (!cookies.isEmpty() && !hasRequestHeader(u"Cookie"_s))
        headerLines.append("Cookie: " + cookieHeader(cookies));
    // The list is freed only after curl_easy_perform, because libcurl reads it during the
    // transfer.
    curl_slist* list = nullptr;
    for (const QByteArray& line : headerLines)
        list = curl_slist_append(list, line.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    // Falls back to the request URL when libcurl has no effective one.
    const QUrl replyUrl = effective ? QUrl::fromEncoded(QByteArray(effective)) : m_url;
    curl_slist_free_all(list);

    // Set before any failure, so the headers of a failed reply can still be read.
    m_responseHeaders = t.headers;
    m_effectiveUrl = replyUrl;
    QString error;
    // Precedence: cancel, deadline, idle time-out, write error, libcurl error, then a gzip stream
    // that never ended; the callback flags come first because an aborted transfer only shows up as
    // a generic libcurl error.
    if (m_cancelled.load())
        error = u"request cancelled"_s;
    else if (t.deadlineSeconds > 0)
        error = u"the request timed out: no complete reply within %1 s"_s.arg(
            QString::number(t.deadlineSeconds, 'f', 1));
    else if (t.timedOut || rc == CURLE_OPERATION_TIMEDOUT)
        error = u"the request timed out"_s;
    else if (!t.writeError.isEmpty())
        error = t.writeError;
    else if (rc != CURLE_OK)
        error = QString::fromUtf8(curl_easy_strerror(rc));
    else if (t.gzip && !t.gzipEnded && t.bodyStarted)
        error = u"truncated gzip reply"_s;
    if (!error.isEmpty()) {
        // Discards the partial download without touching the destination.
        if (t.file)
            t.file->cancelWriting();
        fail(error);
        return;
    }

    // Only the final response's headers remain in t.headers, so only its Set-Cookie lines are
    // stored.
    if (m_useCookiePersistence) {
        QList<QNetworkCookie> received;
        for (const auto& [k, v] : t.headers)
            if (k.compare("set-cookie", Qt::CaseInsensitive) == 0)
                received += QNetworkCookie::parseCookies(v);
        if (!received.isEmpty()) {
            CookieStore::shared().setCookiesFromUrl(received, replyUrl);
            QMutexLocker lock(&g_sessionCookiesMutex);
            for (QNetworkCookie c : received) {
                // Normalized against the reply URL, then any session cookie with the same name,
                // domain and path is replaced.
                c.normalize(replyUrl);
                g_sessionCookies.removeIf(
                    [&](const QNetworkCookie& o) { return o.hasSameIdentifier(c); });
                g_sessionCookies.append(c);
            }
        }
    }

    m_status = int(status);
    if (!m_downloadPath.isEmpty()) {
        // Only a 2xx reply commits the file.
        const bool ok = m_status >= 200 && m_status < 300;
        if (ok && !t.file) // an empty reply still yields the (empty) file
            t.file = openDestination(m_downloadPath);
        if (ok && (!t.file || !t.file->commit())) {
            fail(u"cannot write %1"_s.arg(m_downloadPath));
            return;
        }
        // A non-2xx download is no failure: the request finishes with its status, no file is
        // written and the response data stays empty.
        if (!ok && t.file)
            t.file->cancelWriting();
    } else {
        // Kept whatever the status, so an error page can be read.
        m_responseData = std::move(t.body);
    }
    m_finished = true;
}

} // namespace pendra
