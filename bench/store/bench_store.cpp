// Store queries on a large account: each operation through PendraStorage against the same SQL
// statement run directly through the sqlite3 C API on the same file, plus the peak memory of a
// process that opens the store and runs the counts.
#include "../benchutil.h"
#include "../storefixture.h"
#include "store/pendrastorage.h"
#include "store/sqlfunctions.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace pendra;
using namespace pendra::bench;
using namespace Qt::StringLiterals;

namespace {

// Lists id and then each attribute name in double quotes. For an entity Note with attributes title
// and tag, plus an order, this builds SELECT id, "title", "tag" FROM Note WHERE ... ORDER BY ....
// A null order leaves out the ORDER BY.
QByteArray selectAll(const EntityInfo& e, const char* where, const char* order) {
    QByteArray sql = "SELECT id";
    for (int i = 0; i < e.attributeCount; ++i)
        sql += ", \"" + QByteArray(e.attributes[i].name) + '"';
    sql += " FROM " + QByteArray(e.name) + " WHERE " + where;
    if (order)
        sql += QByteArray(" ORDER BY ") + order;
    return sql;
}

// The five statements follow the order of the five count calls in openAndCount and the first five
// ops entries. Each one binds the user id as its first parameter.
const char* const kCountSql[] = {
    "SELECT count(*) FROM Note WHERE uid IS ? AND isDelete = 0",
    "SELECT count(*) FROM Note WHERE uid IS ? AND isDelete = 1 AND realdelete IS NULL",
    "SELECT count(*) FROM Note WHERE uid IS ? AND isDelete = 0 AND pdimportance = '1'",
    "SELECT count(*) FROM Note WHERE uid IS ? AND ((rid IS NULL AND isDelete = 0) OR (isUpdate = "
    "1 AND isDelete = 0))",
    "SELECT count(*) FROM Note WHERE uid IS ? AND lastviewdate IS NOT NULL AND isDelete = 0",
};

// Child mode: open the store the way the program does and run the counts; print peak RSS.
int openAndCount(bool raw) {
    qint64 sink = 0;
    if (raw) {
        sqlite3* db = nullptr;
        // The raw child opens the store file at the same path that PendraStorage uses, so both
        // children read one database.
        sqlite3_open((PendraStorage::shareInstanse().storePath()).toUtf8().constData(), &db);
        for (const char* sql : kCountSql)
            sink += RawQuery(db, sql, {kUid}).run();
        sqlite3_close(db);
    } else {
        // The user id source is set before the context is opened, so the counts are made for the
        // benchmark account.
        StoreContext::setCurrentUserIdSource([] { return QString::fromLatin1(kUid); });
        if (!PendraStorage::shareInstanse().managedObjectContext())
            return 1;
        sink += PendraStorage::queryNoteCountByUserID() + PendraStorage::queryTrashCountByUserID() +
                PendraStorage::queryStaredCountByUserID() +
                PendraStorage::queryUnSyncCountByUserID() +
                PendraStorage::queryRecentOpenCountByUserID();
    }
    // The peak RSS comes first on the line, because childPeakRss reads only the first
    // space-separated field. The sink value is printed so the counts are used.
    std::printf("%.2f %lld\n", peakRssMiB(), static_cast<long long>(sink));
    return 0;
}

double childPeakRss(const QString& mode) {
    QProcess p;
    // Runs this same executable in one of its child modes, so the measured peak excludes the
    // parent's large store.
    p.start(QCoreApplication::applicationFilePath(), {mode});
    p.waitForFinished(120000);
    // If the child prints nothing, value(0) gives an empty array and the result is 0.
    return p.readAllStandardOutput().split(' ').value(0).toDouble();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The child modes are checked first and return before any store is populated.
    if (argc > 1 && (qstrcmp(argv[1], "--open-and-count") == 0 ||
                     qstrcmp(argv[1], "--open-and-count-raw") == 0))
        return openAndCount(qstrcmp(argv[1], "--open-and-count-raw") == 0);

    const int notes = intArg(argc, argv, "--notes", 100000);
    const int rounds = intArg(argc, argv, "--rounds", 15);
    QTemporaryDir dir;
    sqlite3* raw = nullptr;
    StoreContext* ctx = openPopulatedStore(dir.path(), notes, &raw);
    if (!ctx)
        return 1;
    // The reference statements call pd_contains, so the function must also be registered on the
    // raw connection.
    registerSqlFunctions(raw);
    const PDCategory category = *ctx->fetchById<PDCategory>(7);
    const QByteArray catId = QByteArray::number(category.id());
    const QString tag = u"tag0042"_s;
    qint64 sink = 0;

    struct Op {
        const char* name;
        std::function<void()> ours;
        QByteArray sql;
        QList<QByteArray> binds;
    };
    // Each entry pairs one of our calls with the SQL meant to do the same work. A statement that
    // reuses ?1 binds the user id only once.
    const Op ops[] = {
        {"queryNoteCountByUserID",
         [&] { sink += PendraStorage::queryNoteCountByUserID(); },
         kCountSql[0],
         {kUid}},
        {"queryTrashCountByUserID",
         [&] { sink += PendraStorage::queryTrashCountByUserID(); },
         kCountSql[1],
         {kUid}},
        {"queryStaredCountByUserID",
         [&] { sink += PendraStorage::queryStaredCountByUserID(); },
         kCountSql[2],
         {kUid}},
        {"queryUnSyncCountByUserID",
         [&] { sink += PendraStorage::queryUnSyncCountByUserID(); },
         kCountSql[3],
         {kUid}},
        {"queryRecentOpenCountByUserID",
         [&] { sink += PendraStorage::queryRecentOpenCountByUserID(); },
         kCountSql[4],
         {kUid}},
        {"getNoteCountByTag",
         [&] { sink += PendraStorage::getNoteCountByTag(tag); },
         "SELECT count(*) FROM Note WHERE uid IS ? AND isDelete = 0 AND pd_contains(tag, ?)",
         {kUid, tag.toUtf8()}},
        {"getNoteCountByCategory",
         [&] { sink += PendraStorage::getNoteCountByCategory(category, *ctx); },
         "SELECT count(*) FROM Note WHERE uid IS ? AND isDelete = 0 AND category = ?",
         {kUid, catId}},
        {"getNoteArrayByTag (tag candidates)",
         [&] { sink += PendraStorage::getNoteArrayByTag(tag, *ctx).size(); },
         selectAll(Note::entityInfo(), "uid IS ? AND isDelete = 0 AND pd_contains(tag, ?)",
                   "updatetime DESC"),
         {kUid, tag.toUtf8()}},
        {"getLocalChangeNoteList",
         [&] { sink += PendraStorage::getLocalChangeNoteList(*ctx).size(); },
         selectAll(Note::entityInfo(),
                   "(uid IS ?1 AND rid IS NULL AND isDelete = 0)"
                   " OR (uid IS ?1 AND version IS NULL AND isDelete = 0)"
                   " OR (uid IS ?1 AND isDelete = 1 AND isFinish = 1 AND rid IS NOT NULL)"
                   " OR (uid IS ?1 AND isUpdate = 1 AND isFinish = 1 AND rid IS NOT NULL)"
                   " OR (uid IS ?1 AND isDelete = 1 AND rid IS NULL AND realdelete IS NULL)",
                   nullptr),
         {kUid}},
    };
    std::printf("median of %d runs each, microseconds; ratio = ours / reference (target <= "
                "1.50)\n",
                rounds);
    double worst = 0;
    for (const Op& op : ops) {
        RawQuery reference(raw, op.sql, op.binds);
        // For each operation the reference is timed before ours.
        const double theirs = medianMicros(rounds, [&] { sink += reference.run(); });
        const double ours = medianMicros(rounds, op.ours);
        printRow(QString::fromLatin1(op.name), ours, theirs, u"us"_s);
        // Keeps the largest ours/reference ratio across all operations for the summary line.
        worst = std::max(worst, ours / theirs);
    }
    // Both connections to the store are closed before the child processes open it.
    sqlite3_close(raw);
    PendraStorage::shareInstanse().close();

    const double rss = childPeakRss(u"--open-and-count"_s);
    // The raw child's peak serves as the baseline for the store's open and count cost.
    const double rssRaw = childPeakRss(u"--open-and-count-raw"_s);
    printRow(u"peak RSS: open store + counts"_s, rss, rssRaw, u"MiB"_s);
    std::printf("worst query ratio %.2f (target <= 1.50); peak RSS %.1f MiB (target < 64)\n", worst,
                rss);
    return sink == 42 ? 2 : 0; // keeps the work from being optimised away
}
