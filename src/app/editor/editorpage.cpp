#include "editorpage.h"

#include "common/noteeditor.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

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

} // namespace

EditorPage::EditorPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

bool EditorPage::clickLink(const QPoint& at, Qt::KeyboardModifiers modifiers, bool editable) {
    // In the editing area a click places the caret; Ctrl-click follows the link. Where nothing
    // is editable (a note in the trash) a click follows it.
    if (editable && !(modifiers & Qt::ControlModifier))
        return false;
    const QString script =
        QStringLiteral("(function (x, y) { var e = document.elementFromPoint(x, y);"
                       " var a = e && e.closest ? e.closest('a[href]') : null;"
                       " return a ? a.href : ''; })(%1, %2)")
            .arg(at.x())
            .arg(at.y());
    QPointer<EditorPage> self(this);
    runJavaScript(script, [self](const QVariant& href) {
        const QUrl url(href.toString());
        if (self && !url.isEmpty())
            QTimer::singleShot(0, self, [self, url] { self->followLink(url); });
    });
    return true;
}

bool EditorPage::isOwnPage(const QUrl& url) {
    QUrl bare = url;
    bare.setFragment(QString());
    bare.setQuery(QString());
    const QString text = bare.toString();
    return text == kPageUrl || text == kWindowPageUrl || text == kTablePageUrl;
}

QString EditorPage::noteLinkId(const QUrl& url) {
    return NoteEditor::noteLinkId(url);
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
    if (type == NavigationTypeLinkClicked) {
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
