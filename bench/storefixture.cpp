/*
 * Builds a benchmark store. populate writes 200 notebooks, 500 tags and the requested number of
 * notes straight into the PDCategory, PDTag and Note tables of an existing SQLite file, all inside
 * one transaction. Its generator is seeded with 42, so every build makes the same choices. It
 * creates no tables, so openPopulatedStore first opens the store through PendraStorage for account
 * kUid, then fills that store's file and opens a second, raw connection to it. RawQuery holds one
 * prepared statement that each run rebinds, steps to the end and reduces to a single number.
 */
#include "storefixture.h"

#include "store/pendrastorage.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <cstdio>
#include <sqlite3.h>

namespace pendra::bench {

void populate(const QString& path, int notes) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // One transaction around every insert, committed at the end, so SQLite writes the file out
    // once rather than once per row.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    QRandomGenerator rng(42);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO PDCategory (name, uid, accesslevel, ndefault, rid, "
                       "version) VALUES (?, ?, 0, ?, ?, '1')",
                       -1, &st, nullptr);
    // Notebook i gets rid "c<i>", and only notebook 0 has ndefault set to 1.
    for (int i = 0; i < 200; ++i) {
        const QByteArray name = "Notebook " + QByteArray::number(i);
        sqlite3_bind_text(st, 1, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, kUid, -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 3, i == 0);
        // SQLITE_TRANSIENT is needed because the QByteArray temporary dies at the end of this
        // statement, before sqlite3_step reads it.
        sqlite3_bind_text(st, 4, QByteArray("c" + QByteArray::number(i)).constData(), -1,
                          SQLITE_TRANSIENT);
        sqlite3_step(st);
        // sqlite3_reset keeps the bindings, and the next iteration overwrites every one of them.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "INSERT INTO PDTag (tagname, uid) VALUES (?, ?)", -1, &st, nullptr);
    for (int i = 0; i < 500; ++i) {
        // Names are zero-padded to four digits, tag0000 to tag0499, which is the same form the
        // notes' tag lists use.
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
                       "createtime, updatetime, ordercreatedatemonth, orderupdatedatemonth) "
                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < notes; ++i) {
        // One draw r in [0, 100) picks each note's state: below 2 new, 2 to 4 in the trash, 5
        // changed locally, 6 to 10 important, 11 to 20 recently viewed, and 90 or above another
        // account's.
        const int r = int(rng.bounded(100));
        const bool other = r >= 90; // another account's notes share the file
        QByteArray tags;
        // Each note gets one to three names joined by commas, each drawn from the 500 tags, so a
        // note can list the same tag twice.
        for (int t = 0, n = 1 + int(rng.bounded(3)); t < n; ++t)
            tags += QByteArray(t ? ",tag" : "tag") +
                    QByteArray::number(rng.bounded(500)).rightJustified(4, '0');
        const QByteArray title = "Note number " + QByteArray::number(i);
        QByteArray body = "<div><p>" + title + " with some text that goes on for a while.</p>";
        for (int k = 0; k < 6; ++k)
            body += "<p>Paragraph " + QByteArray::number(k) + " of the note &amp; more words</p>";
        // Notes 0, 100, 200 and so on carry kRareWord, so 10,000 notes give 100 of them.
        if (i % 100 == 0)
            body += "<p>A " + QByteArray(kRareWord) + " crossed the road.</p>";
        body += "</div>";
        sqlite3_bind_text(st, 1, other ? "2002" : kUid, -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 2, 1 + int(rng.bounded(200)));
        sqlite3_bind_text(st, 3, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, body.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, tags.constData(), -1, SQLITE_TRANSIENT);
        // New notes (r 0 or 1) get NULL rid and version, and all others get rid "n<i>" and version
        // "3".
        const bool isNew = r < 2;
        if (isNew) {
            // Both branches must bind, because reset would otherwise leave the previous note's
            // values in place.
            sqlite3_bind_null(st, 7);
            sqlite3_bind_null(st, 8);
        } else {
            sqlite3_bind_text(st, 7, QByteArray("n" + QByteArray::number(i)).constData(), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 8, "3", -1, SQLITE_STATIC);
        }
        sqlite3_bind_int(st, 9, r >= 2 && r < 5);              // in the trash
        sqlite3_bind_int(st, 10, r == 5);                      // changed locally
        // isFinish is set for r 2, 3 and 5: two of the three trashed notes and the locally changed
        // one.
        sqlite3_bind_int(st, 11, r == 5 || (r >= 2 && r < 4)); // waiting to be sent
        sqlite3_bind_text(st, 12, r >= 6 && r < 11 ? "1" : "0", -1, SQLITE_STATIC);
        // About one note in ten gets a last-view time, one millisecond apart from note to note.
        if (r >= 11 && r < 21)
            sqlite3_bind_int64(st, 13, now - i);
        else
            sqlite3_bind_null(st, 13);
        // Note i was created i minutes and updated i half-minutes before now; for i = 2 that is
        // now - 120000 and now - 60000 ms.
        sqlite3_bind_int64(st, 14, now - qint64(i) * 60000);
        sqlite3_bind_int64(st, 15, now - qint64(i) * 30000);
        // The month columns hold PendraStorage::monthOf of those same two instants, in
        // milliseconds.
        auto month = [](qint64 ms) {
            return PendraStorage::monthOf(QDateTime::fromMSecsSinceEpoch(ms)).toMSecsSinceEpoch();
        };
        sqlite3_bind_int64(st, 16, month(now - qint64(i) * 60000));
        sqlite3_bind_int64(st, 17, month(now - qint64(i) * 30000));
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

StoreContext* openPopulatedStore(const QString& dataHome, int notes, sqlite3** raw) {
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    StoreContext::setCurrentUserIdSource([] { return QString::fromLatin1(kUid); });
    StoreContext* ctx = PendraStorage::shareInstanse().managedObjectContext();
    // When the store does not open, nothing is populated and raw is left untouched.
    if (!ctx)
        return nullptr;
    std::printf("building a store of %d notes in 200 notebooks with 500 tags...\n", notes);
    std::fflush(stdout);
    const QByteArray path = PendraStorage::shareInstanse().storePath().toUtf8();
    populate(QString::fromUtf8(path), notes);
    // The caller owns this connection and must close it; it sees every row that populate
    // committed.
    sqlite3_open(path.constData(), raw);
    return ctx;
}

RawQuery::RawQuery(sqlite3* db, const QByteArray& sql, QList<QByteArray> binds)
    : m_binds(std::move(binds)) {
    // On failure m_st stays null, the message goes to stderr, and the object is still constructed.
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &m_st, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
}

RawQuery::~RawQuery() {
    // sqlite3_finalize on a null statement does nothing.
    sqlite3_finalize(m_st);
}

qint64 RawQuery::run() {
    for (int i = 0; i < m_binds.size(); ++i)
        sqlite3_bind_text(m_st, i + 1, m_binds[i].constData(), -1, SQLITE_STATIC);
    qint64 sink = 0;
    // Every row is read in full. Text columns add their byte length and columns of any other type
    // add their integer value, so the result depends on every column read.
    while (sqlite3_step(m_st) == SQLITE_ROW) {
        for (int c = 0, n = sqlite3_column_count(m_st); c < n; ++c) {
            if (sqlite3_column_type(m_st, c) == SQLITE_TEXT)
                sink += sqlite3_column_bytes(m_st, c);
            else
                sink += sqlite3_column_int64(m_st, c);
        }
    }
    // The reset lets the next run start again from the first row.
    sqlite3_reset(m_st);
    return sink;
}

} // namespace pendra::bench
