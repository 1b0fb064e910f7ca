/*
 * Drives the pendra-cli binary end to end against dev services. Cli shares one service with a
 * preset account across its tests, and each CliRunner there acts as a separate machine with its
 * own folders. CliSync gives every test its own service with two signed-in machines, the first
 * synchronised once. The tests cover sign-in and account storage, and a tagged note with an
 * attachment travelling between machines and back. They check exit codes and messages of failing
 * commands, including an unreachable or unfamiliar service. With faults switched on, they check
 * that concurrent syncs upload a note once and slow attachment downloads still finish.
 */
#include "clirunner.h"
#include "devserviceprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pendra::test;

namespace {

class Cli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The account is given as login:password:nickname; the nickname Erin is what "accounts
        // --json" later reports as the name.
        s_service = new DevServiceProcess({u"--account"_s, u"erin:open sesame:Erin"_s});
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    // A service that failed to start fails each test here instead of partway through.
    void SetUp() override { ASSERT_TRUE(s_service->isRunning()); }
    static bool connect(const CliRunner& c) {
        return c.connect(s_service->apiBase(), s_service->fileBase(), u"erin"_s, u"open sesame"_s);
    }
    // Titles of the live notes, from "notes --json".
    static QStringList titles(const CliRunner& c, const QStringList& filter = {}) {
        QStringList out;
        // The filter goes after --json, e.g. {"--tag","weekly"} runs "notes --json --tag weekly";
        // the reply is a list of groups, each with a notes array, and sorting makes comparisons
        // ignore order.
        const auto r = c.run(QStringList{u"notes"_s, u"--json"_s} + filter);
        for (const QJsonValue& g : r.json().array())
            for (const QJsonValue& n : g.toObject().value(u"notes"_s).toArray())
                out.append(n.toObject().value(u"title"_s).toString());
        out.sort();
        return out;
    }
    static inline DevServiceProcess* s_service = nullptr;
};

TEST_F(Cli, SignInRefusesAWrongPasswordAndStoresTheAccountOnce) {
    CliRunner c;
    // Only the API host is set; that is enough for sign-in.
    ASSERT_EQ(c.run({u"config"_s, u"set"_s, u"PENDRA_API_HOST"_s, s_service->apiBase()}).exitCode,
              0);
    // The password is read from stdin, one line ending in a newline.
    const auto wrong = c.run({u"signin"_s, u"erin"_s}, "nope\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.err.contains("用户名或密码错误")) << wrong.err.toStdString();
    // A whitespace-only password is refused with exit code 1 as well.
    EXPECT_EQ(c.run({u"signin"_s, u"erin"_s}, "   \n").exitCode, 1);
    // The first successful sign-in passes --sync-attachments and the second does not, so the
    // "false" expected below shows the second sign-in's choice is stored on the same single
    // account.
    EXPECT_EQ(c.run({u"signin"_s, u"erin"_s, u"--sync-attachments"_s}, "open sesame\n").exitCode,
              0);
    EXPECT_EQ(c.run({u"signin"_s, u"erin"_s}, "open sesame\n").exitCode, 0);
    const QJsonArray accounts = c.run({u"accounts"_s, u"--json"_s}).json().array();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts[0].toObject().value(u"name"_s).toString(), u"Erin"_s);
    EXPECT_TRUE(accounts[0].toObject().value(u"current"_s).toBool());
    const QString id = accounts[0].toObject().value(u"id"_s).toString();
    // The attachment setting is kept per account under a key ending in the account id.
    EXPECT_EQ(c.run({u"config"_s, u"get"_s, u"SYNC_WITH_ATTACH_KEY_"_s + id}).out.trimmed(),
              "false")
        << "the second sign-in stores the check box as given";
    EXPECT_EQ(c.run({u"signout"_s}).exitCode, 0);
    // Once signed out, listing notes fails with 1, as it does before any sign-in.
    EXPECT_EQ(c.run({u"notes"_s}).exitCode, 1);
}

TEST_F(Cli, TwoMachinesShareNotesThroughTheService) {
    CliRunner a, b;
    ASSERT_TRUE(connect(a));
    ASSERT_TRUE(connect(b));
    ASSERT_EQ(a.run({u"sync"_s}).exitCode, 0);
    const auto created = a.run(
        {u"new"_s, u"--title"_s, u"Shopping"_s, u"--tags"_s, u"home,weekly"_s}, "<p>milk</p>");
    ASSERT_EQ(created.exitCode, 0);
    QFile file(a.path(u"list.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("eggs");
    file.close();
    ASSERT_EQ(
        a.run({u"attach"_s, QString::fromUtf8(created.out.trimmed()), file.fileName()}).exitCode,
        0);
    const auto synced = a.run({u"sync"_s, u"--json"_s});
    ASSERT_EQ(synced.exitCode, 0) << synced.err.toStdString();
    EXPECT_EQ(synced.json().object().value(u"uploadedNotes"_s).toInt(), 1);
    EXPECT_EQ(synced.json().object().value(u"uploadedAttachments"_s).toInt(), 1);

    // --attachments makes b download the attachment files too.
    ASSERT_EQ(b.run({u"sync"_s, u"--attachments"_s}).exitCode, 0);
    EXPECT_TRUE(titles(b).contains(u"Shopping"_s));
    EXPECT_EQ(titles(b, {u"--tag"_s, u"weekly"_s}), QStringList{u"Shopping"_s});
    // Takes field 0 of the tab-separated second output line (index 1); searching "MILK" must find
    // the note whose content is "milk".
    const QString rid = QString::fromUtf8(b.run({u"notes"_s, u"--search"_s, u"MILK"_s})
                                              .out.split('\n')
                                              .value(1)
                                              .split('\t')
                                              .value(0));
    ASSERT_FALSE(rid.isEmpty());
    EXPECT_EQ(b.run({u"edit"_s, rid, u"--content"_s}, "<p>milk and bread</p>").exitCode, 0);
    // b uploads its edit first, so a's sync brings the new content down.
    ASSERT_EQ(b.run({u"sync"_s}).exitCode, 0);
    ASSERT_EQ(a.run({u"sync"_s}).exitCode, 0);
    const QJsonObject shown = a.run({u"show"_s, rid, u"--json"_s}).json().object();
    EXPECT_EQ(shown.value(u"content"_s).toString(), u"<p>milk and bread</p>"_s);

    // Trashing on a reaches b as a trashed note rather than a removal.
    EXPECT_EQ(a.run({u"trash"_s, rid}).exitCode, 0);
    ASSERT_EQ(a.run({u"sync"_s}).exitCode, 0);
    ASSERT_EQ(b.run({u"sync"_s}).exitCode, 0);
    EXPECT_EQ(titles(b, {u"--trash"_s}), QStringList{u"Shopping"_s});
}

TEST_F(Cli, FailuresExitNonZeroWithAMessage) {
    CliRunner c;
    struct Case {
        QStringList args;
        int code;
    } cases[] = {
        {{}, 2},
        {{u"frobnicate"_s}, 2},
        {{u"notes"_s}, 1},
    };
    for (const Case& k : cases) {
        const auto r = c.run(k.args);
        EXPECT_EQ(r.exitCode, k.code) << k.args.join(u' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    ASSERT_TRUE(connect(c));
    ASSERT_EQ(c.run({u"sync"_s}).exitCode, 0);
    // After a working sign-in and sync, each of these exits with 1 and an error prefixed
    // "pendra-cli: ".
    const QStringList failing[] = {
        {u"show"_s, u"nosuch"_s},
        {u"notes"_s, u"--notebook"_s, u"Nope"_s},
        {u"notes"_s, u"--sort"_s, u"sideways"_s},
        {u"export"_s, u"--all"_s},
        {u"edit"_s, u"nosuch"_s, u"--title"_s, u"x"_s},
        {u"tag"_s, u"delete"_s, u"nosuch"_s},
        {u"use"_s, u"nobody"_s},
    };
    for (const QStringList& args : failing) {
        const auto r = c.run(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("pendra-cli: ")) << args.join(u' ').toStdString();
    }
    // No service: the sync fails, says what failed, and counts nothing as uploaded.
    ASSERT_EQ(c.run({u"new"_s, u"--title"_s, u"Offline"_s}, "<p>x</p>").exitCode, 0);
    ASSERT_EQ(
        c.run({u"config"_s, u"set"_s, u"PENDRA_API_HOST"_s, u"http://127.0.0.1:1"_s}).exitCode, 0);
    const auto offline = c.run({u"sync"_s});
    EXPECT_EQ(offline.exitCode, 1);
    EXPECT_TRUE(offline.out.contains("uploaded 0 notes")) << offline.out.toStdString();
    EXPECT_TRUE(offline.err.contains("failed: creating note \"Offline\""))
        << offline.err.toStdString();
    EXPECT_TRUE(offline.err.contains("pendra-cli: the synchronisation did not complete"));

    // A service that no longer knows the account's token: sign in again.
    DevServiceProcess stranger;
    ASSERT_TRUE(stranger.isRunning());
    ASSERT_EQ(c.run({u"config"_s, u"set"_s, u"PENDRA_API_HOST"_s, stranger.apiBase()}).exitCode, 0);
    const auto refused = c.run({u"sync"_s, u"--json"_s});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("sign in again")) << refused.err.toStdString();
    // toInt(-1) makes a missing key fail the check instead of reading as 0.
    EXPECT_EQ(refused.json().object().value(u"uploadedNotes"_s).toInt(-1), 0);
    EXPECT_GT(refused.json().object().value(u"failures"_s).toInt(), 0);
}

// Two machines of one account on a service of their own (the tests switch its faults on), the
// first synchronised once.
class CliSync : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.isRunning());
        for (const CliRunner* c : {&m_a, &m_b})
            ASSERT_TRUE(c->connect(service.apiBase(), service.fileBase(), u"max"_s, u"pw"_s));
        ASSERT_EQ(m_a.run({u"sync"_s}).exitCode, 0);
    }
    // A member, so each CliSync test starts its own service and can switch faults without
    // affecting other tests.
    DevServiceProcess service{{u"--account"_s, u"max:pw"_s}};
    CliRunner m_a, m_b;
};

// Two synchronisations of one data folder at once (the window and a script, say): the second
// waits for the first, and a new note reaches the service once.
TEST_F(CliSync, TwoSyncsOfOneStoreSendANewNoteOnce) {
    CliRunner& m = m_a;
    CliRunner& other = m_b;
    ASSERT_EQ(m.run({u"new"_s, u"--title"_s, u"Twice?"_s}, "<p>once</p>").exitCode, 0);
    // 300 ms added to each request stretches the first sync long enough for the second to start
    // during it.
    service.control(u"/_control/faults"_s, {{u"latencyMs"_s, 300}});
    auto first = m.start({u"sync"_s});
    auto second = m.start({u"sync"_s});
    ASSERT_TRUE(first && second);
    const auto a = CliRunner::finish(*first);
    const auto b = CliRunner::finish(*second);
    service.control(u"/_control/faults"_s, {});
    EXPECT_EQ(a.exitCode, 0) << a.err.toStdString();
    EXPECT_EQ(b.exitCode, 0) << b.err.toStdString();
    // Either process may be the one that waits, so the message is looked for in both stderr
    // streams.
    EXPECT_TRUE(QByteArray(a.err + b.err).contains("waiting for another synchronisation"));
    ASSERT_EQ(other.run({u"sync"_s}).exitCode, 0);
    const QJsonArray groups = other.run({u"notes"_s, u"--json"_s}).json().array();
    ASSERT_EQ(groups.size(), 1);
    // One notebook group holding one note: the new note reached the service only once.
    EXPECT_EQ(groups[0].toObject().value(u"notes"_s).toArray().size(), 1);
}

// Attachment files that take a while to arrive are waited for, not given up on.
TEST_F(CliSync, SlowAttachmentFilesStillArrive) {
    CliRunner& a = m_a;
    CliRunner& b = m_b;
    const auto created = a.run({u"new"_s, u"--title"_s, u"With file"_s}, "<p>see file</p>");
    ASSERT_EQ(created.exitCode, 0);
    QFile file(a.path(u"slow.bin"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 1500 bytes, so at one byte a millisecond the file's body alone takes about 1.5 s.
    file.write(QByteArray(1500, 's'));
    file.close();
    ASSERT_EQ(
        a.run({u"attach"_s, QString::fromUtf8(created.out.trimmed()), file.fileName()}).exitCode,
        0);
    ASSERT_EQ(a.run({u"sync"_s}).exitCode, 0);
    // Every reply body now trickles out a byte each millisecond: the file takes well over a second.
    service.control(u"/_control/faults"_s, {{u"dripMs"_s, 1}});
    const auto synced = b.run({u"sync"_s, u"--attachments"_s, u"--json"_s});
    service.control(u"/_control/faults"_s, {});
    EXPECT_EQ(synced.exitCode, 0) << synced.err.toStdString();
    // The attachment counts as downloaded and none as failed, so the slow transfer was not
    // abandoned.
    EXPECT_EQ(synced.json().object().value(u"downloadedAttachments"_s).toInt(), 1);
    EXPECT_EQ(synced.json().object().value(u"failedAttachments"_s).toInt(), 0);
}

} // namespace
