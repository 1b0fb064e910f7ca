#pragma once

#include <QWebEnginePage>

namespace pendra {

// The editor's web page with its navigation policy: only our own bundled pages load; a click on a
// "pendra:" note link asks for that note; web and mail links go to the system opener; everything
// else, new windows and script dialogs included, is refused.
class EditorPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit EditorPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    static inline const QString kPageUrl = QStringLiteral("qrc:/editor/editer.html");
    static inline const QString kWindowPageUrl = QStringLiteral("qrc:/editor/editer_window.html");
    static inline const QString kTablePageUrl = QStringLiteral("qrc:/editor/advtable.html");

    // Our bundled pages, exactly (a file elsewhere with the same name is not one of them).
    static bool isOwnPage(const QUrl& url);
    // The note id a "pendra:" link names (its last path segment), or empty for another URL.
    static QString noteLinkId(const QUrl& url);
    // URLs the system opener may get: http, https and mailto.
    static bool isExternalUrl(const QUrl& url);

    // A click on the page at `at` (view coordinates): follows the link there when the click is
    // one that follows links (Ctrl-click in the editing area, any click elsewhere); true when it
    // is such a click.
    bool clickLink(const QPoint& at, Qt::KeyboardModifiers modifiers, bool editable);

signals:
    void noteLinkClicked(const QString& rid);
    // An http, https or mailto link that was clicked; the page does not follow it.
    void externalLinkClicked(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;

private:
    // Decides a link that was clicked or asked to open in a new window.
    void followLink(const QUrl& url);
};

} // namespace pendra
