// The note list on a large account: "All notes" by update time with month groups, and a search
// for a word in 1% of the notes, through NoteListQuery against the equivalent SQL run through the
// sqlite3 C API on the same file.
#include "../benchutil.h"
#include "../storefixture.h"
#include "session/notelistquery.h"
#include "store/pendrastorage.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace pendra;
using namespace pendra::bench;
using namespace Qt::StringLiterals;

namespace {
const QByteArray kListSql =
    "SELECT n.id, n.title, n.abstracts, n.updatetime, n.createtime, n.ordercreatedatemonth, "
    "n.orderupdatedatemonth, n.category, n.accesslevel, n.encrypted, n.tag, n.pdimportance, n.rid, "
    "n.isDelete, n.isUpdate, n.realdelete, n.lastviewdate, n.uid, c.name "
    "FROM Note n LEFT JOIN PDCategory c ON c.id = n.category WHERE n.isDelete = 0 AND n.uid IS ? ";
const QByteArray kOrder = "ORDER BY n.updatetime DESC, n.id DESC";
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int notes = intArg(argc, argv, "--notes", 100000);
    const int rounds = intArg(argc, argv, "--rounds", 9);
    QTemporaryDir dir;
    sqlite3* raw = nullptr;
    StoreContext* ctx = openPopulatedStore(dir.path(), notes, &raw);
    if (!ctx)
        return 1;

    qint64 sink = 0;
    qsizetype listed = 0, found = 0;
    NoteListQuery all;
    all.sortIndex = NoteListQuery::SortUpdated;
    all.reverse = true;
    NoteListQuery search = all;
    search.search = QString::fromLatin1(kRareWord);

    // The same work by hand: ids and group values of every row, then the first screen of notes.
    RawQuery allIds(
        raw,
        "SELECT n.id, n.title, n.ordercreatedatemonth, n.orderupdatedatemonth, c.name FROM Note n "
        "LEFT JOIN PDCategory c ON c.id = n.category WHERE n.isDelete = 0 AND n.uid IS ? " +
            kOrder,
        {kUid});
    RawQuery firstScreen(raw, kListSql + kOrder + " LIMIT 40", {kUid});

    const QByteArray like = "%" + QByteArray(kRareWord) + "%";
    RawQuery searchRaw(
        raw, kListSql + "AND (n.title LIKE ?2 OR n.content LIKE ?2 OR n.tag LIKE ?2) " + kOrder,
        {kUid, like});

    std::printf("median of %d runs each, milliseconds; ratio = ours / reference (target <= 2.00)\n",
                rounds);
    double worst = 0;
    struct Row {
        const char* name;
        std::function<void()> ours;
        std::function<qint64()> reference;
    } rows[] = {
        {"all notes by update time, month groups",
         [&] {
             // As the list shows it: all rows and groups, and the first screen of notes.
             const auto rows = all.fetchRows(*ctx);
             listed = rows.size();
             for (qsizetype i = 0; i < std::min<qsizetype>(rows.size(), 40); ++i)
                 sink += rows.note(i).id();
         },
         [&] { return allIds.run() + firstScreen.run(); }},
        {"search for a word in 1% of notes", [&] { found = search.fetchNotes(*ctx).size(); },
         [&] { return searchRaw.run(); }},
    };
    for (const Row& r : rows) {
        const double ours = medianMicros(rounds, r.ours);
        const double reference = medianMicros(rounds, [&] { sink += r.reference(); });
        printRow(QString::fromLatin1(r.name), ours / 1000.0, reference / 1000.0, u"ms"_s);
        worst = std::max(worst, ours / reference);
    }
    const double full = medianMicros(3, [&] { listed = all.fetchNotes(*ctx).size(); });
    std::printf("for comparison, every note of the list loaded at once: %.1f ms\n", full / 1000.0);
    std::printf("list rows (headers and notes): %lld; search rows: %lld; worst ratio %.2f (target "
                "<= 2.00)\n",
                qint64(listed), qint64(found), worst);
    sqlite3_close(raw);
    return sink == -1 ? 1 : 0;
}
