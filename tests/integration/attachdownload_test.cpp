#include "net/asihttprequest.h"
#include "servicetest.h"
#include "session/notificationnames.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"
#include "sync/attachdownloads.h"
#include "sync/pendrahttpapiv2.h"

#include <QFile>
#include <QScopeGuard>

using namespace Qt::StringLiterals;
using namespace pendra;
namespace n = pendra::notifications;

namespace {

class AttachDownload : public test::ServiceTest {
protected:
    // A note whose files are on the service only: uploaded, then the local copies removed.
    QList<Attach> remoteFiles(const QList<QByteArray>& contents) {
        Note note =
            *PendraStorage::addNote(m_default, u"<p>files</p>"_s, QString(), u"Files"_s, ctx());
        EXPECT_EQ(PendraHttpApiV2::postRemoteNote(note, ctx()), 200);
        QList<Attach> out;
        for (qsizetype i = 0; i < contents.size(); ++i) {
            auto a = IOUtils::addDataToNote(note, u"file%1.bin"_s.arg(i), contents[i], ctx());
            PendraHttpApiV2::postRemoteAttach(*a, ctx());
            EXPECT_FALSE(a->url().isEmpty());
            QFile::remove(IOUtils::localAttachPath(*a, ctx()));
            QFile::remove(IOUtils::remoteAttachPath(*a, ctx()));
            EXPECT_FALSE(IOUtils::checkNoteAttachIsCached(*a, ctx()));
            out.append(*a);
        }
        return out;
    }
    // The downloaded copy of an attachment, when there is one.
    std::optional<QByteArray> downloaded(const Attach& a) {
        QFile f(IOUtils::remoteAttachPath(a, ctx()));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }
    // Every end an account-wide run announced (a second one would follow the first at once).
    QList<Notification> runAccountDownload(SyncAttachDownloadHelper& helper) {
        test::NotificationRecorder rec({n::kAttachDownloadSyncFinish});
        helper.startSyncAttachByCurrentUser();
        EXPECT_TRUE(test::waitUntil([&] { return !rec.received.isEmpty(); }));
        test::waitUntil([&] { return rec.received.size() > 1; }, 200);
        return rec.received;
    }
    static std::pair<int, int> counts(const Notification& end) {
        if (!end.userInfo)
            return {-1, -1};
        return {end.userInfo->value(n::kKeyDownCount).toInt(),
                end.userInfo->value(n::kKeyFailedCount).toInt()};
    }
    // Replies trickle, so that good downloads are still running when a bad one ends.
    static void slowReplies() { s_service->control(u"/_control/faults"_s, {{u"dripMs"_s, 20}}); }
    QString localSecret() {
        const QString path = root() + u"/secret.txt"_s;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write("not for the service") > 0);
        return path;
    }
};

// A bad address, with {api}, {files} and {secret} standing for the service's hosts and a local
// file.
struct BadUrl {
    const char* name;
    const char* pattern;
};

void PrintTo(const BadUrl& b, std::ostream* os) {
    *os << b.name;
}

class BadAttachment : public AttachDownload, public ::testing::WithParamInterface<BadUrl> {
protected:
    QString badUrl() {
        return QString::fromLatin1(GetParam().pattern)
            .replace(u"{api}"_s, s_service->apiBase())
            .replace(u"{files}"_s, s_service->fileBase())
            .replace(u"{secret}"_s, QUrl::fromLocalFile(localSecret()).toString());
    }
};

TEST_P(BadAttachment, AccountRunGetsTheOthersAndCountsItFailedEveryRun) {
    const QList<QByteArray> contents{"first file", "second file", "third file"};
    QList<Attach> files = remoteFiles(contents);
    files[1].setUrl(badUrl());
    ctx().save(files[1]);
    slowReplies();

    SyncAttachDownloadHelper helper;
    const QList<Notification> first = runAccountDownload(helper);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(counts(first[0]), std::make_pair(2, 1)) << "downloaded, failed";
    EXPECT_EQ(downloaded(files[0]), contents[0]);
    EXPECT_EQ(downloaded(files[2]), contents[2]);
    EXPECT_EQ(downloaded(files[1]), std::nullopt) << "a failure leaves no file";
    EXPECT_FALSE(IOUtils::checkNoteAttachIsCached(files[1], ctx()));

    // The files that arrived are not fetched again; the bad one is tried and fails again.
    const QList<Notification> second = runAccountDownload(helper);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(counts(second[0]), std::make_pair(0, 1)) << "downloaded, failed";
    EXPECT_EQ(downloaded(files[1]), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, BadAttachment,
    ::testing::Values(BadUrl{"MissingOnTheFileHost", "{files}/files/999999"},
                      BadUrl{"NotFoundPageWithABody", "{api}/_test/status?code=404"},
                      BadUrl{"Unauthorised", "{api}/_test/status?code=401"},
                      BadUrl{"ServerError", "{api}/_test/status?code=503"},
                      BadUrl{"NothingListening", "http://127.0.0.1:1/files/1"},
                      BadUrl{"LocalFile", "{secret}"},
                      BadUrl{"OtherScheme", "gopher://127.0.0.1:1/1"}),
    [](const ::testing::TestParamInfo<BadUrl>& info) { return std::string(info.param.name); });

TEST_F(AttachDownload, AccountRunWithOnlyARefusedUrlStillReportsTheFailure) {
    Attach a = remoteFiles({"only file"}).first();
    a.setUrl(QUrl::fromLocalFile(localSecret()).toString());
    ctx().save(a);
    SyncAttachDownloadHelper helper;
    const QList<Notification> ends = runAccountDownload(helper);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(counts(ends[0]), std::make_pair(0, 1)) << "downloaded, failed";
    EXPECT_EQ(downloaded(a), std::nullopt);
}

// The deadline of a file download allows for the file's declared size: a slow file arrives when
// its size says it takes that long, and ends as timed out when it should have been there already.
TEST_F(AttachDownload, DeclaredSizeGivesASlowFileItsTime) {
    const auto rule = ASIHTTPRequest::defaultDeadlineRule();
    ASIHTTPRequest::setDefaultDeadlineRule({0.3, 100}); // 0.3 s plus 100 bytes a second
    const auto restore = qScopeGuard([&] { ASIHTTPRequest::setDefaultDeadlineRule(rule); });
    const QByteArray bytes(40, 'x'); // 1 s at one byte every 25 ms
    QList<Attach> files = remoteFiles({bytes, bytes});
    files[0].setSize(200); // 2.3 s allowed
    files[1].setSize(0);   // unknown: cut at about 0.5 s, when 20 of its bytes have come
    ctx().save(files[0]);
    ctx().save(files[1]);
    s_service->control(u"/_control/faults"_s, {{u"dripMs"_s, 25}});

    SyncAttachDownloadHelper helper;
    const QList<Notification> ends = runAccountDownload(helper);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(counts(ends[0]), std::make_pair(1, 1)) << "downloaded, failed";
    EXPECT_EQ(downloaded(files[0]), bytes);
    EXPECT_EQ(downloaded(files[1]), std::nullopt);
}

// On demand, each download stands on its own and every one is announced once, a refused URL
// without a request.
TEST_F(AttachDownload, OnDemandFailuresLeaveTheOthersAndNoFiles) {
    const QList<QByteArray> contents{"good", "not found", "refused", "local", "also good"};
    QList<Attach> files = remoteFiles(contents);
    files[1].setUrl(s_service->apiBase() + u"/_test/status?code=404"_s);
    files[2].setUrl(u"http://127.0.0.1:1/files/1"_s);
    files[3].setUrl(QUrl::fromLocalFile(localSecret()).toString());
    for (int i : {1, 2, 3})
        ctx().save(files[i]);
    slowReplies();

    DownLoadHelper helper;
    test::NotificationRecorder rec({n::kAttachDownloadFinish});
    for (const Attach& a : files)
        helper.pushNewAttachRequest(a);
    EXPECT_EQ(helper.pendingCount(), 4) << "the local file is refused without a request";
    ASSERT_TRUE(test::waitUntil([&] { return rec.received.size() == files.size(); }));
    test::waitUntil([&] { return rec.received.size() > files.size(); }, 200);
    QStringList announced;
    for (const Notification& x : rec.received)
        announced.append(x.userInfo->value(n::kKeyUrl).toString());
    for (const Attach& a : files)
        EXPECT_EQ(announced.count(QUrl(a.url()).toString()), 1) << a.url().toStdString();
    EXPECT_EQ(downloaded(files[0]), contents[0]);
    EXPECT_EQ(downloaded(files[4]), contents[4]);
    for (int i : {1, 2, 3})
        EXPECT_EQ(downloaded(files[i]), std::nullopt) << i;
}

} // namespace
