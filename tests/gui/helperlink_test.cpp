// Pendra's side of the helper: its delegate receives the helper's messages (over the bus and as a
// command named at start), and quitting lets the helper go unless it runs in the background.
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "guitest.h"
#include "helpermessagereceiver.h"
#include "ipc/messagenames.h"
#include "shell/appdelegate.h"
#include "systemmessagecenter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace pendra::test {
namespace {

// Each test drives the delegate directly and watches what it does. The first starts the helper
// binary as a child process and waits for it to appear on the bus. It then asks the delegate to
// terminate with the background preference set each way. The other two collect
// helperMessageReceived emissions with a signal spy, once for messages posted through
// SystemMessageCenter and once for a command passed to openFiles before launch finishes. The
// delegate that launch() creates is reached through the fixture's m_app.
const QString kHelperName = u"com.vexa.lo.note.mac.helper"_s;

// value() blocks on the bus reply; a failed query reads as false, which the loops treat as the
// helper being absent.
bool helperRunning() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kHelperName).value();
}

class HelperLink : public GuiTest {};

TEST_F(HelperLink, QuittingPendraQuitsTheHelperUnlessItRunsInTheBackground) {
    struct Case {
        bool background;
        bool helperStays;
    };
    // Every case starts its own helper, so the two cases never share a process.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        QProcess helper;
        helper.start(QStringLiteral(PENDRA_HELPER_PATH), {});
        ASSERT_TRUE(helper.waitForStarted());
        QElapsedTimer t;
        t.start();
        // waitForStarted only means the process exists, so this polls for up to five seconds until
        // the helper has also claimed its bus name.
        while (!helperRunning() && t.elapsed() < 5000)
            idle(20);
        ASSERT_TRUE(helperRunning());

        launch();
        // The preference is written after launch and before termination, so the test relies on the
        // delegate reading it when asked to quit.
        Preferences::standard().setObject(c.background, settings::kHelperRunAtBgMode);
        m_app->applicationShouldTerminate();
        // A helper still running after 1.5 s counts as staying; the streamed flag names the
        // failing case.
        EXPECT_EQ(!helper.waitForFinished(1500), c.helperStays) << c.background;
        m_app.reset();
        if (helper.state() != QProcess::NotRunning) {
            helper.terminate();
            helper.waitForFinished(3000);
        }
        // Waiting for the name to vanish keeps the next case's startup poll from being satisfied
        // by this helper.
        t.restart();
        while (helperRunning() && t.elapsed() < 5000)
            idle(20);
    }
}

TEST_F(HelperLink, EveryHelperMessageReachesTheDelegate) {
    storeSignedIn(u"alice"_s, 4242, u"token"_s);
    Pendra_MacV3AppDelegate& app = launch();
    QSignalSpy received(&app, &Pendra_MacV3AppDelegate::helperMessageReceived);
    // Each payload is derived from its message name, so every delivery can be matched to its own
    // text.
    for (const QString& name : messages::helperMessageNames())
        SystemMessageCenter::post(
            name, QVariantMap{{messages::kKeyNoteContent, QString(u"text of "_s + name)}});
    QElapsedTimer t;
    t.start();
    while (received.size() < messages::helperMessageNames().size() && t.elapsed() < 5000)
        idle(20);
    QStringList names;
    for (const auto& args : received) {
        const auto m = args.first().value<HelperMessage>();
        names.append(m.name);
        // byName is false for messages delivered through the message center, unlike the start
        // command in the last test.
        EXPECT_FALSE(m.byName);
        EXPECT_EQ(m.userInfo.value(messages::kKeyNoteContent).toString(),
                  QString(u"text of "_s + m.name));
    }
    // The list comparison also checks order, so messages must arrive in posting order with none
    // lost or doubled.
    EXPECT_EQ(names, messages::helperMessageNames());
}

TEST_F(HelperLink, AProgramStartedForAHelperCommandActsOnItWithoutTheMainWindow) {
    storeSignedIn(u"alice"_s, 4242, u"token"_s);
    // The delegate is built by hand rather than through launch(), so openFiles runs before
    // applicationDidFinishLaunching, as it does when the program is started for a command.
    m_app = std::make_unique<Pendra_MacV3AppDelegate>();
    QSignalSpy received(m_app.get(), &Pendra_MacV3AppDelegate::helperMessageReceived);
    // A helper command name is accepted, while an ordinary file path is refused and yields no
    // message.
    EXPECT_TRUE(m_app->openFiles({messages::kNewNote}));
    EXPECT_FALSE(m_app->openFiles({u"/tmp/some file.txt"_s}));
    m_app->applicationDidFinishLaunching();
    // The command is delivered only after launching finishes, so the test gives it a fixed half
    // second.
    idle(500);
    ASSERT_EQ(received.size(), 1);
    const auto m = received.first().first().value<HelperMessage>();
    EXPECT_EQ(m.name, messages::kNewNote);
    EXPECT_TRUE(m.byName);
    EXPECT_EQ(m_app->mainWindowController(), nullptr);
}

} // namespace
} // namespace pendra::test
