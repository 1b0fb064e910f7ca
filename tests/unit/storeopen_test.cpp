/*
 * Checks how PendraStorage opens its store when the data folder or file is unusable, from a newer
 * or older schema, or locked by another process. The fixture records every StoreError passed to
 * the error presenter and offers raw file helpers; each test prepares the folder or file, then
 * calls managedObjectContext, which returns null when opening fails. In the cases checked, a
 * specific error is followed by a generic one with code 9999, the files on disk stay as they were,
 * and a failure is not cached, so a later call opens the store once the cause is gone.
 */
#include "store/sqlstatement.h"
#include "store/storeschema.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <thread>
#include <unistd.h>

using namespace pendra;
using namespace pendra::test;
using namespace Qt::StringLiterals;

namespace {

class StoreOpening : public StoreTest {
protected:
    // Errors handed to the presenter, in the order they were reported.
    QList<StoreError> presented;
    // The presenter is installed after the base setup and appends to this fixture's own list, so
    // each test starts with no recorded errors.
    void SetUp() override {
        StoreTest::SetUp();
        PendraStorage::setErrorPresenter([this](const StoreError& e) { presented.append(e); });
    }
    QByteArray readAll(const QString& path) {
        QFile f(path);
        // An unreadable or missing file reads as empty, so comparisons fail instead of crashing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QString& path, const QByteArray& bytes) {
        // Parent folders are made first so the file can sit where a data folder has not been
        // created yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // ASSERT_* here ends only this helper; the calling test keeps running.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(StoreOpening, DataFolderThatIsAFileIsReportedWithCode101) {
    // A plain file stands where the data folder should be.
    writeFile(dataDir(), "not a folder");
    EXPECT_EQ(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
    ASSERT_EQ(presented.size(), 2);
    EXPECT_EQ(presented[0].domain, u"YOUR_ERROR_DOMAIN"_s);
    EXPECT_EQ(presented[0].code, 101);
    EXPECT_EQ(presented[0].description,
              u"Expected a folder to store application data, found a file (%1)."_s.arg(dataDir()));
    EXPECT_EQ(presented[1].code, 9999);
    EXPECT_EQ(presented[1].description, u"Failed to initialize the store"_s);
    EXPECT_EQ(presented[1].failureReason, u"There was an error building up the data file."_s);
    // The file is reported but neither removed nor overwritten.
    EXPECT_EQ(readAll(dataDir()), QByteArray("not a folder"));
    EXPECT_EQ(PendraStorage::queryNoteCountByUserID(), 0) << "queries yield nothing";

    // The failure is not remembered: once the file is gone the next call opens the store.
    QFile::remove(dataDir());
    // The context is requested again and succeeds, because the earlier failure is not kept.
    EXPECT_NE(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
}

// The presenter is called without the store's lock held, so it may use the store (a message box
// that asks for the last error, say); a worker's failures reach it on the main thread.
TEST_F(StoreOpening, PresenterMayUseTheStoreAndRunsOnTheMainThread) {
    QList<QThread*> threads;
    // Replaces the fixture's presenter; the lastError call inside checks that the store can be
    // used from within the presenter.
    PendraStorage::setErrorPresenter([&](const StoreError& e) {
        threads.append(QThread::currentThread());
        const auto last = PendraStorage::shareInstanse().lastError(); // deadlocked before
        EXPECT_TRUE(last);
        Q_UNUSED(e);
    });
    writeFile(dataDir(), "not a folder");
    EXPECT_EQ(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
    EXPECT_EQ(threads.size(), 2);

    threads.clear();
    // A std::thread has no Qt event loop, so the report must travel to the main thread and wait
    // there.
    std::thread worker(
        [] { EXPECT_EQ(PendraStorage::shareInstanse().newWorkerContext(), nullptr); });
    worker.join();
    EXPECT_TRUE(threads.isEmpty()) << "shown on the worker thread";
    // Only when main-thread events are processed does the presenter run, and it runs on the main
    // thread.
    QCoreApplication::processEvents();
    ASSERT_FALSE(threads.isEmpty());
    EXPECT_EQ(threads.first(), QThread::currentThread());
}

TEST_F(StoreOpening, CorruptedOrForeignFilesAreReportedAndLeftUntouched) {
    // 8192 bytes of x stand where the store file should be.
    const QByteArray garbage(8192, 'x');
    writeFile(PendraStorage::shareInstanse().storePath(), garbage);
    EXPECT_EQ(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
    ASSERT_FALSE(presented.isEmpty());
    EXPECT_EQ(presented.last().code, 9999);
    // The bad file is left byte for byte, not replaced by a new store.
    EXPECT_EQ(readAll(PendraStorage::shareInstanse().storePath()), garbage);
}

TEST_F(StoreOpening, StoreFromANewerSchemaIsNotTouched) {
    ASSERT_NE(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
    // Raising the recorded schema version to 99 and closing makes the next open see a store newer
    // than this code.
    ASSERT_TRUE(ctx().exec("UPDATE StoreMeta SET value = '99' WHERE key = 'schemaVersion'"));
    PendraStorage::shareInstanse().close();
    EXPECT_EQ(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
    ASSERT_GE(presented.size(), 1);
    EXPECT_TRUE(presented.first().failureReason.contains(u"newer"_s));
}

// Reshapes a current store into the first schema: the change indexes are dropped and the state,
// notebook and tag indexes are rebuilt in their old form, then the recorded version is set to 1
// and the store closed. Reopening must migrate without any report.
TEST_F(StoreOpening, FirstVersionStoreIsMigratedAndKeepsItsNotes) {
    PDCategory book = makeCategory(u"Old"_s);
    makeNote(book, u"kept"_s);
    // The first schema's note-state index lacked version and isFinish, and the change lists had
    // no indexes of their own.
    for (const char* index :
         {"Note_changes", "Note_realdeleted", "PDCategory_changes", "Attach_changes"})
        ASSERT_TRUE(ctx().exec(QByteArray(QByteArray("DROP INDEX ") + index).constData()));
    ASSERT_TRUE(ctx().exec("DROP INDEX Note_uid_isDelete"));
    ASSERT_TRUE(ctx().exec("CREATE INDEX Note_uid_isDelete ON Note(uid, isDelete, pdimportance, "
                           "isUpdate, realdelete, lastviewdate, rid)"));
    // Its notebook index did not cover the account.
    ASSERT_TRUE(ctx().exec("DROP INDEX Note_category"));
    ASSERT_TRUE(ctx().exec("CREATE INDEX Note_category ON Note(category, isDelete)"));
    // Nothing covered the tag strings.
    ASSERT_TRUE(ctx().exec("DROP INDEX Note_uid_tag"));
    ASSERT_TRUE(ctx().exec("UPDATE StoreMeta SET value = '1' WHERE key = 'schemaVersion'"));
    PendraStorage::shareInstanse().close();

    ASSERT_NE(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
    EXPECT_TRUE(presented.isEmpty());
    SqlStatement meta = ctx().prepare("SELECT value FROM StoreMeta WHERE key = 'schemaVersion'");
    ASSERT_TRUE(meta.next());
    EXPECT_EQ(meta.text(0), QString::number(StoreSchema::kCurrentVersion));
    // The sync's note-state query, the notebook counts and the tag strings read indexes only.
    const struct {
        const char* query;
        const char* index;
    } plans[] = {
        {"SELECT id, rid, version, uid, isUpdate, isFinish, isDelete, realdelete FROM Note "
         "WHERE uid IS ?",
         "COVERING INDEX Note_uid_isDelete"},
        {"SELECT count(*) FROM Note WHERE category = ? AND isDelete = 0 AND uid IS ?",
         "COVERING INDEX Note_category"},
        {"SELECT n.tag FROM Note n WHERE n.isDelete = 0 AND n.uid IS ? AND length(n.tag) > 0",
         "COVERING INDEX Note_uid_tag"},
    };
    for (const auto& p : plans) {
        // The detail text of the plan's first row (column 3) must name the covering index, proving
        // the query reads the index alone.
        SqlStatement plan = ctx().prepare(QByteArray("EXPLAIN QUERY PLAN ") + p.query);
        ASSERT_TRUE(plan.next()) << p.query;
        EXPECT_TRUE(plan.text(3).contains(QLatin1StringView(p.index)))
            << plan.text(3).toStdString();
    }
    EXPECT_EQ(ctx().count("Note", "title = ?", {u"kept"_s}), 1);
    // In LIKE, _ matches any one character, so this counts Note_changes, PDCategory_changes and
    // Attach_changes but not Note_realdeleted: 3.
    SqlStatement changes = ctx().prepare(
        "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE '%_change%'");
    ASSERT_TRUE(changes.next());
    EXPECT_EQ(changes.int64(0), 3);
}

TEST_F(StoreOpening, DataFolderThatCannotBeCreatedIsReported) {
    qputenv("XDG_DATA_HOME", "/proc/self"); // nobody can create folders there, not even root
    EXPECT_EQ(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
    ASSERT_EQ(presented.size(), 2);
    EXPECT_EQ(presented[0].domain, u"POSIX"_s);
    EXPECT_EQ(presented[1].code, 9999);
}

// Root ignores folder permissions, so the read-only case cannot fail for it.
TEST_F(StoreOpening, ReadOnlyDataFolderIsReported) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; covered by the /proc case";
    QDir().mkpath(dataDir());
    QFile::setPermissions(dataDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
    // Write permission is restored right after the open so teardown can remove the folder.
    QFile::setPermissions(dataDir(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(presented.isEmpty());
}

TEST_F(StoreOpening, StoreLockedByAnotherProcessIsReportedNotAwaitedForever) {
    const QString sqlite = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (sqlite.isEmpty())
        GTEST_SKIP() << "the sqlite3 command is not installed";
    ASSERT_NE(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
    // Closed first so the sqlite3 process can take the exclusive lock on the file.
    PendraStorage::shareInstanse().close();

    QProcess holder;
    holder.start(sqlite, {PendraStorage::shareInstanse().storePath()});
    ASSERT_TRUE(holder.waitForStarted());
    holder.write("PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    QByteArray said; // the pragma answers first; wait for the line printed inside the lock
    // Each wait lasts up to 5 seconds; if the line never arrives the loop ends and the assert
    // below fails.
    while (!said.contains("locked") && holder.waitForReadyRead(5000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("locked")) << said.constData();
    // With the lock held, opening must fail and report instead of blocking.
    EXPECT_EQ(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
    EXPECT_FALSE(presented.isEmpty());

    holder.closeWriteChannel(); // the other process ends and releases its lock
    ASSERT_TRUE(holder.waitForFinished(5000));
    // Once the other process has exited the lock is gone and the store opens.
    EXPECT_NE(PendraStorage::shareInstanse().managedObjectContext(), nullptr);
}

} // namespace
