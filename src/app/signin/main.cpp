// pendra-signin: the hidden web page of the sign-in window, in a process of its own so that the
// program never loads the web engine (and the OpenGL set-up it needs) just to start.
//
// It reads one JSON command per line on stdin and answers with one JSON event per line on stdout:
//   {"cmd":"load","url":U}  {"cmd":"run","script":S}  {"cmd":"body","id":N}
//   {"cmd":"cookies","accept":B}
//   {"ev":"loaded","url":U,"ok":B,"error":E}  {"ev":"alert","message":M}  {"ev":"open","url":U}
//   {"ev":"body","id":N,"html":H}
// It quits when stdin closes.

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

void emitEvent(const QJsonObject& event) {
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// Navigations inside the sign-in page proceed; anything else (another page, a new window) goes
// to the default browser through the program.
class RoutingPage : public QWebEnginePage {
public:
    RoutingPage(QWebEngineProfile* profile, bool isMain)
        : QWebEnginePage(profile)
        , m_isMain(isMain) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (m_isMain || !isMainFrame)
            return true;
        emitEvent({{QStringLiteral("ev"), QStringLiteral("open")},
                   {QStringLiteral("url"), url.toString()}});
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override {
        // A fresh, invisible page whose navigations are routed by the same rule.
        auto* page = new RoutingPage(profile(), false);
        page->setParent(this);
        return page;
    }

    void javaScriptAlert(const QUrl&, const QString& msg) override {
        if (m_isMain)
            emitEvent({{QStringLiteral("ev"), QStringLiteral("alert")},
                       {QStringLiteral("message"), msg}});
    }

private:
    bool m_isMain;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);

    static std::atomic_bool acceptCookies{true};
    // Off the record: nothing of a sign-in attempt stays on disk.
    auto* profile = new QWebEngineProfile(&app);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->cookieStore()->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest&) { return acceptCookies.load(); });
    auto* page = new RoutingPage(profile, true);

    // A stopped load (replaced by a newer one) reports nothing.
    QObject::connect(
        page, &QWebEnginePage::loadingChanged, page, [](const QWebEngineLoadingInfo& info) {
            const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
            if (!ok && info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
                return;
            emitEvent({{QStringLiteral("ev"), QStringLiteral("loaded")},
                       {QStringLiteral("url"), info.url().toString()},
                       {QStringLiteral("ok"), ok},
                       {QStringLiteral("error"), ok ? QString() : info.errorString()}});
        });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[65536];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            delete page; // the page must go before its profile
            page = nullptr;
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QJsonObject cmd = QJsonDocument::fromJson(pending.left(nl)).object();
            pending.remove(0, nl + 1);
            const QString name = cmd.value(QStringLiteral("cmd")).toString();
            if (name == QStringLiteral("load")) {
                page->load(QUrl(cmd.value(QStringLiteral("url")).toString()));
            } else if (name == QStringLiteral("run")) {
                page->runJavaScript(cmd.value(QStringLiteral("script")).toString());
            } else if (name == QStringLiteral("cookies")) {
                acceptCookies.store(cmd.value(QStringLiteral("accept")).toBool());
            } else if (name == QStringLiteral("body")) {
                const int id = cmd.value(QStringLiteral("id")).toInt();
                page->runJavaScript(QStringLiteral("document.body ? document.body.innerHTML : ''"),
                                    [id](const QVariant& v) {
                                        emitEvent({{QStringLiteral("ev"), QStringLiteral("body")},
                                                   {QStringLiteral("id"), id},
                                                   {QStringLiteral("html"), v.toString()}});
                                    });
            }
        }
    });
    const int rc = app.exec();
    delete page;
    return rc;
}
