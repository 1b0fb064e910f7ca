#include "appmessenger.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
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
    QApplication::setQuitOnLastWindowClosed(false);

    if (!pendra::PendraHelperAppDelegate::claimInstance())
        return 0; // another helper runs for this user

    pendra::Preferences& prefs = pendra::Preferences::standard();
    prefs.registerDefaults(pendra::settings::factoryDefaults());

    std::unique_ptr<pendra::XcbHotKeyService> x11;
    pendra::HotKeyService* hotKeys = nullptr;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        x11 = std::make_unique<pendra::XcbHotKeyService>();
        if (x11->isAvailable())
            hotKeys = x11.get();
    }
    qInfo().noquote() << "global hotkeys:" << (hotKeys ? "X11 key grabs" : "none");

    pendra::AppMessenger messenger;
    pendra::PendraHelperAppDelegate delegate(prefs, &messenger, hotKeys);
    pendra::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &pendra::TerminationSignals::terminationRequested, &app,
                     &QCoreApplication::quit);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
