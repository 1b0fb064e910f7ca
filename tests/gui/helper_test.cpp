// PendraHelper and its channel with Pendra: the real helper program, a stand-in Pendra built on
// Pendra's own receiver, real key grabs and XTest key presses on Xvfb, and a StatusNotifierWatcher
// on the private bus so the tray icon registers and its menu is driven over D-Bus.
#include "appmessenger.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "helpermanager.h"
#include "helpertest.h"
#include "hotkey/portalhotkeyservice.h"
#include "hotkey/xcbhotkeyservice.h"
#include "ipc/hotkeytable.h"
#include "ipc/messagenames.h"
#include "ipc/pthotkey.h"
#include "ipc/pthotkeycenter.h"
#include "loginitem.h"
#include "menubarcontroller.h"
#include "panel.h"
#include "panelcontroller.h"
#include "pendrahelperappdelegate.h"
#include "screenclipper.h"
#include "store/ioutils.h"
#include "systemmessagecenter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace Qt::StringLiterals;

namespace pendra::test {
namespace {

// X keysyms for the modifier, lock and Escape keys that XKeyboard presses. Letters are passed as
// their own character codes.
constexpr quint32 kControlL = 0xffe3, kShiftL = 0xffe1, kAltL = 0xffe9, kCapsLock = 0xffe5,
                  kNumLock = 0xff7f, kEscape = 0xff1b;
// A modifier set in the form recordHotKey takes. The status menu test reads this one back as
// Control and Shift.
constexpr qint64 kCtrlShift = 0x40000 | 0x20000;
const QString kMainName = u"com.vexa.lo.note.mac"_s;
const QString kHelperName = u"com.vexa.lo.note.mac.helper"_s;

// The folder that holds hand-over clip files. Each test expects it to be empty once every clip has
// been taken.
QString localTemp() {
    return IOUtils::getExistOrmkDirAtDocumentFolder(IOUtils::kLocalTempFolder);
}

// The stand-in Pendra's log: one object per message received.
QList<QJsonObject> readLog(const QString& path) {
    QList<QJsonObject> out;
    QFile f(path);
    // A log that does not exist yet gives an empty list, which the wait loops read as nothing
    // received.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // Each non-empty line is parsed on its own. A line that is not a JSON object gives an empty
    // object and is still counted.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

QStringList logNames(const QList<QJsonObject>& log) {
    QStringList out;
    for (const QJsonObject& o : log)
        out.append(o.value(u"name"_s).toString());
    return out;
}

QStringList labels(const QList<MenuEntry>& entries) {
    QStringList out;
    for (const MenuEntry& e : entries)
        out.append(e.type == u"separator"_s ? u"-"_s : e.label);
    return out;
}

// Returns the first entry with a matching label, or null if none has it.
const MenuEntry* entry(const QList<MenuEntry>& entries, const QString& label) {
    for (const MenuEntry& e : entries)
        if (e.label == label)
            return &e;
    return nullptr;
}

class HelperChannelTest : public HelperTest {
protected:
    // PENDRA_STANDIN_LOG points the program at PENDRA_STANDIN_PATH to a log inside this test's
    // root. Any earlier PENDRA_STANDIN_DELAY_MS is removed, so that program answers at once unless
    // a test sets the delay itself.
    void SetUp() override {
        HelperTest::SetUp();
        m_log = root() + u"/standin.log"_s;
        qputenv("PENDRA_STANDIN_LOG", QFile::encodeName(m_log));
        qunsetenv("PENDRA_STANDIN_DELAY_MS");
    }
    void TearDown() override {
        // Stand-ins started by the messenger are not our children: ask them to go.
        if (busNameOwned(kMainName)) {
            // servicePid gives the process id of the name's owner. A result of 0 is skipped,
            // because kill with pid 0 would signal the whole process group.
            const uint pid =
                QDBusConnection::sessionBus().interface()->servicePid(kMainName).value();
            if (pid > 0)
                ::kill(pid_t(pid), SIGTERM);
        }
        HelperTest::TearDown();
    }
    // The QProcess is kept in m_processes so that it lives past this call. The function returns
    // null if the main bus name is not owned within waitFor's time, and callers turn that into a
    // failed ASSERT_TRUE.
    QProcess* startStandIn() {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(PENDRA_STANDIN_PATH), {});
        QProcess* raw = p.get();
        m_processes.push_back(std::move(p));
        return waitFor([] { return busNameOwned(kMainName); }) ? raw : nullptr;
    }
    QString m_log;
};

TEST_F(HelperChannelTest, EveryHelperMessageReachesPendraWithItsPayload) {
    ASSERT_TRUE(startStandIn());
    // The messenger's program path is /bin/false, which exits at once, so only the process started
    // above can take these messages.
    AppMessenger messenger(u"/bin/false"_s);
    QSignalSpy taken(&messenger, &AppMessenger::quickNoteTaken);

    // Two clips in a row: two hand-over files, neither replacing the other.
    const QByteArray clipA = QByteArray("first picture ") + QByteArray(3000, 'a');
    const QByteArray clipB = QByteArray("second picture ") + QByteArray(5000, 'b');
    const QString fileA = ScreenClipper::writeHandOver(clipA);
    const QString fileB = ScreenClipper::writeHandOver(clipB);
    // Hand-over names share a fixed base, and each later clip gets a numeric suffix, so the second
    // clip does not overwrite the first.
    ASSERT_EQ(fileA, u"IAMTEMP"_s);
    ASSERT_EQ(fileB, u"IAMTEMP-1"_s);
    // A name from a message never leads out of "localtemp".
    QFile secret(IOUtils::applicationDocumentsDirectory() + u"/secret"_s);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("keep");
    secret.close();

    struct Case {
        QString name;
        QVariantMap userInfo;
        QByteArray capture;
    };
    // The fifth case sends the name that leads out of localtemp, and it expects no capture bytes
    // in the log.
    const Case cases[] = {
        {messages::kNewNote, {}, {}},
        {messages::kPasteNewNote, {}, {}},
        {messages::kGrapNewNote, {{messages::kKeyCaptureFile, fileA}}, clipA},
        {messages::kGrapFullNewNote, {{messages::kKeyCaptureFile, fileB}}, clipB},
        {messages::kGrapNewNote, {{messages::kKeyCaptureFile, u"../secret"_s}}, {}},
        {messages::kFindNote, {}, {}},
        {messages::kClipConfig, {}, {}},
    };
    for (const Case& c : cases) {
        messenger.sendAppMessage(c.name, c.userInfo);
        // The 50 ms pause keeps the sends apart, so the log order can be compared with the case
        // order.
        idle(50); // one after the other, in order
    }
    const QString text = u"Buy milk\n\tand bread 🍞"_s;
    const QString id = messenger.sendQuickNote(text);

    // The log must hold one line per case plus the quick note, and the quick note comes last.
    ASSERT_TRUE(waitFor([&] { return readLog(m_log).size() == std::size(cases) + 1; }));
    const QList<QJsonObject> log = readLog(m_log);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QJsonObject& got = log[qsizetype(i)];
        EXPECT_EQ(got.value(u"name"_s).toString(), cases[i].name) << i;
        // The log stores capture bytes as base64, and they are decoded here. Cases without a file
        // expect an empty array.
        EXPECT_EQ(QByteArray::fromBase64(got.value(u"capture"_s).toString().toLatin1()),
                  cases[i].capture)
            << i;
        EXPECT_EQ(got.value(u"userInfo"_s).toObject().toVariantMap(), cases[i].userInfo) << i;
        // byName is false for every message that came over the channel. The command-line test
        // below expects true.
        EXPECT_FALSE(got.value(u"byName"_s).toBool());
    }
    const QJsonObject note = log.last();
    EXPECT_EQ(note.value(u"name"_s).toString(), messages::kQuickNote);
    EXPECT_EQ(note.value(u"userInfo"_s).toObject().value(messages::kKeyNoteContent).toString(),
              text);
    // quickNoteTaken carries the id that sendQuickNote returned, and after it nothing is left
    // pending.
    ASSERT_TRUE(waitFor([&] { return taken.size() == 1; }));
    EXPECT_EQ(taken.first().first().toString(), id);
    EXPECT_EQ(messenger.pendingQuickNotes(), 0);
    // Each clip was taken once and removed; the file outside "localtemp" was not touched.
    EXPECT_EQ(QDir(localTemp()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(secret.exists());
}

TEST_F(HelperChannelTest, ACommandStartsPendraAndOnlyTheLatestWaitingCommandArrivesOnce) {
    // With a 700 ms start-up delay, both commands are sent while the program is still coming up.
    // Each one replaces lastInfoMessage, the command kept waiting.
    qputenv("PENDRA_STANDIN_DELAY_MS", "700");
    AppMessenger messenger(QStringLiteral(PENDRA_STANDIN_PATH));
    ASSERT_FALSE(messenger.isMainRunning());
    messenger.sendAppMessage(messages::kNewNote);
    ASSERT_TRUE(waitFor([&] { return messenger.lastInfoMessage() == messages::kNewNote; }));
    messenger.sendAppMessage(messages::kFindNote);
    ASSERT_TRUE(waitFor([&] { return messenger.lastInfoMessage() == messages::kFindNote; }));

    // The messenger has to start the program first, so up to 10 seconds are allowed for the first
    // log line.
    ASSERT_TRUE(waitFor([&] { return !readLog(m_log).isEmpty(); }, 10000));
    idle(700); // nothing more comes: no second start, no second copy
    // Only kFindNote, the later command, arrives, because kNewNote was replaced while it waited.
    // lastInfoMessage is empty again once the command is delivered.
    EXPECT_EQ(logNames(readLog(m_log)), QStringList{messages::kFindNote});
    EXPECT_TRUE(messenger.lastInfoMessage().isEmpty());

    // Now that Pendra runs, a command goes straight to it.
    messenger.sendAppMessage(messages::kPasteNewNote);
    ASSERT_TRUE(waitFor([&] { return readLog(m_log).size() == 2; }));
    EXPECT_EQ(logNames(readLog(m_log)).last(), messages::kPasteNewNote);
    EXPECT_TRUE(messenger.lastInfoMessage().isEmpty());
}

TEST_F(HelperChannelTest, QuickNotesTypedBeforePendraIsUpAllArriveInOrderOnce) {
    qputenv("PENDRA_STANDIN_DELAY_MS", "500");
    AppMessenger messenger(QStringLiteral(PENDRA_STANDIN_PATH));
    // With a 40 ms retry against a 500 ms start-up delay, each note is resent many times. The test
    // then checks that each one is logged exactly once and in order.
    messenger.setRetryInterval(40); // sent again and again until answered
    QSignalSpy taken(&messenger, &AppMessenger::quickNoteTaken);
    const QString first = messenger.sendQuickNote(u"first"_s);
    const QString second = messenger.sendQuickNote(u"second"_s);
    EXPECT_EQ(messenger.pendingQuickNotes(), 2);

    ASSERT_TRUE(waitFor([&] { return taken.size() == 2; }, 10000));
    EXPECT_EQ(taken[0].first().toString(), first);
    EXPECT_EQ(taken[1].first().toString(), second);
    // The extra 300 ms gives a late duplicate from a retry time to reach the log before the texts
    // are compared.
    idle(300);
    QStringList texts;
    for (const QJsonObject& o : readLog(m_log))
        texts.append(o.value(u"userInfo"_s).toObject().value(messages::kKeyNoteContent).toString());
    EXPECT_EQ(texts, (QStringList{u"first"_s, u"second"_s}));
    EXPECT_EQ(messenger.pendingQuickNotes(), 0);
}

TEST_F(HelperChannelTest, ACommandNamedOnPendrasCommandLineIsActedOnOnce) {
    const QString file = ScreenClipper::writeHandOver("picture");
    auto p = std::make_unique<QProcess>();
    // The command line carries only the message name. Yet the logged capture holds the bytes
    // written above, and the hand-over file is gone afterwards.
    p->start(QStringLiteral(PENDRA_STANDIN_PATH), {messages::kGrapNewNote});
    m_processes.push_back(std::move(p));
    ASSERT_TRUE(waitFor([&] { return readLog(m_log).size() == 1; }));
    const QJsonObject got = readLog(m_log).first();
    EXPECT_EQ(got.value(u"name"_s).toString(), messages::kGrapNewNote);
    // byName is true here, marking a command that came from the program's command line and not
    // from the channel.
    EXPECT_TRUE(got.value(u"byName"_s).toBool());
    EXPECT_EQ(QByteArray::fromBase64(got.value(u"capture"_s).toString().toLatin1()), "picture");
    EXPECT_FALSE(QFile::exists(localTemp() + u'/' + file));
}

// Interactive clips with the region tool the project installs (maim), driven by XTest.
class ClipTest : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        if (!ScreenClipper::installedRegionTool())
            GTEST_SKIP() << "no region-capture tool installed (scripts/install-deps adds maim)";
    }
    // Sends one fake X input event at root coordinates through XTest. sync waits until the server
    // has handled it, so the next step comes after it.
    void pointer(int type, int detail, int x = 0, int y = 0) {
        xcb_connection_t* c = keyboard.connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_test_fake_input(c, quint8(type), quint8(detail), XCB_CURRENT_TIME, root, qint16(x),
                            qint16(y), 0);
        keyboard.sync();
    }
    XKeyboard keyboard;
};

TEST_F(ClipTest, AClipArrivesAsACompletePictureAndACancelledOneSendsNothing) {
    MainSide main;
    AppMessenger messenger(u"/bin/false"_s);
    ScreenClipper clipper;
    QObject::connect(&clipper, &ScreenClipper::regionClipped, [&](const QString& file) {
        messenger.sendAppMessage(messages::kGrapNewNote, {{messages::kKeyCaptureFile, file}});
    });
    QSignalSpy cancelled(&clipper, &ScreenClipper::regionCancelled);

    // Escape while the tool waits for a selection.
    ASSERT_TRUE(clipper.captureRegion());
    // The 800 ms pause lets the region tool start before any input is sent.
    idle(800);
    keyboard.tap(kEscape, {}, 300); // held: the tool polls the keyboard
    ASSERT_TRUE(waitFor([&] { return cancelled.size() == 1; }, 10000));
    idle(200);
    EXPECT_TRUE(main.received.isEmpty());
    // A cancelled clip sends nothing and leaves no file behind.
    EXPECT_EQ(QDir(localTemp()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // A dragged rectangle.
    ASSERT_TRUE(clipper.captureRegion());
    idle(800);
    // The pointer goes to (100,120), presses, moves in ten steps of (20,10) to (300,220) and
    // releases. That drags a 200 by 100 rectangle, and the picture size is checked against it
    // within 2 pixels.
    pointer(XCB_MOTION_NOTIFY, 0, 100, 120);
    pointer(XCB_BUTTON_PRESS, 1);
    idle(200);
    for (int i = 1; i <= 10; ++i) {
        pointer(XCB_MOTION_NOTIFY, 0, 100 + 20 * i, 120 + 10 * i);
        idle(30);
    }
    idle(200);
    pointer(XCB_BUTTON_RELEASE, 1);
    // The regionClipped handler above sends the file on to main, so exactly one message must
    // arrive.
    ASSERT_TRUE(waitFor([&] { return main.received.size() == 1; }, 10000));
    const HelperMessage& got = main.received.first();
    EXPECT_EQ(got.name, messages::kGrapNewNote);
    const QImage picture = QImage::fromData(got.capture, "PNG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_NEAR(picture.width(), 200, 2);
    EXPECT_NEAR(picture.height(), 100, 2);
    EXPECT_EQ(QDir(localTemp()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

class HelperProcessTest : public HelperTest {};

TEST_F(HelperProcessTest, OneHelperPerUser) {
    QProcess* first = startHelper();
    ASSERT_TRUE(first);
    // The first helper must own its bus name before the second starts, so the second finds the
    // name taken.
    ASSERT_TRUE(waitFor([] { return busNameOwned(kHelperName); }));
    QProcess* second = startHelper();
    ASSERT_TRUE(second);
    // The second helper ends on its own with exit code 0, while the first keeps running and keeps
    // the name.
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(busNameOwned(kHelperName));
}

TEST_F(HelperProcessTest, TheStatusMenuIsBuiltAtEachOpeningWithTheHotKeysAndItsItemsReachPendra) {
    StandInWatcher watcher;
    MainSide main;
    // Row 0 gets Ctrl+Shift+N and row 4 gets Ctrl+Alt+F. The menu must show these on New Note and
    // Find, and no shortcut on Paste, whose row is not recorded.
    recordHotKey(0, kCtrlShift, 'n');
    recordHotKey(4, 0x40000 | 0x80000, 'f');
    ASSERT_TRUE(startHelper());
    // Waits up to 10 seconds for the helper's tray item to register with the watcher. Its first
    // item is then used to open and click the menu over D-Bus.
    ASSERT_TRUE(waitFor([&] { return !watcher.items().isEmpty(); }, 10000));
    const QString item = watcher.items().first();

    QList<MenuEntry> menu = openTrayMenu(item);
    EXPECT_EQ(labels(menu),
              (QStringList{u"New Note"_s, u"Paste to ZAzava"_s,
                           u"Clip Rectangle or Window to ZAzava"_s, u"Clip Full Screen to ZAzava"_s,
                           u"-"_s, u"Find in ZAzava"_s, u"-"_s, u"Quit"_s}));
    EXPECT_EQ(entry(menu, u"New Note"_s)->shortcut,
              (QStringList{u"Control"_s, u"Shift"_s, u"N"_s}));
    EXPECT_EQ(entry(menu, u"Find in ZAzava"_s)->shortcut,
              (QStringList{u"Control"_s, u"Alt"_s, u"F"_s}));
    EXPECT_TRUE(entry(menu, u"Paste to ZAzava"_s)->shortcut.isEmpty());
    // One display: no sub-menu.
    EXPECT_TRUE(entry(menu, u"Clip Full Screen to ZAzava"_s)->children.isEmpty());

    // The next opening shows the preferences as they are then.
    recordHotKey(1, kCtrlShift, 'v');
    // Clearing row 4 with nullopt, after recording row 1, shows that the next opening reads the
    // preferences as they are at that moment.
    HotKeyTable::record(Preferences::standard(), HotKeyTable::rows()[4], std::nullopt);
    menu = openTrayMenu(item);
    EXPECT_EQ(entry(menu, u"Paste to ZAzava"_s)->shortcut,
              (QStringList{u"Control"_s, u"Shift"_s, u"V"_s}));
    EXPECT_TRUE(entry(menu, u"Find in ZAzava"_s)->shortcut.isEmpty());

    const std::pair<QString, QString> clicks[] = {
        {u"New Note"_s, messages::kNewNote},
        {u"Paste to ZAzava"_s, messages::kPasteNewNote},
        {u"Find in ZAzava"_s, messages::kFindNote},
        {u"Clip Full Screen to ZAzava"_s, messages::kGrapFullNewNote},
    };
    // The menu is opened again before each click, and the entry's id is taken from that opening.
    for (const auto& [label, message] : clicks) {
        menu = openTrayMenu(item);
        const qsizetype before = main.received.size();
        clickTrayMenu(item, entry(menu, label)->id);
        // The count of received messages must grow by exactly one for each click.
        ASSERT_TRUE(waitFor([&] { return main.received.size() == before + 1; }))
            << label.toStdString();
        EXPECT_EQ(main.received.last().name, message);
    }
    // The full-screen clip is the whole display.
    const QImage screen = QImage::fromData(main.received.last().capture, "PNG");
    // The last click was the full-screen clip, and its PNG must have the display's full size.
    EXPECT_EQ(screen.size(), QSize(1400, 900));

    // Quit ends the helper.
    menu = openTrayMenu(item);
    clickTrayMenu(item, entry(menu, u"Quit"_s)->id);
    // Quit ends the helper once its bus name is released.
    EXPECT_TRUE(waitFor([] { return !busNameOwned(kHelperName); }));
}

TEST_F(HelperProcessTest, WithoutTheIconHotKeysStillWorkAndAreReplacedOnlyOnTheReloadMessage) {
    StandInWatcher watcher;
    MainSide main;
    XKeyboard keyboard;
    // With the icon turned off, no status item may appear within 700 ms, yet the hotkeys below
    // must still work.
    Preferences::standard().setObject(false, settings::kHelperShowIconAtStatusBar);
    recordHotKey(0, kCtrlShift, 'n');
    ASSERT_TRUE(startHelper());
    ASSERT_TRUE(waitFor([] { return busNameOwned(kHelperName); }));
    idle(700);
    EXPECT_TRUE(watcher.items().isEmpty()); // no status item

    // Counts received messages with one name. It is used where messages from earlier steps would
    // upset a plain size check.
    auto countOf = [&](const QString& name) {
        return int(std::count_if(main.received.begin(), main.received.end(),
                                 [&](const HelperMessage& m) { return m.name == name; }));
    };

    struct Press {
        const char* what;
        quint32 key;
        QList<quint32> modifiers;
        int holdMsecs;
        QString expected; // empty: nothing
    };
    // Only the exact modifiers fire the hotkey. A 900 ms hold that auto-repeats must still give
    // one message, which is checked by waiting 300 ms more after the first arrives.
    const Press presses[] = {
        {"the hotkey", 'n', {kControlL, kShiftL}, 0, messages::kNewNote},
        {"other modifiers", 'n', {kControlL, kAltL}, 0, {}},
        {"the bare key", 'n', {}, 0, {}},
        {"held down (auto-repeat)", 'n', {kControlL, kShiftL}, 900, messages::kNewNote},
    };
    for (const Press& p : presses) {
        const int before = int(main.received.size());
        keyboard.tap(p.key, p.modifiers, p.holdMsecs);
        // When no message is expected, the test waits 400 ms and then asserts that the count did
        // not change.
        if (p.expected.isEmpty()) {
            idle(400);
            EXPECT_EQ(main.received.size(), before) << p.what;
        } else {
            ASSERT_TRUE(waitFor([&] { return main.received.size() == before + 1; })) << p.what;
            idle(300);
            EXPECT_EQ(main.received.size(), before + 1) << p.what;
            EXPECT_EQ(main.received.last().name, p.expected) << p.what;
        }
    }
    // Caps Lock and Num Lock on do not break the hotkey.
    for (quint32 lock : {kCapsLock, kNumLock}) {
        keyboard.tap(lock, {});
        const int before = countOf(messages::kNewNote);
        keyboard.tap('n', {kControlL, kShiftL});
        EXPECT_TRUE(waitFor([&] { return countOf(messages::kNewNote) == before + 1; }))
            << std::hex << lock;
        keyboard.tap(lock, {});
    }

    // The preferences change; nothing changes until the reload message.
    HotKeyTable::record(Preferences::standard(), HotKeyTable::rows()[0], std::nullopt);
    recordHotKey(4, kCtrlShift, 'f');
    int newNotes = countOf(messages::kNewNote);
    keyboard.tap('n', {kControlL, kShiftL});
    ASSERT_TRUE(waitFor([&] { return countOf(messages::kNewNote) == newNotes + 1; }));
    keyboard.tap('f', {kControlL, kShiftL});
    idle(400);
    EXPECT_EQ(countOf(messages::kFindNote), 0);

    // After the reload message and 600 ms, Find fires and New Note no longer does. The 300 ms
    // pause gives a late New Note time to show up.
    SystemMessageCenter::post(messages::kHelperReloadHotKey);
    idle(600);
    newNotes = countOf(messages::kNewNote);
    keyboard.tap('n', {kControlL, kShiftL});
    keyboard.tap('f', {kControlL, kShiftL});
    ASSERT_TRUE(waitFor([&] { return countOf(messages::kFindNote) == 1; }));
    idle(300);
    EXPECT_EQ(countOf(messages::kNewNote), newNotes); // cleared: unregistered
}

// The X11 service and the helper's controller in this process, against the real X server.
class XcbHotKeyTest : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        // The test stops if the X11 service cannot work. Otherwise the center registers through
        // it, and TearDown detaches it before HelperTest ends.
        ASSERT_TRUE(service.isAvailable());
        center.setService(&service);
    }
    void TearDown() override {
        center.setService(nullptr);
        HelperTest::TearDown();
    }
    // Builds a hotkey from a keysym and modifier flags. Its action appends the hotkey's identifier
    // to fired, so tests can see which hotkeys went off.
    std::shared_ptr<PTHotKey> hotKey(const QString& id, qint32 key, qint64 flags) {
        auto k = std::make_shared<PTHotKey>(
            id, PTKeyCombo::keyComboWithKeyCode(key, PTKeyCombo::modifiersForFlags(flags)));
        k->setTarget(&target);
        k->setAction([this](PTHotKey& h) { fired.append(h.identifier()); });
        return k;
    }
    // Whether another client may grab the combination (it may not while we hold it).
    bool otherClientCanGrab(quint32 keysym, quint16 modifiers) {
        xcb_connection_t* c = keyboard.connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const quint8 code = keyboard.keycode(keysym);
        // The keyboard's own X connection acts as the other client. X refuses a grab on a key and
        // modifier set that another client holds, so an error means the combination is taken. On
        // success the grab is released at once and synced, leaving the server as it was.
        xcb_generic_error_t* e =
            xcb_request_check(c, xcb_grab_key_checked(c, 1, root, modifiers, code,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (e) {
            std::free(e);
            return false;
        }
        xcb_ungrab_key(c, code, root, modifiers);
        keyboard.sync();
        return true;
    }

    XcbHotKeyService service;
    PTHotKeyCenter center;
    XKeyboard keyboard;
    QObject target;
    QStringList fired;
};

TEST_F(XcbHotKeyTest, GrabsEveryLockVariantAndNeverABareKey) {
    auto k = hotKey(u"NewNote"_s, 'n', kCtrlShift);
    ASSERT_TRUE(center.registerHotKey(k));
    ASSERT_TRUE(k->isRegistered());
    const quint16 ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    // The four cases are no lock, Caps Lock, Mod2, and both together. The hotkey must hold all
    // four variants, so it still fires with locks on.
    for (int lock :
         {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
        EXPECT_FALSE(otherClientCanGrab('n', quint16(ctrlShift | lock))) << lock;
    keyboard.tap('n', {kControlL, kShiftL});
    ASSERT_TRUE(waitFor([&] { return fired.size() == 1; }));

    center.unregisterHotKey(k);
    // Once the hotkey is unregistered, the plain combination can be grabbed again.
    EXPECT_TRUE(otherClientCanGrab('n', ctrlShift));

    // Without modifiers, or with only the function modifier X has no key for: no grab at all.
    for (qint64 flags : {qint64(0), PTKeyCombo::kFlagFunction}) {
        auto bare = hotKey(u"pasteNote"_s, 'v', flags);
        center.registerHotKey(bare);
        EXPECT_FALSE(bare->isRegistered()) << flags;
        EXPECT_TRUE(otherClientCanGrab('v', 0)) << flags;
    }
}

TEST_F(XcbHotKeyTest, ACombinationAnotherProgramHoldsIsReportedAsRefused) {
    xcb_connection_t* c = keyboard.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Another program holds Ctrl+Shift+K (with Caps Lock only, as some do).
    xcb_grab_key(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK,
                 keyboard.keycode('k'), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    keyboard.sync();

    Preferences& prefs = Preferences::standard();
    prefs.setObject(false, settings::kHelperShowIconAtStatusBar);
    recordHotKey(0, kCtrlShift, 'k');
    recordHotKey(4, kCtrlShift, 'f');
    AppMessenger messenger(u"/bin/false"_s);
    // SetUp attached the center to service. It is detached here, so only the delegate registers
    // through service.
    center.setService(nullptr);
    {
        PendraHelperAppDelegate helper(prefs, &messenger, &service);
        helper.applicationDidFinishLaunching();
        // NewNote (Ctrl+Shift+K) is refused because one of its variants was taken. The refusal is
        // listed by the delegate and stored under kRefusedKey, while Find registers normally.
        EXPECT_EQ(helper.refusedHotKeys(), QStringList{u"NewNote"_s});
        EXPECT_EQ(prefs.objectForKey(HotKeyTable::kRefusedKey).toStringList(),
                  QStringList{u"NewNote"_s});
        EXPECT_FALSE(helper.hotKey(HotKeyRow::Action::NewNote)->isRegistered());
        EXPECT_TRUE(helper.hotKey(HotKeyRow::Action::Find)->isRegistered());
        // Our own variants were let go; the other program's grab stands.
        EXPECT_TRUE(otherClientCanGrab('k', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));

        // Once the other program lets go, a reload takes it.
        xcb_ungrab_key(c, keyboard.keycode('k'), root,
                       XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK);
        keyboard.sync();
        // After the outside grab is gone, a reload clears the refusals and removes the stored key
        // entirely.
        helper.reloadHotKeyMapping();
        EXPECT_TRUE(helper.refusedHotKeys().isEmpty());
        EXPECT_FALSE(prefs.hasStoredValue(HotKeyTable::kRefusedKey));
    }
    // The controller going away unregisters every hotkey.
    EXPECT_TRUE(otherClientCanGrab('k', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
}

TEST_F(XcbHotKeyTest, AKeyboardMappingChangeMovesTheGrabToTheKeysNewPlace) {
    auto k = hotKey(u"NewNote"_s, 'n', kCtrlShift);
    ASSERT_TRUE(center.registerHotKey(k));
    xcb_connection_t* c = keyboard.connection();
    // The old keycode is saved before "n" moves, so the mapping can be restored at the end.
    const quint8 oldCode = keyboard.keycode('n');
    // Find a key with nothing on it and move "n" there.
    const quint8 newCode = keyboard.unusedKeycode();
    ASSERT_NE(newCode, 0);
    ASSERT_NE(newCode, oldCode);
    // The server's keysyms_per_keycode sets the row width for both the emptied row and the moved
    // row.
    auto* reply =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, oldCode, 1), nullptr);
    ASSERT_TRUE(reply);
    const quint8 per = reply->keysyms_per_keycode;
    std::free(reply);
    std::vector<xcb_keysym_t> empty(per, 0), moved(per, 0);
    moved[0] = 'n';
    moved[1] = 'N';
    xcb_change_keyboard_mapping(c, 1, oldCode, per, empty.data());
    xcb_change_keyboard_mapping(c, 1, newCode, per, moved.data());
    keyboard.sync();
    // The 300 ms pause lets the mapping change reach the service before the key is pressed at its
    // new place.
    idle(300);
    ASSERT_EQ(keyboard.keycode('n'), newCode);

    keyboard.tap('n', {kControlL, kShiftL});
    // The press at the new keycode fires the hotkey, and the grab is now held there.
    EXPECT_TRUE(waitFor([&] { return fired.size() == 1; }));
    EXPECT_FALSE(otherClientCanGrab('n', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));

    // Puts n and N back on the old keycode and empties the new one, leaving the keyboard as it was
    // before the test.
    std::vector<xcb_keysym_t> original(per, 0);
    original[0] = 'n';
    original[1] = 'N';
    xcb_change_keyboard_mapping(c, 1, oldCode, per, original.data());
    xcb_change_keyboard_mapping(c, 1, newCode, per, empty.data());
    keyboard.sync();
}

TEST_F(HelperTest, HotKeysGoThroughTheDesktopPortalWhereTheSessionOffersIt) {
    // The portal is not offered until a StandInPortal exists on the bus.
    EXPECT_FALSE(PortalHotKeyService::isOffered()); // none on this bus yet
    StandInPortal portal;
    ASSERT_TRUE(PortalHotKeyService::isOffered());
    PortalHotKeyService service;
    ASSERT_TRUE(service.start());

    Preferences& prefs = Preferences::standard();
    prefs.setObject(false, settings::kHelperShowIconAtStatusBar);
    recordHotKey(0, kCtrlShift, 'n');
    recordHotKey(4, 0x40000 | 0x80000 | 0x100000, 0xffc2); // Ctrl+Alt+Super+F5
    recordHotKey(1, 0, 'v');                               // no modifier: never bound
    MainSide main;
    AppMessenger messenger(u"/bin/false"_s);
    PendraHelperAppDelegate helper(prefs, &messenger, &service);
    helper.applicationDidFinishLaunching();
    // One bind for the whole reload.
    ASSERT_TRUE(waitFor([&] { return portal.binds().size() == 1; }));
    idle(100);
    ASSERT_EQ(portal.binds().size(), 1);
    QStringList triggers;
    for (const auto& b : portal.binds().first())
        triggers.append(b.trigger);
    EXPECT_EQ(triggers, (QStringList{u"CTRL+SHIFT+n"_s, u"CTRL+ALT+LOGO+F5"_s}));

    // The desktop reports a press: the hotkey's message reaches Pendra, once.
    portal.activate(portal.binds().first().last().id);
    ASSERT_TRUE(waitFor([&] { return main.received.size() == 1; }));
    EXPECT_EQ(main.received.first().name, messages::kFindNote);
    // An id the helper did not bind is ignored, so the count stays at one.
    portal.activate(u"PTHk-1-999"_s); // not ours
    idle(200);
    EXPECT_EQ(main.received.size(), 1);

    // Clearing a hotkey and reloading binds the rest again.
    HotKeyTable::record(prefs, HotKeyTable::rows()[4], std::nullopt);
    SystemMessageCenter::post(messages::kHelperReloadHotKey);
    ASSERT_TRUE(waitFor([&] { return portal.binds().size() == 2; }));
    ASSERT_EQ(portal.binds().last().size(), 1);
    EXPECT_EQ(portal.binds().last().first().trigger, u"CTRL+SHIFT+n"_s);
    portal.activate(portal.binds().last().first().id);
    ASSERT_TRUE(waitFor([&] { return main.received.size() == 2; }));
    EXPECT_EQ(main.received.last().name, messages::kNewNote);
}

// Pendra's management of the helper: starting it, its login item, asking it to register itself,
// restarting it once its name is free.
class HelperManagementTest : public HelperTest {};

TEST_F(HelperManagementTest, TheLoginItemExistsOnlyWhileBothOptionsAreOn) {
    Preferences& prefs = Preferences::standard();
    // Factory defaults are registered so that the QVariant() case falls back to them.
    prefs.registerDefaults(settings::factoryDefaults());
    struct Case {
        QVariant background, atLogin;
        bool entry;
    };
    const Case cases[] = {
        {true, true, true},    {true, false, false},           {false, true, false},
        {false, false, false}, {QVariant(), QVariant(), true}, // factory values: both on
    };
    HelperManager manager(prefs, u"/bin/true"_s);
    for (const Case& c : cases) {
        prefs.setObject(c.background, settings::kHelperRunAtBgMode);
        prefs.setObject(c.atLogin, settings::kHelperStartUpWithMachine);
        // refeshHelperApp brings the login item in line with both options. setStartAtLogin asked
        // to enable still returns c.entry, and loginItemSettingsChanged leaves the state as
        // refeshHelperApp set it.
        manager.refeshHelperApp();
        EXPECT_EQ(LoginItem::isEnabled(), c.entry)
            << c.background.toString().toStdString() << c.atLogin.toString().toStdString();
        // Enabling re-reads the preferences: it never writes what they do not allow.
        EXPECT_EQ(LoginItem::setStartAtLogin(u"/bin/true"_s, true, prefs), c.entry);
        manager.loginItemSettingsChanged();
        EXPECT_EQ(LoginItem::isEnabled(), c.entry);
    }
    // The last case left the entry in place, so its text can be read here.
    QFile entry(LoginItem::autostartPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith(u"[Desktop Entry]\n"_s));
    EXPECT_TRUE(text.contains(u"\nExec=\"/bin/true\"\n"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\nType=Application\n"_s));
    // Characters the Exec line gives meaning to are escaped.
    EXPECT_TRUE(LoginItem::desktopEntry(u"/opt/a $b\"c/PendraHelper"_s)
                    .contains(u"Exec=\"/opt/a \\\\$b\\\\\"c/PendraHelper\"\n"_s));
}

TEST_F(HelperManagementTest, PendraStartsTheHelperAsksItToRegisterAndRestartsItOnceItsNameIsFree) {
    Preferences& prefs = Preferences::standard();
    prefs.registerDefaults(settings::factoryDefaults());
    HelperManager manager(prefs, QStringLiteral(PENDRA_HELPER_PATH));
    // The helper's name must be free at the start, so the running helper found below is the one
    // this manager started.
    ASSERT_FALSE(manager.isHelperRunning());
    manager.refeshHelperApp();
    ASSERT_TRUE(waitFor([&] { return manager.isHelperRunning(); }, 10000));
    ASSERT_TRUE(LoginItem::isEnabled());

    // A running helper registers itself when asked, re-reading the preferences first.
    QFile::remove(LoginItem::autostartPath());
    prefs.setObject(false, settings::kHelperStartUpWithMachine);
    SystemMessageCenter::post(messages::kHelperLaunch);
    idle(500);
    EXPECT_FALSE(LoginItem::isEnabled());
    prefs.setObject(true, settings::kHelperStartUpWithMachine);
    // With the option back on, the running helper is asked to register, and it writes the entry
    // with the helper's canonical path.
    manager.refeshHelperApp(); // running: it is asked
    ASSERT_TRUE(waitFor([] { return LoginItem::isEnabled(); }));
    QFile entry(LoginItem::autostartPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains(
        QFileInfo(QStringLiteral(PENDRA_HELPER_PATH)).canonicalFilePath().toUtf8()));

    // Returns the bus connection that currently owns the helper's name. A different, non-empty
    // owner after the restart shows that a new process holds the name.
    auto owner = [] {
        return QDBusConnection::sessionBus().interface()->serviceOwner(kHelperName).value();
    };
    const QString before = owner();
    QSignalSpy restarted(&manager, &HelperManager::restarted);
    manager.restartHelper();
    ASSERT_TRUE(waitFor([&] { return restarted.size() == 1; }, 10000));
    EXPECT_TRUE(restarted.first().first().toBool());
    ASSERT_TRUE(waitFor([&] { return !owner().isEmpty() && owner() != before; }, 10000));

    // quitHelper must leave no helper running.
    manager.quitHelper();
    EXPECT_TRUE(waitFor([&] { return !manager.isHelperRunning(); }));
}

// The quick-note panel in this process.
class PanelTest : public HelperTest {};

TEST_F(PanelTest, PlacementUnderTheIconOrAtTheTopCentre) {
    const QRect screen(0, 0, 1400, 900);
    struct Case {
        QRect anchor;
        QRect frame;
    };
    // The panel is 328 by 268, centred under the anchor's centre, with its top at the anchor's
    // bottom. For an anchor at x 600 and 24 wide, the centre is 612, so the panel starts at 612
    // minus 164, which is 448. For x 1370 the panel would pass the right edge, so it is moved left
    // until its right side is at 1392.
    const Case cases[] = {
        {QRect(600, 0, 24, 24), QRect(448, 24, 328, 268)},
        {QRect(1370, 0, 24, 24), QRect(1064, 24, 328, 268)}, // 8 points from the right edge
        {QRect(1200, 0, 24, 30), QRect(1048, 30, 328, 268)},
        {PanelController::defaultAnchor(screen, 24), QRect(536, 24, 328, 268)},
        {QRect(101, 0, 23, 24), QRect(-52, 24, 328, 268)}, // centre 112.5 rounds up
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelController::panelFrame(c.anchor, screen), c.frame) << c.anchor.x();
    // The default anchor is a 24-wide box centred at the top of the screen: (1400 minus 24)
    // divided by 2 is 688.
    EXPECT_EQ(PanelController::defaultAnchor(QRect(0, 0, 1400, 900), 24), QRect(688, 0, 24, 24));
}

TEST_F(PanelTest, EscapeClosesSavingSendsTheTextAndTheTextStaysUntilPendraTookIt) {
    AppMessenger messenger(u"/bin/false"_s);
    // The anchor function returns an empty rect, and the panel lands at the top-centre place,
    // 536,24, as in the defaultAnchor case above.
    PanelController controller(&messenger, [] { return QRect(); });
    controller.setHasActivePanel(true);
    Panel* panel = controller.panel();
    // Opacity reaches 1.0 only once the fade-in is done.
    ASSERT_TRUE(waitFor([&] { return panel->isVisible() && panel->windowOpacity() == 1.0; }));
    EXPECT_EQ(panel->size(), QSize(328, 268));
    EXPECT_EQ(panel->pos(), QPoint(536, 24)); // top centre, one bar below the top
    EXPECT_EQ(panel->textView()->font().pointSize(), 14);
    EXPECT_TRUE(waitFor([&] { return panel->textView()->hasFocus(); }));

    // Escape closes: fade out, then the window goes.
    QTest::keyClick(panel->textView(), Qt::Key_Escape);
    // hasActivePanel turns false at the key press, but the window disappears only after the fade,
    // within 2 seconds.
    EXPECT_FALSE(controller.hasActivePanel());
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }, 2000));

    // Saving with Pendra not running: the panel closes but keeps the text.
    controller.setHasActivePanel(true);
    QTest::keyClicks(panel->textView(), u"Call the plumber"_s);
    QTest::keyClick(panel->textView(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(controller.hasActivePanel());
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }, 2000));
    EXPECT_EQ(panel->textView()->toPlainText(), u"Call the plumber"_s);
    // The note is queued and the text stays in the panel until the note is taken.
    EXPECT_EQ(messenger.pendingQuickNotes(), 1);

    // Pendra comes up: the note arrives, and only then does the panel empty.
    MainSide main;
    // kMainIsRunFinish makes the messenger send the queued note now that main exists, and only
    // after that does the panel empty.
    SystemMessageCenter::post(messages::kMainIsRunFinish);
    ASSERT_TRUE(waitFor([&] { return main.received.size() == 1; }));
    EXPECT_EQ(main.received.first().name, messages::kQuickNote);
    EXPECT_EQ(main.received.first().userInfo.value(messages::kKeyNoteContent).toString(),
              u"Call the plumber"_s);
    ASSERT_TRUE(waitFor([&] { return panel->textView()->toPlainText().isEmpty(); }));

    // An empty save only closes.
    controller.setHasActivePanel(true);
    // Saving an empty panel closes it without sending or queuing anything.
    panel->saveButton()->click();
    EXPECT_FALSE(controller.hasActivePanel());
    idle(400);
    EXPECT_EQ(main.received.size(), 1);
    EXPECT_EQ(messenger.pendingQuickNotes(), 0);
}

TEST_F(PanelTest, ScreenshotsOfTheStatusMenuAndTheQuickNotePanel) {
    Preferences& prefs = Preferences::standard();
    recordHotKey(0, kCtrlShift, 'n');
    recordHotKey(1, kCtrlShift, 'v');
    recordHotKey(2, 0x40000 | 0x80000, 'c');
    recordHotKey(4, 0x40000 | 0x80000, 'f');
    AppMessenger messenger(u"/bin/false"_s);
    PendraHelperAppDelegate helper(prefs, &messenger, nullptr);
    // menuState turns rows 0 and 4 into key sequences and lists one display for each screen.
    const MenubarController::MenuState state = helper.menuState();
    EXPECT_EQ(state.newNote, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    EXPECT_EQ(state.find, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    EXPECT_EQ(state.displays.size(), QGuiApplication::screens().size());

    MenubarController menubar([&] { return helper.menuState(); });
    QMenu* menu = menubar.menu();
    menu->popup(QPoint(900, 4));
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    idle(200);
    QStringList shown;
    for (QAction* a : menu->actions())
        shown.append(a->isSeparator() ? u"-"_s : a->text() + u' ' + a->shortcut().toString());
    EXPECT_EQ(shown, (QStringList{u"New Note Ctrl+Shift+N"_s, u"Paste to ZAzava Ctrl+Shift+V"_s,
                                  u"Clip Rectangle or Window to ZAzava Ctrl+Alt+C"_s,
                                  u"Clip Full Screen to ZAzava "_s, u"-"_s,
                                  u"Find in ZAzava Ctrl+Alt+F"_s, u"-"_s, u"Quit "_s}));
    saveScreenshot(menu->grab(), u"helper-status-menu"_s);
    menu->hide();

    // The panel as it opens under an icon at the top right, with a note typed.
    PanelController controller(&messenger, [] { return QRect(1180, 0, 24, 24); });
    controller.setHasActivePanel(true);
    Panel* panel = controller.panel();
    ASSERT_TRUE(waitFor([&] { return panel->windowOpacity() == 1.0; }));
    for (const QString& line :
         {u"Ideas for the weekend:"_s, u"- repaint the fence"_s, u"- call Sam about the bikes"_s}) {
        QTest::keyClicks(panel->textView(), line);
        QTest::keyClick(panel->textView(), Qt::Key_Return);
    }
    idle(100);
    saveScreenshot(panel->grab(), u"helper-quick-note-panel"_s);
    // Two 24-pixel icons side by side: the second is drawn at 28, which leaves a 4-pixel gap in a
    // 56-wide image.
    QPixmap icons(2 * 28, 24);
    icons.fill(Qt::transparent);
    {
        QPainter p(&icons);
        p.drawPixmap(0, 0, MenubarController::iconImage(false, 24));
        p.drawPixmap(28, 0, MenubarController::iconImage(true, 24));
    }
    saveScreenshot(icons, u"helper-status-icons"_s);
}

TEST_F(PanelTest, SeveralDisplaysMakeTheFullScreenItemASubMenuThatPicksTheDisplay) {
    struct Case {
        QStringList displays;
        int pick;
        int expected;
    };
    const Case cases[] = {
        {{u"Office Monitor"_s}, 0, 0},
        {{u"Laptop Panel"_s, u"Office Monitor"_s}, 1, 1},
        {{u"A"_s, u"B"_s, u"C"_s}, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a new menubar whose state lists only that case's displays.
        MenubarController menubar([&] {
            MenubarController::MenuState state;
            state.displays = c.displays;
            return state;
        });
        QSignalSpy picked(&menubar, &MenubarController::clipFullRequested);
        // Emitting aboutToShow builds the menu as an opening would, without showing it.
        emit menubar.menu()->aboutToShow();
        // Index 3 is the full-screen item, counting from zero in the menu order shown above.
        QAction* item = menubar.menu()->actions().at(3);
        EXPECT_EQ(item->text(), u"Clip Full Screen to ZAzava"_s);
        // With one display the item is a plain action and sends index 0. With several it has a
        // sub-menu with one action per display name in order, and clipFullRequested carries the
        // index of the one triggered.
        if (c.displays.size() == 1) {
            EXPECT_EQ(item->menu(), nullptr);
            item->trigger();
        } else {
            ASSERT_NE(item->menu(), nullptr);
            QStringList titles;
            for (QAction* a : item->menu()->actions())
                titles.append(a->text());
            EXPECT_EQ(titles, c.displays);
            item->menu()->actions().at(c.pick)->trigger();
        }
        ASSERT_EQ(picked.size(), 1);
        EXPECT_EQ(picked.first().first().toInt(), c.expected);
    }
}

TEST(InstallTest, TheProgramsAndTheirDesktopEntriesInstallSideBySide) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs cmake --install on the build directory into a temporary prefix, allowing up to 60
    // seconds.
    install.start(
        QStringLiteral(PENDRA_CMAKE_COMMAND),
        {u"--install"_s, QStringLiteral(PENDRA_BINARY_DIR), u"--prefix"_s, prefix.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0);
    for (const QString& program : {u"Pendra"_s, u"PendraHelper"_s, u"pendra-signin"_s})
        EXPECT_TRUE(QFileInfo(prefix.path() + u"/bin/"_s + program).isExecutable())
            << program.toStdString();
    // Returns the entry's text, or an empty string if the file is missing. The contains checks
    // then fail and print that text.
    auto entry = [&](const QString& name) {
        QFile f(prefix.path() + u"/share/applications/"_s + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString pendra = entry(u"pendra.desktop"_s);
    EXPECT_TRUE(pendra.contains(u"\nExec=Pendra %U\n"_s)) << pendra.toStdString();
    EXPECT_TRUE(pendra.contains(u"\nMimeType=x-scheme-handler/pendra;\n"_s));
    const QString helper = entry(u"pendra-helper.desktop"_s);
    EXPECT_TRUE(helper.contains(u"\nExec=PendraHelper\n"_s)) << helper.toStdString();
    EXPECT_TRUE(helper.contains(u"\nNoDisplay=true\n"_s));
}

} // namespace
} // namespace pendra::test
