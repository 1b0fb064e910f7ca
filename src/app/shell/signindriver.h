#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace pendra {

// The hidden web page the sign-in window drives: loads the service's sign-in page, runs the
// scripts that fill and submit its form, and reads the result page. The page runs in the
// pendra-signin process beside the program, so starting the program never loads the web engine.
class SignInDriver {
public:
    struct Callbacks {
        // A main-frame load ended; `error` is the engine's description of a failure (may be empty).
        std::function<void(const QUrl& url, bool ok, const QString& error)> loadFinished;
        // The page called alert().
        std::function<void(const QString& message)> alert;
        // A link the page wants opened outside the sign-in page.
        std::function<void(const QUrl& url)> openExternally;
        // Whether cookies may be stored right now (asked before every load).
        std::function<bool()> acceptCookies;
    };

    virtual ~SignInDriver() = default;
    virtual void load(const QUrl& url) = 0;
    virtual void runScript(const QString& script) = 0;
    // The inner HTML of the document's body, delivered on the main thread.
    virtual void bodyInnerHtml(std::function<void(const QString& html)> done) = 0;

    // Starts the page process; on failure answers null and sets `error`.
    static std::unique_ptr<SignInDriver> create(Callbacks callbacks, QString* error);
};

} // namespace pendra
