// The note editor against a bare web view, in the same run:
// (a) from process start until the program shows its first note ready for typing, against a
//     program that shows the same HTML in a bare web view;
// (b) opening a note of 1 MB of HTML until the page took it, and saving it after an edit,
//     against putting the same HTML into a bare page and reading it back;
// (c) memory after switching between two such notes 200 times, against after the first 20
//     (this process and its web engine processes).
// Needs an X display (run it through tests/gui/run-under-x.sh on a machine without one).
#include "../benchutil.h"
#include "../storefixture.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "common/noteeditor.h"
#include "editor/noteeditviewcontroller.h"
#include "session/ileaf.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"
#include "text/stringutil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <sqlite3.h>

using namespace pendra;
using namespace pendra::bench;
using namespace Qt::StringLiterals;

namespace {

bool signIn(StoreContext* ctx) {
    const auto user =
        PendraStorage::loginUserInfoByDict({{u"id"_s, QString::fromLatin1(kUid).toLongLong()},
                                            {u"token"_s, u"t"_s},
                                            {u"nickName"_s, u"Bench"_s},
                                            {u"loginname"_s, u"bench"_s}},
                                           ctx);
    if (user)
        iLeaf::shareInstance().setCurrentUser(user);
    return user.has_value();
}

// Milliseconds from start until the program shows its note; -1 on failure.
double timeTo(const QString& program, const QStringList& args, const QString& home) {
    return msUntilOutput(program, args, home, {u"PENDRA_QUIT_WHEN_NOTE_SHOWN=1"_s}, "note shown");
}

bool spinUntil(const std::function<bool()>& done, int msecs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

QVariant runAndWait(QWebEnginePage* page, const QString& script) {
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    spinUntil([&] { return done; });
    return result;
}

// Resident memory of this process and every process below it, in MiB.
double treeRssMiB() {
    QHash<qint64, qint64> parent;
    QHash<qint64, double> rss;
    const long page = sysconf(_SC_PAGESIZE);
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        QFile statm(u"/proc/"_s + entry + u"/statm"_s);
        if (!stat.open(QIODevice::ReadOnly) || !statm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parent.insert(pid, fields[1].toLongLong());
        const QList<QByteArray> m = statm.readAll().split(' ');
        if (m.size() > 1)
            rss.insert(pid, m[1].toDouble() * page / (1024.0 * 1024.0));
    }
    const qint64 self = QCoreApplication::applicationPid();
    double total = 0;
    for (auto it = rss.begin(); it != rss.end(); ++it) {
        for (qint64 p = it.key(); p > 1; p = parent.value(p, 0)) {
            if (p == self) {
                total += it.value();
                break;
            }
        }
    }
    return total;
}

// About `bytes` of note HTML: paragraphs with some formatting.
QString bigNote(int bytes, const QString& word) {
    QString html;
    for (int i = 0; html.size() < bytes; ++i)
        html += u"<p>"_s + word +
                u" paragraph %1 with <b>bold</b>, <i>italic</i> and a "_s
                u"<a href=\"https://example.org/%1\">link</a>.</p>"_s.arg(i);
    return html;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int rounds = intArg(argc, argv, "--rounds", 9);
    const int switches = intArg(argc, argv, "--switches", 200);
    const int kilobytes = intArg(argc, argv, "--kilobytes", 1024);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no X display; run through tests/gui/run-under-x.sh\n");
        return 2;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    const QString pendra = QDir(dir).absoluteFilePath(QStringLiteral(PENDRA_APP_PATH));
    const QString minimal = dir + u"/bench-editor-minimal"_s;

    // (a) A signed-in program with a store of notes; the reference shows the newest note's HTML.
    QTemporaryDir home;
    IOUtils::resetApplicationDocumentsDirectory();
    PendraStorage::shareInstanse().close();
    sqlite3* raw = nullptr;
    StoreContext* ctx = openPopulatedStore(home.path() + u"/data"_s, 2000, &raw);
    sqlite3_close(raw);
    if (!ctx || !signIn(ctx))
        return 1;
    const QList<Note> newest = ctx->fetch<Note>("uid = ? AND isDelete = 0",
                                                {QString::fromLatin1(kUid)}, "updatetime DESC", 1);
    if (newest.isEmpty())
        return 1;
    QFile htmlFile(home.path() + u"/note.html"_s);
    if (!htmlFile.open(QIODevice::WriteOnly) || htmlFile.write(newest[0].content().toUtf8()) < 0)
        return 1;
    htmlFile.close();
    PendraStorage::shareInstanse().close();
    {
        Preferences prefs(QString::fromLatin1(Preferences::kMainDomain),
                          home.path() + u"/config/pendra/com.vexa.lo.note.mac.json"_s);
        prefs.setObject(0, settings::kSyncMode);
    }
    QList<double> ours, ref;
    timeTo(minimal, {htmlFile.fileName()}, {}); // warm the file cache
    timeTo(pendra, {}, home.path());
    for (int i = 0; i < rounds; ++i) {
        const double a = timeTo(minimal, {htmlFile.fileName()}, {});
        const double b = timeTo(pendra, {}, home.path());
        if (a < 0 || b < 0)
            return 1;
        ref.append(a);
        ours.append(b);
    }
    std::printf("median of %d starts, milliseconds from process start to the first note shown\n",
                rounds);
    printRow(u"Pendra's first note ready vs the same HTML in a bare web view (target <= 1.50)"_s,
             median(ours), median(ref), u"ms"_s);

    // (b) and (c) in this process, with the editor linked in.
    EditorModule::setInstance(pendraEditorModule());
    ctx = PendraStorage::shareInstanse().managedObjectContext();
    if (!ctx)
        return 1;
    auto book = PendraStorage::getDefaultCategory(QString(), *ctx);
    if (!book)
        return 1;
    const QString bigA = bigNote(kilobytes * 1024, u"alpha"_s);
    const QString bigB = bigNote(kilobytes * 1024, u"beta"_s);
    Note a = *PendraStorage::addNote(*book, bigA, QString(), u"A"_s, *ctx);
    Note b = *PendraStorage::addNote(*book, bigB, QString(), u"B"_s, *ctx);

    QWidget window;
    window.resize(1000, 700);
    auto* editor = new NoteEditViewController(&window);
    editor->resize(window.size());
    window.show();
    if (!spinUntil([&] { return editor->isPageReady(); }))
        return 1;
    bool loaded = false;
    QObject::connect(editor, &NoteEditor::contentLoaded, [&](bool took) { loaded = took; });
    auto open = [&](const Note& note) {
        loaded = false;
        QElapsedTimer t;
        t.start();
        editor->beginEditNoteAction(note);
        spinUntil([&] { return loaded; });
        return t.nsecsElapsed() / 1e6;
    };
    QList<double> openMs, saveMs;
    for (int i = 0; i < rounds; ++i) {
        open(i % 2 ? a : b);
        openMs.append(open(i % 2 ? b : a));
        editor->insertHtml(u"<p>edit %1</p>"_s.arg(i));
        editor->evaluate(u"1"_s, 30000); // the edit itself is not part of the save
        QElapsedTimer t;
        t.start();
        editor->saveNoteAction();
        saveMs.append(t.nsecsElapsed() / 1e6);
    }

    QWebEnginePage bare;
    bare.setHtml(u"<html><body><div id=\"area\" contenteditable=\"true\"></div></body></html>"_s);
    spinUntil([&] { return runAndWait(&bare, u"!!document.getElementById('area')"_s).toBool(); });
    QList<double> bareLoad, bareRead;
    for (int i = 0; i < rounds; ++i) {
        const QString html = i % 2 ? bigA : bigB;
        QElapsedTimer t;
        t.start();
        runAndWait(&bare, u"document.getElementById('area').innerHTML = "_s +
                              scriptStringLiteral(html) + u"; 'ok'"_s);
        bareLoad.append(t.nsecsElapsed() / 1e6);
        t.restart();
        runAndWait(&bare, u"document.getElementById('area').innerHTML"_s);
        bareRead.append(t.nsecsElapsed() / 1e6);
    }
    std::printf("median of %d, milliseconds, a note of %d KB of HTML\n", rounds, kilobytes);
    printRow(u"opening it in the editor vs putting it into a bare page (target <= 1.50)"_s,
             median(openMs), median(bareLoad), u"ms"_s);
    printRow(u"saving it from the editor vs reading it back from a bare page (target <= 1.50)"_s,
             median(saveMs), median(bareRead), u"ms"_s);

    double after20 = 0;
    for (int i = 1; i <= switches; ++i) {
        open(i % 2 ? a : b);
        if (i == 20)
            after20 = treeRssMiB();
    }
    spinUntil([] { return false; }, 500);
    printRow(u"memory after %1 note switches vs after 20 (target <= 1.10)"_s.arg(switches),
             treeRssMiB(), after20, u"MiB"_s);
    delete editor;
    return 0;
}
