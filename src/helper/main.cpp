/*
 * Starts the helper: registers factory defaults, creates the messenger and the app delegate, and
 * exits quietly when another helper holds the service name. It then picks a global hotkey backend,
 * finishes launching and runs the event loop until a quit or a termination signal.
 */
#include "appmessenger.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "hotkey/portalhotkeyservice.h"
#include "hotkey/xcbhotkeyservice.h"
#include "pendrahelperappdelegate.h"
#include "terminationsignals.h"

#include <QApplication>
#include <QDebug>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PendraHelper"));
    QApplication::setApplicationVersion(QStringLiteral(PENDRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pendra-helper"));
    // The helper has no main window, so hiding the panel must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    pendra::Preferences& prefs = pendra::Preferences::standard();
    prefs.registerDefaults(pendra::settings::factoryDefaults());

    // Listening for Pendra's messages before the name shows that the helper runs.
    pendra::AppMessenger messenger;
    pendra::PendraHelperAppDelegate delegate(prefs, &messenger, nullptr);
    // claimInstance answers true when there is no session bus, so the helper then runs even if
    // another copy does.
    if (!pendra::PendraHelperAppDelegate::claimInstance())
        return 0; // another helper runs for this user

    // The desktop portal where the session offers it (X11 grabs reach no Wayland program), else
    // X11 key grabs, else none.
    std::unique_ptr<pendra::PortalHotKeyService> portal;
    std::unique_ptr<pendra::XcbHotKeyService> x11;
    pendra::HotKeyService* hotKeys = nullptr;
    const char* how = "none";
    if (pendra::PortalHotKeyService::isOffered()) {
        portal = std::make_unique<pendra::PortalHotKeyService>();
        // A portal that is offered but fails to start falls through to the X11 check.
        if (portal->start()) {
            hotKeys = portal.get();
            how = "the desktop portal's global shortcuts";
        }
    }
    // X11 grabs are tried only on the xcb platform; with neither backend hotKeys stays null and is
    // passed on as it is.
    if (!hotKeys && QGuiApplication::platformName() == QLatin1String("xcb")) {
        x11 = std::make_unique<pendra::XcbHotKeyService>();
        if (x11->isAvailable()) {
            hotKeys = x11.get();
            how = "X11 key grabs";
        }
    }
    qInfo().noquote() << "global hotkeys:" << how;

    delegate.setHotKeyService(hotKeys);
    pendra::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &pendra::TerminationSignals::terminationRequested, &app,
                     &QCoreApplication::quit);
    // Runs before exec, so the status item and hotkeys exist when the loop starts; a quit asked
    // for meanwhile is queued and runs once exec begins.
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
