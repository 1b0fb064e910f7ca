/*
 * Runs the development service for tests. It starts the executable with port 0 for both servers,
 * reads the chosen ports and the control secret from its standard output, and offers base URLs and
 * control calls authenticated with that secret. configureClient points the client's preferences at
 * it, and the process is stopped with SIGTERM, or killed after a timeout, on destruction.
 */
#include "devserviceprocess.h"

#include "base/preferences.h"
#include "base/servicehosts.h"
#include "net/asihttprequest.h"

#include <QJsonObject>
#include <csignal>

using namespace Qt::StringLiterals;

namespace pendra::test {

DevServiceProcess::DevServiceProcess(const QStringList& extraArgs) {
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Only standard output is read; the service's error output is discarded.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral(PENDRA_DEVSERVICE_PATH),
                    QStringList{u"--port"_s, u"0"_s, u"--file-port"_s, u"0"_s} + extraArgs);
    if (!m_process.waitForStarted(5000))
        return;
    QByteArray out;
    // Reading stops at the "ready" line or after 5 s without output; ports and secret not printed
    // by then are left as they were.
    while (!out.contains("ready\n") && m_process.waitForReadyRead(5000))
        out += m_process.readAllStandardOutput();
    for (const QByteArray& line : out.split('\n')) {
        // "api-port 41234" yields 41234, since mid(9) skips the 9-character prefix.
        if (line.startsWith("api-port "))
            m_apiPort = line.mid(9).toInt();
        else if (line.startsWith("file-port "))
            m_filePort = line.mid(10).toInt();
        else if (line.startsWith("control-secret "))
            m_controlSecret = QString::fromLatin1(line.mid(15).trimmed());
    }
}

DevServiceProcess::~DevServiceProcess() {
    terminate();
}

// Returns the exit code after a normal exit, or -1 after a crash or a forced kill. A process that
// already stopped reports its earlier exit code.
int DevServiceProcess::terminate() {
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitCode();
    ::kill(pid_t(m_process.processId()), SIGTERM);
    // SIGTERM allows a clean shutdown; only after 10 s without exit is the process killed.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString DevServiceProcess::apiBase() const {
    return u"http://127.0.0.1:%1"_s.arg(m_apiPort);
}
QString DevServiceProcess::fileBase() const {
    return u"http://127.0.0.1:%1"_s.arg(m_filePort);
}

namespace {
// A request to a control path: the secret, and the body (when given) as JSON.
QByteArray controlCall(const QUrl& url, const QString& secret, const QJsonObject* body,
                       int* status = nullptr) {
    ASIHTTPRequest r(url);
    r.setUseCookiePersistence(false);
    r.addRequestHeader(u"X-Control-Secret"_s, secret);
    // With a body the call is a JSON POST; without one it is a plain request whose response body
    // is returned.
    if (body) {
        r.setRequestMethod(u"POST"_s);
        r.addRequestHeader(u"Content-Type"_s, u"application/json"_s);
        r.setPostBody(QJsonDocument(*body).toJson(QJsonDocument::Compact));
    }
    r.startSynchronous();
    if (status)
        *status = r.responseStatusCode();
    return r.responseData();
}
} // namespace

int DevServiceProcess::control(const QString& path, const QJsonObject& body) {
    int status = 0;
    // Only the HTTP status is reported; the response body is discarded.
    controlCall(apiUrl(path), m_controlSecret, &body, &status);
    return status;
}

QJsonDocument DevServiceProcess::controlGet(const QString& path) {
    return QJsonDocument::fromJson(controlCall(apiUrl(path), m_controlSecret, nullptr));
}

std::pair<qint64, QString> DevServiceProcess::addAccount(const QString& login,
                                                         const QString& password,
                                                         const QString& nickname) {
    const QJsonObject body{{u"login"_s, login},
                           {u"password"_s, password},
                           {u"nickname"_s, nickname.isEmpty() ? login : nickname}};
    const QJsonObject o =
        QJsonDocument::fromJson(controlCall(apiUrl(u"/_control/account"_s), m_controlSecret, &body))
            .object();
    return {qint64(o.value(u"userId"_s).toDouble()), o.value(u"token"_s).toString()};
}

void DevServiceProcess::configureClient() const {
    Preferences& p = Preferences::standard();
    p.setObject(apiBase(), servicehosts::kApiHostKey);
    p.setObject(fileBase(), servicehosts::kFileHostKey);
    // The web host is pointed at the API server as well.
    p.setObject(apiBase(), servicehosts::kWebHostKey);
}

} // namespace pendra::test
