// The web-engine half of the sign-in window, built as a module the program loads on first use.

#include "shell/signindriver.h"

#include <QDesktopServices>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace pendra {
namespace {

// Routes navigations: inside the sign-in page they proceed, anything else (another page, a new
// window) goes to the default browser.
class RoutingPage : public QWebEnginePage {
public:
    RoutingPage(QWebEngineProfile* profile, SignInDriver::Callbacks* callbacks, bool isMain)
        : QWebEnginePage(profile)
        , m_callbacks(callbacks)
        , m_isMain(isMain) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (m_isMain || !isMainFrame)
            return true;
        if (m_callbacks->openExternally)
            m_callbacks->openExternally(url);
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override {
        // A fresh, invisible page whose first navigation is handed to the browser.
        auto* page = new RoutingPage(profile(), m_callbacks, false);
        page->setParent(this);
        return page;
    }

    void javaScriptAlert(const QUrl&, const QString& msg) override {
        if (m_isMain && m_callbacks->alert)
            m_callbacks->alert(msg);
    }

private:
    SignInDriver::Callbacks* m_callbacks;
    bool m_isMain;
};

class WebSignInDriver : public SignInDriver {
public:
    explicit WebSignInDriver(Callbacks callbacks)
        : m_callbacks(std::move(callbacks)) {
        // Off the record: nothing of a sign-in attempt stays on disk.
        m_profile = new QWebEngineProfile();
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->cookieStore()->setCookieFilter(
            [accept = m_callbacks.acceptCookies](const QWebEngineCookieStore::FilterRequest&) {
                return !accept || accept();
            });
        m_page = new RoutingPage(m_profile, &m_callbacks, true);
        // A stopped load (replaced by a newer one) reports nothing.
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_page,
                         [this](const QWebEngineLoadingInfo& info) {
                             if (!m_callbacks.loadFinished)
                                 return;
                             if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                                 m_callbacks.loadFinished(info.url(), true, QString());
                             else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                                 m_callbacks.loadFinished(info.url(), false, info.errorString());
                         });
    }

    ~WebSignInDriver() override {
        delete m_page; // the page must go before its profile
        delete m_profile;
    }

    void load(const QUrl& url) override { m_page->load(url); }
    QUrl url() const override { return m_page->url(); }
    void runScript(const QString& script) override { m_page->runJavaScript(script); }
    void bodyInnerHtml(std::function<void(const QString&)> done) override {
        m_page->runJavaScript(QStringLiteral("document.body ? document.body.innerHTML : ''"),
                              [done = std::move(done)](const QVariant& v) { done(v.toString()); });
    }

private:
    Callbacks m_callbacks;
    QWebEngineProfile* m_profile = nullptr;
    RoutingPage* m_page = nullptr;
};

} // namespace
} // namespace pendra

extern "C" Q_DECL_EXPORT pendra::SignInDriver*
pendra_create_signin_driver(pendra::SignInDriver::Callbacks* callbacks) {
    return new pendra::WebSignInDriver(*callbacks);
}
