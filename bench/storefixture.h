#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace pendra {
class StoreContext;
}

namespace pendra::bench {

// The account whose notes the benchmarks query; a tenth of the notes belong to another one.
inline const char* const kUid = "1001";
// The word that occurs in exactly one note in a hundred.
inline const char* const kRareWord = "zebra";

// Fills a fresh store file with `notes` notes in 200 notebooks with 500 tags, straight through
// SQLite so that building is not what is measured.
void populate(const QString& path, int notes);

// Points the data folder at `dataHome`, opens the store as the program does for the account
// kUid, fills it with `notes` notes and opens a second, raw connection to the same file. The
// store's context, or null when it did not open.
StoreContext* openPopulatedStore(const QString& dataHome, int notes, sqlite3** raw);

// A statement through the sqlite3 C API: prepared once, then bound, stepped and read column by
// column for every run.
class RawQuery {
public:
    RawQuery(sqlite3* db, const QByteArray& sql, QList<QByteArray> binds);
    ~RawQuery();
    qint64 run();

private:
    sqlite3_stmt* m_st = nullptr;
    QList<QByteArray> m_binds;
};

} // namespace pendra::bench
