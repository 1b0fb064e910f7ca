// Store queries on a large account: each operation through PendraStorage against the same SQL
// statement run directly through the sqlite3 C API on the same file, plus the peak memory of a
// process that opens the store and runs the counts.
#include "../benchutil.h"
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

const char* const kUid = "1001";

QByteArray selectAll(const EntityInfo& e, const char* where, const char* order) {
    QByteArray sql = "SELECT id";
    for (int i = 0; i < e.attributeCount; ++i)
        sql += ", \"" + QByteArray(e.attributes[i].name) + '"';
    sql += " FROM " + QByteArray(e.name) + " WHERE " + where;
    if (order)
        sql += QByteArray(" ORDER BY ") + order;
    return sql;
}

void populate(const QString& path, int notes) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    QRandomGenerator rng(42);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO PDCategory (name, uid, accesslevel, ndefault, rid, "
                       "version) VALUES (?, ?, 0, ?, ?, '1')",
                       -1, &st, nullptr);
    for (int i = 0; i < 200; ++i) {
        const QByteArray name = "Notebook " + QByteArray::number(i);
        sqlite3_bind_text(st, 1, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, kUid, -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 3, i == 0);
        sqlite3_bind_text(st, 4, QByteArray("c" + QByteArray::number(i)).constData(), -1,
                          SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "INSERT INTO PDTag (tagname, uid) VALUES (?, ?)", -1, &st, nullptr);
    for (int i = 0; i < 500; ++i) {
        const QByteArray name = "tag" + QByteArray::number(i).rightJustified(4, '0');
        sqlite3_bind_text(st, 1, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, kUid, -1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db,
                       "INSERT INTO Note (uid, category, title, content, abstracts, tag, rid, "
                       "version, isDelete, isUpdate, isFinish, pdimportance, lastviewdate, "
                       "createtime, updatetime) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < notes; ++i) {
        const int r = int(rng.bounded(100));
        const bool other = r >= 90; // another account's notes share the file
        QByteArray tags;
        for (int t = 0, n = 1 + int(rng.bounded(3)); t < n; ++t)
            tags += QByteArray(t ? ",tag" : "tag") +
                    QByteArray::number(rng.bounded(500)).rightJustified(4, '0');
        const QByteArray title = "Note number " + QByteArray::number(i);
        QByteArray body = "<div><p>" + title + " with some text that goes on for a while.</p>";
        for (int k = 0; k < 6; ++k)
            body += "<p>Paragraph " + QByteArray::number(k) + " of the note &amp; more words</p>";
        body += "</div>";
        sqlite3_bind_text(st, 1, other ? "2002" : kUid, -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 2, 1 + int(rng.bounded(200)));
        sqlite3_bind_text(st, 3, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, body.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, tags.constData(), -1, SQLITE_TRANSIENT);
        const bool isNew = r < 2;
        if (isNew) {
            sqlite3_bind_null(st, 7);
            sqlite3_bind_null(st, 8);
        } else {
            sqlite3_bind_text(st, 7, QByteArray("n" + QByteArray::number(i)).constData(), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 8, "3", -1, SQLITE_STATIC);
        }
        sqlite3_bind_int(st, 9, r >= 2 && r < 5);              // in the trash
        sqlite3_bind_int(st, 10, r == 5);                      // changed locally
        sqlite3_bind_int(st, 11, r == 5 || (r >= 2 && r < 4)); // waiting to be sent
        sqlite3_bind_text(st, 12, r >= 6 && r < 11 ? "1" : "0", -1, SQLITE_STATIC);
        if (r >= 11 && r < 21)
            sqlite3_bind_int64(st, 13, now - i);
        else
            sqlite3_bind_null(st, 13);
        sqlite3_bind_int64(st, 14, now - qint64(i) * 60000);
        sqlite3_bind_int64(st, 15, now - qint64(i) * 30000);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The same statement through the C API: prepared once, then bound, stepped and read column by
// column for every run.
class RawQuery {
public:
    RawQuery(sqlite3* db, const QByteArray& sql, QList<QByteArray> binds)
        : m_binds(std::move(binds)) {
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &m_st, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
    }
    ~RawQuery() { sqlite3_finalize(m_st); }
    qint64 run() {
        for (int i = 0; i < m_binds.size(); ++i)
            sqlite3_bind_text(m_st, i + 1, m_binds[i].constData(), -1, SQLITE_STATIC);
        qint64 sink = 0;
        while (sqlite3_step(m_st) == SQLITE_ROW) {
            for (int c = 0, n = sqlite3_column_count(m_st); c < n; ++c) {
                if (sqlite3_column_type(m_st, c) == SQLITE_TEXT)
                    sink += sqlite3_column_bytes(m_st, c);
                else
                    sink += sqlite3_column_int64(m_st, c);
            }
        }
        sqlite3_reset(m_st);
        return sink;
    }

private:
    sqlite3_stmt* m_st = nullptr;
    QList<QByteArray> m_binds;
};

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
        sqlite3_open((PendraStorage::shareInstanse().storePath()).toUtf8().constData(), &db);
        for (const char* sql : kCountSql)
            sink += RawQuery(db, sql, {kUid}).run();
        sqlite3_close(db);
    } else {
        PendraStorage::setCurrentUserIdSource([] { return QString::fromLatin1(kUid); });
        if (!PendraStorage::shareInstanse().managedObjectContext())
            return 1;
        sink += PendraStorage::queryNoteCountByUserID() + PendraStorage::queryTrashCountByUserID() +
                PendraStorage::queryStaredCountByUserID() +
                PendraStorage::queryUnSyncCountByUserID() +
                PendraStorage::queryRecentOpenCountByUserID();
    }
    std::printf("%.2f %lld\n", peakRssMiB(), static_cast<long long>(sink));
    return 0;
}

double childPeakRss(const QString& mode) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {mode});
    p.waitForFinished(120000);
    return p.readAllStandardOutput().split(' ').value(0).toDouble();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && (qstrcmp(argv[1], "--open-and-count") == 0 ||
                     qstrcmp(argv[1], "--open-and-count-raw") == 0))
        return openAndCount(qstrcmp(argv[1], "--open-and-count-raw") == 0);

    const int notes = intArg(argc, argv, "--notes", 100000);
    const int rounds = intArg(argc, argv, "--rounds", 15);
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    PendraStorage::setCurrentUserIdSource([] { return QString::fromLatin1(kUid); });
    StoreContext* ctx = PendraStorage::shareInstanse().managedObjectContext();
    if (!ctx)
        return 1;
    std::printf("building a store of %d notes in 200 notebooks with 500 tags...\n", notes);
    std::fflush(stdout);
    populate(PendraStorage::shareInstanse().storePath(), notes);

    sqlite3* raw = nullptr;
    sqlite3_open(PendraStorage::shareInstanse().storePath().toUtf8().constData(), &raw);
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
                   "(uid IS ?1 AND version IS NULL AND isDelete = 0)"
                   " OR (uid IS ?1 AND isDelete = 1 AND isFinish = 1 AND rid IS NOT NULL)"
                   " OR (uid IS ?1 AND isUpdate = 1 AND isFinish = 1 AND rid IS NOT NULL)",
                   nullptr),
         {kUid}},
    };
    std::printf("median of %d runs each, microseconds; ratio = ours / reference (target <= "
                "1.50)\n",
                rounds);
    double worst = 0;
    for (const Op& op : ops) {
        RawQuery reference(raw, op.sql, op.binds);
        const double theirs = medianMicros(rounds, [&] { sink += reference.run(); });
        const double ours = medianMicros(rounds, op.ours);
        printRow(QString::fromLatin1(op.name), ours, theirs, u"us"_s);
        worst = std::max(worst, ours / theirs);
    }
    sqlite3_close(raw);
    PendraStorage::shareInstanse().close();

    const double rss = childPeakRss(u"--open-and-count"_s);
    const double rssRaw = childPeakRss(u"--open-and-count-raw"_s);
    printRow(u"peak RSS: open store + counts"_s, rss, rssRaw, u"MiB"_s);
    std::printf("worst query ratio %.2f (target <= 1.50); peak RSS %.1f MiB (target < 64)\n", worst,
                rss);
    return sink == 42 ? 2 : 0; // keeps the work from being optimised away
}
