// The source list on a large account: the whole tree (special lists, 200 notebooks, 500 tags,
// every node counted) as the main window rebuilds it after each change, against the same tree
// with each tag counted by its own query, measured once in the same run.
#include "../benchutil.h"
#include "../storefixture.h"
#include "sourcelist/outlineviewtreenodebuilder.h"
#include "store/pendrastorage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace pendra;
using namespace pendra::bench;
using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int notes = intArg(argc, argv, "--notes", 100000);
    const int rounds = intArg(argc, argv, "--rounds", 9);
    QTemporaryDir dir;
    sqlite3* raw = nullptr;
    StoreContext* ctx = openPopulatedStore(dir.path(), notes, &raw);
    if (!ctx)
        return 1;

    OutlineViewTreeNodeBuilder::Options options;
    options.hideUnusedTags = false; // every tag counted and shown
    const OutlineViewTreeNodeBuilder builder(options);
    qint64 sink = 0;
    size_t nodes = 0;
    const double ours = medianMicros(rounds, [&] {
        const OutlineTree tree = builder.build(*ctx);
        nodes = 0;
        for (const auto& group : tree)
            for (const auto& child : group->childNodes) {
                sink += child->nodeCount;
                nodes += 1 + child->childNodes.size();
            }
    });

    // Its parts.
    QStringList names;
    for (const PDTag& t : PendraStorage::getTagArrayFromDB(*ctx))
        names.append(t.tagname());
    const double tags =
        medianMicros(rounds, [&] { sink += NoteFilter::countTags(*ctx, names).size(); });
    const double specials = medianMicros(
        rounds, [&] { sink += qint64(builder.reloadTopTreeNodeItems(*ctx)->nodeCount); });
    const double books = medianMicros(rounds, [&] {
        sink += qint64(builder.reloadCategoryTreeNodePrevateItems(*ctx)->childNodes.size());
    });
    RawQuery scan(raw,
                  "SELECT n.tag FROM Note n WHERE n.isDelete = 0 AND n.uid IS ? AND "
                  "length(n.tag) > 0",
                  {kUid});
    const double scanOnly = medianMicros(rounds, [&] { sink += scan.run(); });
    std::printf("parts: tags %.1f ms (reading the tag strings alone through sqlite3: %.1f ms), "
                "special lists %.1f ms, private notebooks %.1f ms\n",
                tags / 1000.0, scanOnly / 1000.0, specials / 1000.0, books / 1000.0);

    // The same tree with one count query per tag, once (it takes seconds).
    QElapsedTimer t;
    t.start();
    {
        OutlineTree tree = builder.build(*ctx);
        for (auto& tag : tree[3]->childNodes)
            tag->refreshCount(*ctx);
        sink += qint64(tree[3]->childNodes.size());
    }
    const double oneByOne = double(t.nsecsElapsed()) / 1e6;

    std::printf("median of %d rebuilds, milliseconds; %zu nodes (target: ours <= 50 ms)\n", rounds,
                nodes);
    printRow(u"source list with every count, %1 notes"_s.arg(notes), ours / 1000.0, oneByOne,
             u"ms"_s);
    sqlite3_close(raw);
    return sink == -1 ? 1 : 0;
}
