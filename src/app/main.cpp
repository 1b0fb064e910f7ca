#include "applicationinstance.h"
#include "base/preferences.h"
#include "common/noteeditor.h"
#include "helpermanager.h"
#include "helpermessagereceiver.h"
#include "mainwindow/mainwindowcontroller.h"
#include "shell/appdelegate.h"
#include "terminationsignals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSessionManager>
#include <QWidget>
#include <cstdio>

namespace {

// For the start-up benchmark: quits at the first paint of the main window and prints how long
// the process took to get there.
class QuitWhenPainted : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            watched->objectName() == QStringLiteral("MainWindowV1")) {
            std::printf("shown\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv) {
    // Qt::AA_ShareOpenGLContexts is left off on purpose: it makes every start set up OpenGL
    // (~50 ms here), and the web engine only renders the hidden sign-in page, which needs no
    // shared context.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pendra"));
    QApplication::setApplicationVersion(QStringLiteral(PENDRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pendra"));

    const QStringList files = app.arguments().mid(1);
    // Listening before the name is taken: whoever sees Pendra running may send to it at once.
    pendra::HelperMessageReceiver helperReceiver;
    pendra::ApplicationInstance instance;
    if (instance.claim(files) == pendra::ApplicationInstance::Claim::Forwarded)
        return 0;

    QuitWhenPainted quitWhenPainted;
    if (qEnvironmentVariableIsSet("PENDRA_QUIT_WHEN_SHOWN"))
        app.installEventFilter(&quitWhenPainted);

    pendra::Pendra_MacV3AppDelegate delegate(&helperReceiver);
    pendra::HelperManager helperManager(pendra::Preferences::standard());
    delegate.setHelperManager(&helperManager);
    QObject::connect(&instance, &pendra::ApplicationInstance::openFilesRequested, &delegate,
                     [&delegate](const QStringList& handed) {
                         if (!delegate.openFiles(handed))
                             delegate.showWindowUI();
                     });
    // Quitting from outside (SIGTERM, the end of the session) saves every open note first.
    pendra::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &pendra::TerminationSignals::terminationRequested,
                     &delegate, &pendra::Pendra_MacV3AppDelegate::terminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.saveAllEditors(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &pendra::Pendra_MacV3AppDelegate::applicationShouldTerminate);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationInactive)
                             delegate.applicationDidResignActive();
                     });
    // For the editor benchmark and the module check: quits once the main window's editor shows
    // its note, ready for typing.
    if (qEnvironmentVariableIsSet("PENDRA_QUIT_WHEN_NOTE_SHOWN")) {
        QObject::connect(&delegate, &pendra::Pendra_MacV3AppDelegate::mainWindowShown, [&delegate] {
            auto* window = delegate.mainWindowController();
            QObject::connect(window, &pendra::MainWindowController::editorCreated, [window] {
                if (!window->editor()) {
                    std::printf("no editor\n");
                    std::fflush(stdout);
                    QCoreApplication::exit(2);
                    return;
                }
                QObject::connect(window->editor(), &pendra::NoteEditor::contentLoaded,
                                 [](bool took) {
                                     std::printf(took ? "note shown\n" : "note not shown\n");
                                     std::fflush(stdout);
                                     QCoreApplication::exit(took ? 0 : 3);
                                 });
            });
        });
    }
    if (!files.isEmpty())
        delegate.openFiles(files);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
