// Start-up: from process start to the main window's first paint, signed in with a large store,
// against a minimal Qt Widgets program showing an empty window, in the same run. Both print
// "shown" when painted; the time is taken when that line arrives. Needs an X display (run it
// through tests/gui/run-under-x.sh on a machine without one).
#include "../benchutil.h"
#include "../storefixture.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace pendra;
using namespace pendra::bench;
using namespace Qt::StringLiterals;

namespace {

// A data folder with `notes` notes and the benchmark's account signed in.
bool prepareHome(const QString& home, int notes) {
    IOUtils::resetApplicationDocumentsDirectory();
    PendraStorage::shareInstanse().close();
    sqlite3* raw = nullptr;
    StoreContext* ctx = openPopulatedStore(home + u"/data"_s, notes, &raw);
    sqlite3_close(raw);
    if (!ctx)
        return false;
    const auto user =
        PendraStorage::loginUserInfoByDict({{u"id"_s, QString::fromLatin1(kUid).toLongLong()},
                                            {u"token"_s, u"t"_s},
                                            {u"nickName"_s, u"Bench"_s},
                                            {u"loginname"_s, u"bench"_s}},
                                           ctx);
    PendraStorage::shareInstanse().close();
    Preferences prefs(QString::fromLatin1(Preferences::kMainDomain),
                      home + u"/config/pendra/com.vexa.lo.note.mac.json"_s);
    prefs.setObject(0, settings::kSyncMode);
    return user.has_value();
}

// Milliseconds from start to the "shown" line; -1 on failure.
double timeToShown(const QString& program, const QString& home) {
    return msUntilOutput(program, {}, home, {u"PENDRA_QUIT_WHEN_SHOWN=1"_s}, "shown");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int notes = intArg(argc, argv, "--notes", 100000);
    const int smaller = intArg(argc, argv, "--smaller", 10000);
    const int rounds = intArg(argc, argv, "--rounds", 15);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no X display; run through tests/gui/run-under-x.sh\n");
        return 2;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    const QString pendra = QDir(dir).absoluteFilePath(QStringLiteral(PENDRA_APP_PATH));
    const QString minimal = dir + u"/bench-startup-minimal"_s;

    QTemporaryDir large, small;
    if (!prepareHome(large.path(), notes) || !prepareHome(small.path(), smaller))
        return 1;

    // Rounds interleave the three programs so that machine noise hits them alike.
    QList<double> ref, big, little;
    timeToShown(minimal, {}); // warm the file cache
    timeToShown(pendra, large.path());
    for (int i = 0; i < rounds; ++i) {
        const double a = timeToShown(minimal, {});
        const double b = timeToShown(pendra, large.path());
        const double c = timeToShown(pendra, small.path());
        if (a < 0 || b < 0 || c < 0)
            return 1;
        ref.append(a);
        big.append(b);
        little.append(c);
    }
    std::printf("median of %d starts, milliseconds from process start to the first paint\n",
                rounds);
    printRow(u"Pendra main window, %1 notes vs minimal Qt window (target <= 1.50)"_s.arg(notes),
             median(big), median(ref), u"ms"_s);
    printRow(u"Pendra with %1 notes vs with %2 notes (target <= 1.10)"_s.arg(notes).arg(smaller),
             median(big), median(little), u"ms"_s);
    return 0;
}
