/*
 * Drives the hidden sign-in page in a separate pendra-signin process. Commands go out as one
 * compact JSON object per line on its standard input, and events come back the same way on its
 * standard output. Output is buffered until a full line arrives, then dispatched by its "ev" field
 * to the matching callback. Each request for the body HTML carries a numbered id, kept in a table
 * until the answer with that id arrives. If the process ends, pending requests are dropped and the
 * last load is reported as failed; create starts the process and answers null when it cannot.
 */
#include "signindriver.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace pendra {

namespace {

// Talks to pendra-signin over its standard input and output, one JSON object per line.
class ProcessSignInDriver : public SignInDriver {
public:
    explicit ProcessSignInDriver(Callbacks callbacks)
        : m_callbacks(std::move(callbacks)) {}

    ~ProcessSignInDriver() override {
        // Disconnected first so that the finished signal raised while waiting below does not call
        // stopped and reach the callbacks during destruction.
        QObject::disconnect(&m_process, nullptr, nullptr, nullptr);
        m_process.closeWriteChannel(); // the page process quits when its input ends
        // Waits up to 3 seconds for a clean exit, then kills the process and waits up to 1 more
        // second.
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    bool start(QString* error) {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/pendra-signin");
        // The page program must sit beside the program's own executable.
        if (!QFileInfo(path).isExecutable()) {
            *error = path + QStringLiteral(" is missing");
            return false;
        }
        // The child's error output goes straight to the program's, which leaves standard output
        // for events only.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { readEvents(); });
        QObject::connect(&m_process, &QProcess::finished, &m_process, [this] { stopped(); });
        m_process.start(path, {});
        if (!m_process.waitForStarted(10000)) {
            *error = m_process.errorString();
            return false;
        }
        return true;
    }

    void load(const QUrl& url) override {
        // Without a cookie callback, cookies are accepted; the setting is sent before every load
        // so each load follows the policy at that moment.
        const bool accept = !m_callbacks.acceptCookies || m_callbacks.acceptCookies();
        send({{QStringLiteral("cmd"), QStringLiteral("cookies")},
              {QStringLiteral("accept"), accept}});
        // Remembered so that a process ending mid-load can be reported against this URL.
        m_lastUrl = url;
        send({{QStringLiteral("cmd"), QStringLiteral("load")},
              {QStringLiteral("url"), url.toString()}});
    }

    void runScript(const QString& script) override {
        send({{QStringLiteral("cmd"), QStringLiteral("run")}, {QStringLiteral("script"), script}});
    }

    void bodyInnerHtml(std::function<void(const QString&)> done) override {
        // Ids start at 1 and each request gets a new one, so an answer finds only its own
        // callback.
        const int id = ++m_nextId;
        m_bodyRequests.insert(id, std::move(done));
        send({{QStringLiteral("cmd"), QStringLiteral("body")}, {QStringLiteral("id"), id}});
    }

private:
    void send(const QJsonObject& cmd) {
        m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
    }

    void readEvents() {
        m_pending += m_process.readAllStandardOutput();
        qsizetype nl;
        // Each complete line is parsed and removed, and a partial trailing line stays buffered for
        // the next read; a chunk ending in half an event dispatches every whole event before it
        // and keeps the half.
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            // A line that is not a JSON object yields an empty object, whose empty event name
            // matches no branch and is ignored.
            const QJsonObject ev = QJsonDocument::fromJson(m_pending.left(nl)).object();
            m_pending.remove(0, nl + 1);
            dispatch(ev);
        }
    }

    void dispatch(const QJsonObject& ev) {
        const QString name = ev.value(QStringLiteral("ev")).toString();
        if (name == QStringLiteral("loaded") && m_callbacks.loadFinished) {
            m_callbacks.loadFinished(QUrl(ev.value(QStringLiteral("url")).toString()),
                                     ev.value(QStringLiteral("ok")).toBool(),
                                     ev.value(QStringLiteral("error")).toString());
        } else if (name == QStringLiteral("alert") && m_callbacks.alert) {
            m_callbacks.alert(ev.value(QStringLiteral("message")).toString());
        } else if (name == QStringLiteral("open") && m_callbacks.openExternally) {
            m_callbacks.openExternally(QUrl(ev.value(QStringLiteral("url")).toString()));
        } else if (name == QStringLiteral("body")) {
            // take removes the entry, so a repeated or unknown id gets an empty function and
            // nothing runs.
            auto done = m_bodyRequests.take(ev.value(QStringLiteral("id")).toInt());
            if (done)
                done(ev.value(QStringLiteral("html")).toString());
        }
    }

    // The page process ended under us: whatever was loading has failed.
    void stopped() {
        // Callbacks still waiting for body HTML never run once the process is gone.
        m_bodyRequests.clear();
        // The empty error makes the window show its generic network error if an attempt is
        // running.
        if (m_callbacks.loadFinished)
            m_callbacks.loadFinished(m_lastUrl, false, QString());
    }

    Callbacks m_callbacks;
    QProcess m_process;
    QByteArray m_pending;
    QUrl m_lastUrl;
    int m_nextId = 0;
    QHash<int, std::function<void(const QString&)>> m_bodyRequests;
};

} // namespace

std::unique_ptr<SignInDriver> SignInDriver::create(Callbacks callbacks, QString* error) {
    auto driver = std::make_unique<ProcessSignInDriver>(std::move(callbacks));
    QString why;
    // On failure the half-built driver is discarded, and the reason is copied out only when a
    // place for it was given.
    if (!driver->start(&why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    return driver;
}

} // namespace pendra
