#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/servicehosts.h"
#include "net/asihttprequest.h"
#include "rawlistener.h"
#include "servicetest.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"
#include "sync/attachdownloads.h"
#include "sync/pendrahttpapiv2.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <zlib.h>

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
        EXPECT_EQ(currentApi().postRemoteNote(note, ctx()), 200);
        QList<Attach> out;
        for (qsizetype i = 0; i < contents.size(); ++i) {
            auto a = IOUtils::addDataToNote(note, u"file%1.bin"_s.arg(i), contents[i], ctx());
            currentApi().postRemoteAttach(*a, ctx());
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
        helper.startSyncAttachByCurrentUser(iLeaf::currentAccount());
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
    // Downloaded files are the user's alone, whatever the umask.
    const QString path = IOUtils::remoteAttachPath(files[0], ctx());
    EXPECT_EQ(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFileDevice::Permissions());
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
                      BadUrl{"NotFoundPageWithABody", "{files}/_test/status?code=404"},
                      BadUrl{"Unauthorised", "{files}/_test/status?code=401"},
                      BadUrl{"ServerError", "{files}/_test/status?code=503"},
                      BadUrl{"OffTheFileHost", "{api}/_test/status?code=200"},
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
    const QList<QByteArray> contents{"good", "not found", "elsewhere", "local", "also good"};
    QList<Attach> files = remoteFiles(contents);
    files[1].setUrl(s_service->fileBase() + u"/_test/status?code=404"_s);
    files[2].setUrl(u"http://127.0.0.1:1/files/1"_s);
    files[3].setUrl(QUrl::fromLocalFile(localSecret()).toString());
    for (int i : {1, 2, 3})
        ctx().save(files[i]);
    slowReplies();

    DownLoadHelper helper;
    test::NotificationRecorder rec({n::kAttachDownloadFinish});
    for (const Attach& a : files)
        helper.pushNewAttachRequest(a, iLeaf::currentAccount());
    EXPECT_EQ(helper.pendingCount(), 3)
        << "the local file and the address off the file host are refused without a request";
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

// True when the raw request carries none of the account's credentials.
bool bare(const QByteArray& raw, const QString& token) {
    const QByteArray lower = raw.toLower();
    return !lower.contains("\r\nauthorization:") && !lower.contains("\r\ncookie:") &&
           !raw.contains(token.toLatin1());
}

// The token and the visiting cookie go to the file host only. Another loopback port is another
// host: it gets no attachment request at all, by any of the paths that fetch attachment files,
// and an image from it (a picture from the web in a note) is fetched bare.
TEST_F(AttachDownload, CredentialsGoToNoOtherHost) {
    Attach a = remoteFiles({"file"}).first();
    auto pointAt = [&](const test::RawListener& other) {
        a.setUrl(other.url(u"/files/1"_s));
        ctx().save(a);
    };
    {
        test::RawListener other;
        pointAt(other);
        SyncAttachDownloadHelper helper;
        const QList<Notification> ends = runAccountDownload(helper);
        ASSERT_EQ(ends.size(), 1);
        EXPECT_EQ(counts(ends[0]), std::make_pair(0, 1)) << "downloaded, failed";
        EXPECT_EQ(other.received(100), QByteArray()) << "account-wide download";
    }
    {
        test::RawListener other;
        pointAt(other);
        DownLoadHelper helper;
        test::NotificationRecorder rec({n::kAttachDownloadFinish});
        helper.pushNewAttachRequest(a, iLeaf::currentAccount());
        ASSERT_TRUE(test::waitUntil([&] { return !rec.received.isEmpty(); }));
        EXPECT_EQ(other.received(100), QByteArray()) << "on-demand download";
    }
    {
        test::RawListener other;
        EXPECT_EQ(currentApi().getAttachFileData(QUrl(other.url(u"/files/1"_s))), std::nullopt);
        EXPECT_EQ(other.received(100), QByteArray()) << "attachment file fetch";
    }
    EXPECT_EQ(downloaded(a), std::nullopt);

    test::RawListener web(test::RawListener::reply("GIF89a"));
    const QString cached = currentApi().downloadImage2CacheDir(web.url(u"/picture.gif"_s));
    const QByteArray raw = web.request();
    EXPECT_TRUE(raw.startsWith("GET /picture.gif HTTP/1.1\r\n")) << raw.toStdString();
    EXPECT_TRUE(bare(raw, s_token)) << raw.toStdString();
    QFile image(cached);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << cached.toStdString();
    EXPECT_EQ(image.readAll(), QByteArray("GIF89a"));

    // The token's place in an image address is the "auth" query: never sent off the file host.
    test::RawListener withToken;
    EXPECT_EQ(currentApi().downloadImage2CacheDir(withToken.url(u"/p.gif?auth="_s + s_token)),
              QString());
    EXPECT_EQ(withToken.received(100), QByteArray());
}

// Only an address on the file host itself (scheme, host and port compared exactly) gets a
// credentialed request; look-alikes get none.
TEST_F(AttachDownload, LookAlikeAddressesGetNoCredentials) {
    Preferences::standard().setObject(u"http://file.pendra.example"_s, servicehosts::kFileHostKey);
    const struct {
        const char* url;
        bool credentials;
    } cases[] = {
        {"http://file.pendra.example/files/1", true},
        {"HTTP://File.Pendra.Example/files/1", true},
        {"http://file.pendra.example:80/files/1", true},
        {"http://file.pendra.example.evil.example/files/1", false},
        {"http://file.pendra.examplex/files/1", false},
        {"http://xfile.pendra.example/files/1", false},
        {"http://evil.example/http://file.pendra.example/files/1", false},
        {"http://evil.example/?u=http://file.pendra.example/", false},
        {"http://file.pendra.example@evil.example/files/1", false},
        {"http://file.pendra.example:80@evil.example/files/1", false},
        {"http://user@file.pendra.example/files/1", false},
        {"http://file.pendra.example:8080/files/1", false},
        {"https://file.pendra.example/files/1", false},
        {"ftp://file.pendra.example/files/1", false},
        {"file://file.pendra.example/files/1", false},
        {"//file.pendra.example/files/1", false},
        {"/files/1", false},
    };
    Attach a = remoteFiles({"file"}).first();
    for (const auto& c : cases) {
        a.setUrl(QString::fromLatin1(c.url));
        const auto request = createNewAttachRequest(a, ctx(), iLeaf::currentToken());
        const auto direct =
            currentApi().newFileHostRequest(QUrl(QString::fromLatin1(c.url), QUrl::TolerantMode));
        ASSERT_EQ(request != nullptr, c.credentials) << c.url;
        ASSERT_EQ(direct != nullptr, c.credentials) << c.url;
        if (c.credentials) {
            EXPECT_TRUE(request->requestHeaders().contains(std::pair(u"Authorization"_s, s_token)))
                << c.url;
        }
    }
}

// A redirect from the file host to another host fails the download; nothing is sent there.
TEST_F(AttachDownload, RedirectOffTheFileHostFails) {
    Attach a = remoteFiles({"file"}).first();
    test::RawListener elsewhere(test::RawListener::reply("not the file"));
    test::RawListener fileHost(
        "HTTP/1.1 302 Found\r\nLocation: " + elsewhere.url(u"/collect"_s).toLatin1() +
        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    Preferences::standard().setObject(fileHost.url(), servicehosts::kFileHostKey);
    a.setUrl(fileHost.url(u"/files/1"_s));
    ctx().save(a);

    SyncAttachDownloadHelper helper;
    const QList<Notification> ends = runAccountDownload(helper);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(counts(ends[0]), std::make_pair(0, 1)) << "downloaded, failed";
    EXPECT_EQ(downloaded(a), std::nullopt);
    EXPECT_TRUE(fileHost.request().contains(
        QByteArray("\r\nAuthorization: " + s_token.toLatin1() + "\r\n")))
        << "the file host itself gets the token";
    const QByteArray raw = elsewhere.received(100);
    EXPECT_TRUE(raw.isEmpty()) << raw.toStdString();
}

QByteArray gzipped(const QByteArray& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// A small gzip reply that inflates far past the attachment's declared size (or, with none
// declared, past the attachment limit) fails the download once that is passed, and leaves no file;
// a reply of the declared size arrives.
TEST_F(AttachDownload, WrittenBytesStopNearTheDeclaredSize) {
    constexpr qint64 MB = 1024 * 1024;
    const struct {
        const char* what;
        double declared;
        qint64 inflated;
        bool arrives;
    } cases[] = {
        {"declared 1000 bytes, 4 MB inflated", 1000, 4 * MB, false},
        {"none declared, 30 MB inflated", 0, 30 * MB, false},
        {"declared and inflated 4 MB", double(4 * MB), 4 * MB, true},
    };
    for (const auto& c : cases) {
        Attach a = remoteFiles({"file"}).first();
        const QByteArray content(c.inflated, 'z');
        test::RawListener fileHost(
            test::RawListener::reply(gzipped(content), "Content-Encoding: gzip\r\n"));
        Preferences::standard().setObject(fileHost.url(), servicehosts::kFileHostKey);
        a.setUrl(fileHost.url(u"/files/1"_s));
        a.setSize(c.declared);
        ctx().save(a);

        SyncAttachDownloadHelper helper;
        const QList<Notification> ends = runAccountDownload(helper);
        ASSERT_EQ(ends.size(), 1) << c.what;
        EXPECT_EQ(counts(ends[0]), c.arrives ? std::make_pair(1, 0) : std::make_pair(0, 1))
            << c.what;
        EXPECT_EQ(downloaded(a), c.arrives ? std::optional(content) : std::nullopt) << c.what;
        a.setUrl(QString()); // not fetched again by the next case's run
        ctx().save(a);
    }
}

} // namespace
