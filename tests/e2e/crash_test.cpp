/*
 * Runs the command-line sync against a local development service, kills it with SIGKILL partway
 * through, and then opens its SQLite store read-only to check what survived. The first test puts
 * 200 notes on the service over HTTP and slows the service down. It kills the sync after a random
 * number of "downloaded batch" lines on its standard error, checks the file's integrity and
 * partial note count, and then lets a second sync finish. The second test holds back the service's
 * reply to a note write and kills the sync once the service's write counter has risen. A second
 * client then checks that the next sync neither stores the note twice nor makes a conflict copy.
 */
#include "clirunner.h"
#include "devserviceprocess.h"
#include "net/asihttprequest.h"

#include <QElapsedTimer>
#include <QThread>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace pendra::test;

namespace {

// Result of one look at a store file; the defaults (empty integrity, notes -1) stay when the file
// cannot be opened or a query gives no row, so those cases fail the comparisons against "ok" and
// the expected counts.
struct StoreCheck {
    QString integrity;
    qint64 notes = -1;
};

// Opens read-only so the check cannot write to the file it is judging; the two statements run in
// turn, and each is finalized before st is reused for the next prepare.
StoreCheck inspect(const QString& path) {
    StoreCheck c;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed before
        // returning the default check.
        sqlite3_close(db);
        return c;
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    // The first row of integrity_check reads "ok" for a sound file; otherwise it holds the first
    // problem found.
    if (sqlite3_step(st) == SQLITE_ROW)
        c.integrity = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Note", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW)
        c.notes = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return c;
}

TEST(CrashSafety, KilledSyncKeepsCommittedBatchesAndTheNextSyncCompletes) {
    // The seed goes into every failure message, so the kill point of a failing run can be read
    // from the output.
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    DevServiceProcess service({u"--account"_s, u"kim:pw"_s});
    ASSERT_TRUE(service.isRunning());
    const auto [uid, token] = service.addAccount(u"kim"_s, u"pw"_s);
    // 200 notes on the service, written there directly.
    pendra::ASIHTTPRequest cats(service.apiUrl(u"/v1/note-categories"_s));
    cats.addRequestHeader(u"Authorization"_s, token);
    cats.startSynchronous();
    // Every note goes into the first category the service lists.
    const QString category = QJsonDocument::fromJson(cats.responseData())
                                 .array()[0]
                                 .toObject()
                                 .value(u"id"_s)
                                 .toString();
    constexpr int kNotes = 200;
    // Each note carries 2000 characters of body, so each batch has real size to download.
    for (int i = 0; i < kNotes; ++i) {
        pendra::ASIHTTPRequest r(service.apiUrl(u"/v1/note"_s));
        r.setRequestMethod(u"POST"_s);
        r.addRequestHeader(u"Authorization"_s, token);
        r.addRequestHeader(u"If-Match"_s, u"\"version:(null)\""_s);
        r.setPostBody(
            QJsonDocument(
                QJsonObject{{u"title"_s, u"n%1"_s.arg(i)},
                            {u"content"_s, QString(u"<p>"_s + QString(2000, u'x') + u"</p>"_s)},
                            {u"categoryId"_s, category}})
                .toJson(QJsonDocument::Compact));
        r.startSynchronous();
        ASSERT_EQ(r.responseStatusCode(), 200);
    }

    CliRunner m;
    ASSERT_TRUE(m.connect(service.apiBase(), service.fileBase(), u"kim"_s, u"pw"_s));
    // Slow enough that, with several batches requested ahead, the kill still lands mid-download.
    service.control(u"/_control/faults"_s, {{u"latencyMs"_s, 150}});
    // bounded(12) gives 0 to 11, so 1 to 12 batches; the check below counts ten notes per batch,
    // so even 12 batches are 120 of the 200 notes.
    const int killAfter = 1 + int(rng.bounded(12)); // batches committed before the kill
    QProcess sync;
    sync.setProcessEnvironment(m.environment());
    sync.start(QStringLiteral(PENDRA_CLI_PATH), {u"sync"_s});
    ASSERT_TRUE(sync.waitForStarted());
    QByteArray err;
    int seen = 0;
    QElapsedTimer t;
    t.start();
    // Stops on whichever comes first: enough batches announced, the sync exiting, or 60 s; each
    // wait lasts at most 100 ms, so the count is checked often.
    while (seen < killAfter && sync.state() == QProcess::Running && t.elapsed() < 60000) {
        sync.waitForReadyRead(100);
        err += sync.readAllStandardError();
        // Counts over everything read so far, so a line split across two reads is counted once it
        // is complete.
        seen = int(err.count("downloaded batch"));
    }
    // If the sync ran to its end first, nothing would test a kill, so the test stops here.
    ASSERT_EQ(sync.state(), QProcess::Running) << "the sync ended before the kill";
    ::kill(pid_t(sync.processId()), SIGKILL);
    // The process is reaped before the store is opened, so no writer is left on the file.
    sync.waitForFinished();

    const StoreCheck after = inspect(m.storePath());
    EXPECT_EQ(after.integrity, u"ok"_s);
    // seen can pass killAfter when several lines arrive in one read; the bound uses seen, e.g. 3
    // announced batches need at least 30 notes.
    EXPECT_GE(after.notes, qint64(seen) * 10) << "every announced batch is in the file";
    // Fewer than 200 shows that the kill fell before the download ended.
    EXPECT_LT(after.notes, kNotes);

    // An empty fault object removes the latency, so the repeat sync runs at full speed.
    service.control(u"/_control/faults"_s, {});
    const auto again = m.run({u"sync"_s, u"--json"_s});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    const StoreCheck final = inspect(m.storePath());
    EXPECT_EQ(final.integrity, u"ok"_s);
    // An exact 200, not a lower bound, also catches notes stored twice by the resumed sync.
    EXPECT_EQ(final.notes, kNotes);
}

// The sync is killed after the service stored a note write and before its answer arrived. The
// next sync must neither create the note a second time nor make a conflict copy of its own text.
TEST(CrashSafety, WriteKilledBeforeItsAnswerIsNotSentTwice) {
    DevServiceProcess service({u"--account"_s, u"lee:pw"_s});
    ASSERT_TRUE(service.isRunning());
    CliRunner m;
    ASSERT_TRUE(m.connect(service.apiBase(), service.fileBase(), u"lee"_s, u"pw"_s));
    ASSERT_EQ(m.run({u"sync"_s}).exitCode, 0);
    // Reads the service's running count of note writes it has stored.
    auto noteWrites = [&] {
        return service.controlGet(u"/_control/stats"_s).object().value(u"noteWrites"_s).toInt();
    };
    // Kills a sync once the service has taken one more note write (its answer waits 3 s).
    auto killedSync = [&] {
        const int before = noteWrites();
        // Each reply to a note write is held for 3 s after the write is stored, which opens the
        // window for the kill.
        service.control(u"/_control/faults"_s, {{u"writeReplyDelayMs"_s, 3000}});
        auto sync = m.start({u"sync"_s});
        if (!sync)
            return false;
        QElapsedTimer t;
        t.start();
        // Polls every 20 ms for up to 20 s until the service has taken one more write.
        while (noteWrites() == before && t.elapsed() < 20000)
            QThread::msleep(20);
        // Kills about 0.3 s after the write was seen, well inside the 3 s the reply is held.
        QThread::msleep(300); // stored by now; the answer is still waiting
        const bool running = sync->state() == QProcess::Running;
        ::kill(pid_t(sync->processId()), SIGKILL);
        sync->waitForFinished();
        service.control(u"/_control/faults"_s, {});
        // True only if the sync was still alive at the kill and a write really reached the
        // service; the faults are cleared first so the later syncs get prompt replies.
        return running && noteWrites() > before;
    };
    // Gathers titles from the note list and from the trash, grouped output flattened and sorted,
    // so a duplicate or a conflict copy in either place shows as an extra entry.
    auto titles = [&](const CliRunner& c) {
        QStringList out;
        for (bool trash : {false, true}) {
            QStringList args{u"notes"_s, u"--json"_s};
            if (trash)
                args.append(u"--trash"_s);
            for (const QJsonValue& g : c.run(args).json().array())
                for (const QJsonValue& n : g.toObject().value(u"notes"_s).toArray())
                    out.append(n.toObject().value(u"title"_s).toString());
        }
        out.sort();
        return out;
    };

    // A new note.
    ASSERT_EQ(m.run({u"new"_s, u"--title"_s, u"Once"_s}, "<p>only once</p>").exitCode, 0);
    ASSERT_TRUE(killedSync());
    auto again = m.run({u"sync"_s});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // A second client with its own store shows what the service holds, not what m has locally.
    CliRunner other;
    ASSERT_TRUE(other.connect(service.apiBase(), service.fileBase(), u"lee"_s, u"pw"_s));
    ASSERT_EQ(other.run({u"sync"_s}).exitCode, 0);
    EXPECT_EQ(titles(other), QStringList{u"Once"_s}) << "the service holds the note once";
    EXPECT_EQ(titles(m), QStringList{u"Once"_s});

    // A change of a note the service has.
    const QString ref = m.run({u"notes"_s, u"--json"_s})
                            .json()
                            .array()[0]
                            .toObject()
                            .value(u"notes"_s)
                            .toArray()[0]
                            .toObject()
                            .value(u"ref"_s)
                            .toString();
    ASSERT_EQ(m.run({u"edit"_s, ref, u"--content"_s}, "<p>changed once</p>").exitCode, 0);
    ASSERT_TRUE(killedSync());
    again = m.run({u"sync"_s});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    ASSERT_EQ(other.run({u"sync"_s}).exitCode, 0);
    EXPECT_EQ(titles(other), QStringList{u"Once"_s}) << "no conflict copy of our own text";
    EXPECT_EQ(titles(m), QStringList{u"Once"_s});
    // The changed text reaching the other client shows the killed write was kept, not lost.
    EXPECT_TRUE(other.run({u"show"_s, ref}).out.contains("<p>changed once</p>"));
}

} // namespace
