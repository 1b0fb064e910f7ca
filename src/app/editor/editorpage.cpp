#include "editorpage.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

Q_LOGGING_CATEGORY(lcEditorPage, "pendra.editor.page")

namespace pendra {

namespace {

// Receives the first navigation of a page the editor's page asked to open in a new window,
// hands it over, and goes.
class NewWindowCatcher : public QWebEnginePage {
public:
    NewWindowCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> follow)
        : QWebEnginePage(profile)
        , m_follow(std::move(follow)) {
        // Never shown and never kept: gone on the next turn of the event loop.
        QTimer::singleShot(0, this, &QObject::deleteLater);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (m_follow) {
            m_follow(url);
            m_follow = nullptr;
        }
        return false;
    }

private:
    std::function<void(const QUrl&)> m_follow;
};

// Answers nothing for "pendra:" addresses: links to notes are followed by the editor, never
// loaded.
class NoteLinkSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

} // namespace

EditorPage::EditorPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    if (!profile->urlSchemeHandler("pendra"))
        profile->installUrlSchemeHandler("pendra", new NoteLinkSchemeHandler(profile));
}

void EditorPage::registerSchemes() {
    QWebEngineUrlScheme scheme("pendra");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool EditorPage::isOwnPage(const QUrl& url) {
    QUrl bare = url;
    bare.setFragment(QString());
    bare.setQuery(QString());
    const QString text = bare.toString();
    return text == kPageUrl || text == kWindowPageUrl || text == kTablePageUrl;
}

QString EditorPage::noteLinkId(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("pendra"), Qt::CaseInsensitive) != 0)
        return {};
    // Split before decoding, so an id with an encoded "/" stays whole.
    const QStringList parts = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : QUrl::fromPercentEncoding(parts.last().toUtf8());
}

bool EditorPage::isExternalUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

void EditorPage::followLink(const QUrl& url) {
    const QString rid = noteLinkId(url);
    if (!rid.isEmpty())
        emit noteLinkClicked(rid);
    else if (isExternalUrl(url))
        emit externalLinkClicked(url);
    else
        qCInfo(lcEditorPage) << "link not followed:" << url.scheme();
}

bool EditorPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    qCDebug(lcEditorPage) << "navigation" << url << type << isMainFrame;
    // A note link opens its note however it was followed (note script never runs, so only the
    // user gets here); other links leave only when clicked.
    if (type == NavigationTypeLinkClicked || !noteLinkId(url).isEmpty()) {
        followLink(url);
        return false;
    }
    if (url == QUrl(QStringLiteral("about:blank")))
        return true;
    // Our own pages load, in the main frame or as the table dialog's frame; nothing else does.
    if (isOwnPage(url) && (isMainFrame || url.toString().startsWith(kTablePageUrl)))
        return true;
    qCInfo(lcEditorPage) << "navigation refused:" << url.scheme() << type;
    return false;
}

QWebEnginePage* EditorPage::createWindow(WebWindowType) {
    return new NewWindowCatcher(profile(), [this](const QUrl& url) { followLink(url); });
}

void EditorPage::javaScriptAlert(const QUrl&, const QString&) {}

bool EditorPage::javaScriptConfirm(const QUrl&, const QString&) {
    return false;
}

bool EditorPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    return false;
}

void EditorPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                          const QString& message, int lineNumber,
                                          const QString& sourceID) {
    if (level == ErrorMessageLevel)
        qCWarning(lcEditorPage).noquote() << sourceID << lineNumber << message;
}

} // namespace pendra
