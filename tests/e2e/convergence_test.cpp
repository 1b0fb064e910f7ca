#include "clirunner.h"
#include "devserviceprocess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <cstdio>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pendra::test;

namespace {

// Two machines edit the same account at random while the service fails now and then, also while
// one of them synchronises, and sometimes synchronise twice at once. After the faults stop and
// each side syncs twice, both hold the same notes (except notes trashed before their first upload,
// which stay where they were written), and every text either side wrote is still in some note (or
// in a conflict copy) unless that side purged it.
class Convergence {
public:
    explicit Convergence(quint32 seed)
        : m_seed(seed)
        , m_rng(seed) {}

    void run(int steps) {
        DevServiceProcess service({u"--account"_s, u"conv:pw"_s});
        ASSERT_TRUE(service.isRunning());
        CliRunner machines[2];
        for (CliRunner& m : machines) {
            ASSERT_TRUE(m.connect(service.apiBase(), service.fileBase(), u"conv"_s, u"pw"_s));
            ASSERT_EQ(m.run({u"sync"_s}).exitCode, 0);
        }
        service.control(u"/_control/faults"_s, {{u"failEvery"_s, 7},
                                                {u"failStatus"_s, 500},
                                                {u"dropEvery"_s, 11},
                                                {u"latencyMs"_s, 2}});
        for (int i = 0; i < steps; ++i)
            step(machines, int(m_rng.bounded(2)), i);
        service.control(u"/_control/faults"_s, {});
        for (int round = 0; round < 2; ++round)
            for (CliRunner& m : machines) {
                const auto r = m.run({u"sync"_s});
                ASSERT_EQ(r.exitCode, 0) << r.err.right(3000).toStdString();
            }

        const QStringList a = snapshot(machines[0], false);
        const QStringList b = snapshot(machines[1], false);
        EXPECT_EQ(a.join(u'\n').toStdString(), b.join(u'\n').toStdString())
            << "the two machines differ";
        const QString everything =
            (snapshot(machines[0], true) + snapshot(machines[1], true)).join(u'\n');
        for (const QString& token : std::as_const(m_written))
            EXPECT_TRUE(everything.contains(token)) << "lost text " << token.toStdString();
    }

private:
    QString token(int i) { return u"tok-%1-%2"_s.arg(m_seed).arg(i); }

    // Live notes of a machine as (ref, title, trashed).
    QList<QJsonObject> listed(const CliRunner& m, bool trash) {
        QList<QJsonObject> out;
        const QStringList args = trash ? QStringList{u"notes"_s, u"--trash"_s, u"--json"_s}
                                       : QStringList{u"notes"_s, u"--json"_s};
        for (const QJsonValue& g : m.run(args).json().array())
            for (const QJsonValue& n : g.toObject().value(u"notes"_s).toArray())
                out.append(n.toObject());
        return out;
    }

    // The edit is made from the text "show" gave: when a sync brought another version meanwhile,
    // the edit is refused (and not counted) rather than written over that version.
    void appendToken(const CliRunner& m, const QString& ref, int i) {
        const QString t = token(i);
        const QJsonObject shown = m.run({u"show"_s, ref, u"--json"_s}).json().object();
        const QByteArray old = shown.value(u"content"_s).toString().toUtf8();
        if (m.run({u"edit"_s, ref, u"--content"_s, u"--if-checksum"_s,
                   shown.value(u"checksum"_s).toString()},
                  old + "<p>" + t.toUtf8() + "</p>")
                .exitCode == 0)
            m_written.insert(t);
    }

    void step(const CliRunner* machines, int which, int i) {
        const CliRunner& m = machines[which];
        const int op = int(m_rng.bounded(14));
        const QList<QJsonObject> live = listed(m, false);
        const QString some = live.isEmpty()
                                 ? QString()
                                 : live[m_rng.bounded(int(live.size()))].value(u"ref"_s).toString();
        if (qEnvironmentVariableIsSet("PENDRA_CONVERGENCE_TRACE"))
            std::fprintf(stderr, "step %d: machine %d, operation %d, note %s\n", i, which, op,
                         qPrintable(some));
        switch (op) {
        case 0:
        case 1: {
            const QString t = token(i);
            if (m.run({u"new"_s, u"--title"_s, u"note "_s + t}, "<p>" + t.toUtf8() + "</p>")
                    .exitCode == 0)
                m_written.insert(t);
            break;
        }
        case 2:
        case 3:
            if (!some.isEmpty())
                appendToken(m, some, i);
            break;
        case 4:
            if (!some.isEmpty())
                m.run({u"edit"_s, some, u"--tags"_s, u"t%1"_s.arg(m_rng.bounded(3))});
            break;
        case 5:
            if (!some.isEmpty())
                m.run({u"star"_s, some});
            break;
        case 6:
            if (!some.isEmpty())
                m.run({u"trash"_s, some});
            break;
        case 7: {
            const QList<QJsonObject> trash = listed(m, true);
            if (trash.isEmpty())
                break;
            const QString ref = trash.first().value(u"ref"_s).toString();
            if (m_rng.bounded(2) == 0) {
                m.run({u"restore"_s, ref});
            } else {
                // Purged on purpose: what this machine holds of it may go.
                const QString content = m.run({u"show"_s, ref, u"--json"_s})
                                            .json()
                                            .object()
                                            .value(u"content"_s)
                                            .toString();
                static const QRegularExpression tok(u"tok-\\d+-\\d+"_s);
                for (auto it = tok.globalMatch(content); it.hasNext();)
                    m_written.remove(it.next().captured());
                m.run({u"purge"_s, ref});
            }
            break;
        }
        case 8:
            if (!some.isEmpty()) {
                QFile f(m.path(u"att-%1.txt"_s.arg(i)));
                f.open(QIODevice::WriteOnly);
                f.write("attachment " + QByteArray::number(i));
                f.close();
                m.run({u"attach"_s, some, f.fileName()});
            }
            break;
        case 10: {
            // Notebooks: add one, or file a note in another one.
            const QJsonArray books = m.run({u"notebooks"_s, u"--json"_s}).json().array();
            if (books.size() < 4 || some.isEmpty()) {
                m.run({u"notebook"_s, u"add"_s, u"book %1"_s.arg(i)});
            } else {
                const QString book =
                    books[m_rng.bounded(int(books.size()))].toObject().value(u"name"_s).toString();
                const QString t = token(i);
                if (m.run({u"new"_s, u"--notebook"_s, book, u"--title"_s, u"note "_s + t},
                          "<p>" + t.toUtf8() + "</p>")
                        .exitCode == 0)
                    m_written.insert(t);
            }
            break;
        }
        case 11: {
            // Rename or delete a notebook other than the default one; its notes go to the trash.
            const QJsonArray books = m.run({u"notebooks"_s, u"--json"_s}).json().array();
            QStringList names;
            for (const QJsonValue& b : books)
                if (!b.toObject().value(u"default"_s).toBool())
                    names.append(b.toObject().value(u"name"_s).toString());
            if (names.isEmpty())
                break;
            const QString name = names[m_rng.bounded(int(names.size()))];
            if (m_rng.bounded(2) == 0)
                m.run({u"notebook"_s, u"rename"_s, name, name + u"'"_s});
            else
                m.run({u"notebook"_s, u"delete"_s, name});
            break;
        }
        case 12:
            // An edit while the machine synchronises: it must reach the service, not be
            // overwritten by what the sync brings down.
            if (!some.isEmpty()) {
                auto sync = m.start({u"sync"_s});
                appendToken(m, some, i);
                if (sync)
                    CliRunner::finish(*sync);
            }
            break;
        case 13: {
            // Two synchronisations of one machine at once (the window and a script, say).
            auto first = m.start({u"sync"_s});
            auto second = m.start({u"sync"_s});
            for (auto* p : {first.get(), second.get()})
                if (p)
                    CliRunner::finish(*p);
            break;
        }
        default:
            m.run({u"sync"_s});
            break;
        }
    }

    // Every note of a machine, live and trashed, as sorted "title|starred|trashed|content" lines;
    // notes trashed before their first upload (no service id, so listed by their local
    // identifier) only with `localOnly`.
    QStringList snapshot(const CliRunner& m, bool localOnly) {
        QStringList out;
        for (bool trash : {false, true}) {
            for (const QJsonObject& n : listed(m, trash)) {
                if (trash && !localOnly &&
                    n.value(u"ref"_s).toString().startsWith(u"x-coredata://"_s))
                    continue;
                const QJsonObject full =
                    m.run({u"show"_s, n.value(u"ref"_s).toString(), u"--json"_s}).json().object();
                out.append(u"%1|%2|%3|%4|%5"_s.arg(
                    full.value(u"title"_s).toString(), full.value(u"pdimportance"_s).toString(),
                    trash ? u"trash"_s : u"live"_s, full.value(u"notebook"_s).toString(),
                    full.value(u"content"_s).toString()));
            }
        }
        const QJsonArray books = m.run({u"notebooks"_s, u"--json"_s}).json().array();
        for (const QJsonValue& b : books)
            out.append(u"notebook "_s + b.toObject().value(u"name"_s).toString());
        out.sort();
        return out;
    }

    quint32 m_seed;
    QRandomGenerator m_rng;
    QSet<QString> m_written;
};

TEST(Convergence, TwoMachinesAgreeAndLoseNoTextUnderFaults) {
    const QByteArray fromEnv = qgetenv("PENDRA_CONVERGENCE_SEEDS");
    QList<quint32> seeds{11, 12, 13};
    if (!fromEnv.isEmpty()) {
        seeds.clear();
        for (const QByteArray& s : fromEnv.split(','))
            seeds.append(s.toUInt());
    }
    const int steps = qEnvironmentVariableIntValue("PENDRA_CONVERGENCE_STEPS") > 0
                          ? qEnvironmentVariableIntValue("PENDRA_CONVERGENCE_STEPS")
                          : 30;
    for (quint32 seed : seeds) {
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << " (rerun with PENDRA_CONVERGENCE_SEEDS=" << seed << ")");
        Convergence(seed).run(steps);
    }
}

} // namespace
