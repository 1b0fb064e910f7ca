// The main window frame and the program as a process: pane widths, one instance per user.

#include "applicationinstance.h"
#include "guitest.h"
#include "mainwindow/mainwindowcontroller.h"
#include "servicetest.h"
#include "shell/appdelegate.h"
#include "widgets/panesplitter.h"
#include "widgets/titlebarview.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace pendra::test {
namespace {

// Each case gives start sizes and a new total and expects the difference to go to the third pane
// first, then the second, then the first, none pushed under its entry in mins. For 800 the panes
// must lose 250 from 1050: the editor gives 200 (500 to 300), then the list gives the other 50
// (300 to 250). For 750 the sources pane also gives 20 (250 to 230). At 700 every pane already
// sits at its minimum, and only the editor goes under it (300 to 260).
TEST(PaneSplitter, ResizeGoesToTheEditorFirstThenTheListThenTheSources) {
    const QList<int> mins{220, 220, 300};
    struct Case {
        const char* name;
        QList<int> sizes;
        int total;
        QList<int> expected;
    } cases[] = {
        {"grow: editor takes it all", {250, 300, 500}, 1150, {250, 300, 600}},
        {"shrink within the editor", {250, 300, 500}, 950, {250, 300, 400}},
        {"editor at minimum, list gives", {250, 300, 500}, 800, {250, 250, 300}},
        {"list at minimum, sources give", {250, 300, 500}, 750, {230, 220, 300}},
        {"all at minimum", {250, 300, 500}, 740, {220, 220, 300}},
        {"below all minimums", {220, 220, 300}, 700, {220, 220, 260}},
        {"unchanged", {250, 300, 500}, 1050, {250, 300, 500}},
    };
    // All cases share one EXPECT line, so SCOPED_TRACE tags any failure with the case's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaneSplitter::distribute(c.sizes, c.total, mins), c.expected);
    }
}

// Taking 200 off the window width must leave the source and note-list panes as they were, so the
// whole loss falls on the editor. At a width of 400 the three minimums cannot all fit, yet each
// pane must still report at least its own minimum.
TEST_F(GuiTest, MainWindowFrameKeepsItsPaneMinimumsWhenResized) {
    MainWindowController w;
    w.show();
    ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
    EXPECT_EQ(w.findChild<TitleBarView*>()->height(), MainWindowController::kTitleBarHeight);
    PaneSplitter* s = w.splitter();
    ASSERT_EQ(s->count(), 3);
    const QList<int> before = s->sizes();
    w.resize(w.width() - 200, w.height());
    // The resize and the splitter's redistribution are only processed while the event loop runs,
    // so sizes are read again only after it has spun.
    idle(100);
    const QList<int> after = s->sizes();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_LT(after[2], before[2]);
    w.resize(400, w.height()); // narrower than the panes allow
    idle(100);
    const QList<int> narrow = s->sizes();
    EXPECT_GE(narrow[0], MainWindowController::kSourceListMinWidth);
    EXPECT_GE(narrow[1], MainWindowController::kNoteListMinWidth);
    EXPECT_GE(narrow[2], MainWindowController::kEditorMinWidth);
}

// The real program, twice: the second start hands its file to the first and leaves.
TEST_F(GuiTest, SecondStartHandsItsFilesToTheRunningInstanceAndExits) {
    const auto [uid, token] = s_service->addAccount(u"uma"_s, u"pw"_s);
    storeSignedIn(u"uma"_s, uid, token);
    setSyncMode(0);
    PendraStorage::shareInstanse().close();

    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // The instance name must be free before the first start, or that start would itself act as a
    // second instance.
    ASSERT_FALSE(bus->isServiceRegistered(ApplicationInstance::kServiceName).value());
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(PENDRA_APP_PATH), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return bus->isServiceRegistered(ApplicationInstance::kServiceName).value(); },
        20000));
    // The bus names the process that owns the instance name, and it must be the first child rather
    // than some leftover process.
    const uint owner = bus->servicePid(ApplicationInstance::kServiceName).value();
    EXPECT_EQ(qint64(owner), first.processId());

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(PENDRA_APP_PATH), {root() + u"/dropped.txt"_s});
    // waitForFinished gives up after 20 seconds if the second start neither hands over nor exits.
    // On failure its merged output is printed.
    ASSERT_TRUE(second.waitForFinished(20000)) << second.readAll().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // The owner of the name is unchanged, so the second start did not take it over.
    EXPECT_EQ(bus->servicePid(ApplicationInstance::kServiceName).value(), owner);
    QByteArray log;
    // Output arrives in pieces and is collected in log. The wait ends once the running instance
    // reports the one file that was passed to the second start.
    EXPECT_TRUE(waitUntil(
        [&] {
            log += first.readAll();
            return log.contains("received 1 file(s)");
        },
        10000))
        << log.toStdString();

    // terminate asks the program to quit instead of killing it, and the wait then checks that it
    // ended.
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
}

} // namespace
} // namespace pendra::test
