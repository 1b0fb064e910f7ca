/*
 * Tests IOUtils' file handling on a fresh store from the StoreTest fixture. The covered areas are
 * folder setup, unique attachment names, the size limit, where an attachment's file lives before
 * and after its note gets a service id, and the mapping of names from the service to distinct file
 * names that stay inside their folder. Further tests cover downloads through an installed fetcher
 * and the temporary capture file. Each test makes categories and notes with the fixture helpers,
 * saves them through ctx(), and passes that same context to every IOUtils call, so paths and
 * lookups see the saved rows.
 */
#include "store/ioutils.h"
#include "store/notevalues.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace pendra;
using namespace pendra::test;
using namespace Qt::StringLiterals;

namespace {

// Adds a prefix check that the path tests use to prove a computed path stays under one of the data
// folder's subfolders.
class Files : public StoreTest {
protected:
    // True when the path, resolved, lies inside the given folder below the data folder.
    bool isInside(const QString& path, const QString& folder) {
        // The trailing slash keeps a sibling such as "remote2" from passing as "remote". cleanPath
        // folds ".." segments first, so ".../remote/../escape" becomes ".../escape" and fails the
        // prefix.
        const QString base = QDir::cleanPath(dataDir() + u'/' + folder) + u'/';
        return QDir::cleanPath(path).startsWith(base);
    }
};

TEST_F(Files, InitCreatesTheFourFolders) {
    // The four folders are created under dataDir(), which is also what
    // applicationDocumentsDirectory() must return.
    IOUtils::initPendraFileSystem();
    for (const QString& f : {u"local"_s, u"remote"_s, u"localtemp"_s, u"cache"_s})
        EXPECT_TRUE(QFileInfo(dataDir() + u'/' + f).isDir()) << f.toStdString();
    EXPECT_EQ(IOUtils::applicationDocumentsDirectory(), dataDir());
    EXPECT_TRUE(dataDir().endsWith(u"/zazava"_s));
}

// The predicate stands in for the folder contents. The cases show that "(n)" goes before the last
// extension only, counting up from 1 until a name is free. A free name is kept, and an existing
// "(1)" is not parsed, so "a(1).png" becomes "a(1)(1).png".
TEST_F(Files, UniqueAttachmentNames) {
    struct Case {
        QString name;
        QStringList taken;
        QString expected;
    } cases[] = {
        {u"report.pdf"_s, {u"report.pdf"_s, u"report(1).pdf"_s}, u"report(2).pdf"_s},
        {u"archive.tar.gz"_s, {u"archive.tar.gz"_s}, u"archive.tar(1).gz"_s},
        {u"README"_s, {u"README"_s}, u"README(1)"_s},
        {u"free.txt"_s, {u"other.txt"_s}, u"free.txt"_s},
        {u"a(1).png"_s, {u"a(1).png"_s}, u"a(1)(1).png"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IOUtils::uniqueAttachName(c.name,
                                            [&](const QString& n) { return c.taken.contains(n); }),
                  c.expected)
            << c.name.toStdString();
    }
}

TEST_F(Files, SizeLimitAndUniqueNamesWhenAddingToANote) {
    PDCategory c = makeCategory(u"Inbox"_s);
    Note n = makeNote(c, u"n"_s);
    // Empty data is refused, matching isAcceptableAttachSize(0) below. The limit is inclusive:
    // 25,000,000 bytes passes and 25,000,001 fails.
    EXPECT_FALSE(IOUtils::addDataToNote(n, u"empty.bin"_s, QByteArray(), ctx()));
    EXPECT_FALSE(IOUtils::isAcceptableAttachSize(0));
    EXPECT_TRUE(IOUtils::isAcceptableAttachSize(1));
    EXPECT_TRUE(IOUtils::isAcceptableAttachSize(25000000));
    EXPECT_FALSE(IOUtils::isAcceptableAttachSize(25000001));

    // resize() sets the file length without writing the bytes, so the limit can be tested without
    // building 25 MB in memory.
    const QString big = root() + u"/big.bin"_s;
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(25000000));
    }
    auto accepted = IOUtils::addFileToNote(n, big, ctx());
    ASSERT_TRUE(accepted) << "exactly 25,000,000 bytes is accepted";
    EXPECT_DOUBLE_EQ(accepted->size(), 25000000.0);
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Grows the same file by one byte, so the only change between the two adds is crossing the
        // limit.
        ASSERT_TRUE(f.resize(25000001));
    }
    EXPECT_FALSE(IOUtils::addFileToNote(n, big, ctx())) << "one byte more is refused";

    // Both adds use the same name, so the second is renamed with "(1)". Together with big.bin that
    // makes 3 attachments on the note, because the empty and oversized adds stored nothing.
    auto a1 = IOUtils::addDataToNote(n, u"report.pdf"_s, "one", ctx());
    auto a2 = IOUtils::addDataToNote(n, u"report.pdf"_s, "two", ctx());
    EXPECT_EQ(a1->name(), u"report.pdf"_s);
    EXPECT_EQ(a2->name(), u"report(1).pdf"_s);
    EXPECT_EQ(IOUtils::getAttachFromLocalNoteDir(*a2, ctx()), QByteArray("two"));
    // A note without a service id keeps its files under local/, in a folder named from its local
    // identity.
    EXPECT_TRUE(IOUtils::localAttachPath(*a2, ctx()).contains(u"/local/x-coredata:++"_s));
    EXPECT_EQ(NoteValues::existAttachs(n, ctx()).size(), 3);
}

TEST_F(Files, OfflineNoteKeepsItsFilesAfterItGetsAServiceId) {
    PDCategory c = makeCategory(u"Inbox"_s);
    Note n = makeNote(c, u"n"_s);
    auto a = IOUtils::addDataToNote(n, u"pic.png"_s, "png-bytes", ctx());
    // The file of "pic.png" was written before the note got a service id. The URL and the data
    // read must still find it under local/, without fetching anything.
    n.setRid(u"note-77"_s);
    ctx().save(n);
    const QUrl url = IOUtils::getAttachURL(*a, ctx());
    ASSERT_FALSE(url.isEmpty());
    EXPECT_TRUE(url.toLocalFile().contains(u"/local/"_s));
    EXPECT_EQ(IOUtils::getRemoteFile2Data(*a, ctx()), QByteArray("png-bytes"));
    // New files of a synchronised note go to its remote folder.
    auto b = IOUtils::addDataToNote(n, u"later.txt"_s, "later", ctx());
    EXPECT_TRUE(
        IOUtils::getAttachURL(*b, ctx()).toLocalFile().endsWith(u"/remote/note-77/later.txt"_s));
}

// Every hostile value is tried both as the note's service id and as the file name, giving 8 × 8
// combinations. The 300 copies of 'é' come to 600 UTF-8 bytes, so that name must be shortened to
// fit the 255-byte check.
TEST_F(Files, NamesFromTheServiceNeverLeaveTheirFolder) {
    PDCategory c = makeCategory(u"Inbox"_s);
    const QString hostile[] = {
        u"../../escape"_s,  u"a/b"_s,         u".."_s,           u"."_s, u""_s,
        u"nul\u0000byte"_s, u"/etc/passwd"_s, QString(300, u'é')};
    for (const QString& rid : hostile) {
        Note n = makeNote(c, u"n"_s);
        n.setRid(rid);
        ctx().save(n);
        for (const QString& name : hostile) {
            Attach a;
            a.setNote(n.id());
            a.setName(name);
            a.setUid(u"1001"_s);
            ctx().save(a);
            const QString path = IOUtils::remoteAttachPath(a, ctx());
            ASSERT_TRUE(isInside(path, u"remote"_s)) << path.toStdString();
            EXPECT_EQ(QFileInfo(path).dir().dirName(), IOUtils::safeFileName(rid));
            EXPECT_LE(QFileInfo(path).fileName().toUtf8().size(), 255);
            // Appending "!" makes the written data non-empty even for the empty name, so the
            // read-back comparison proves the round trip.
            ASSERT_TRUE(IOUtils::addAttachToRemoteNoteDir(a, name.toUtf8() + "!", ctx()))
                << path.toStdString();
            EXPECT_EQ(IOUtils::getAttachFormRemoteNoteDir(a, ctx()), name.toUtf8() + "!");
            EXPECT_TRUE(isInside(IOUtils::tempAttachPath(a), u"localtemp"_s));
        }
    }
    // Confirms that no "../../escape" path wrote outside the data folder or the test root.
    EXPECT_FALSE(QFileInfo::exists(dataDir() + u"/escape"_s));
    EXPECT_FALSE(QFileInfo::exists(root() + u"/escape"_s));
    EXPECT_EQ(IOUtils::safeFileName(u"plain name.pdf"_s), u"plain name.pdf"_s);
    // Long names are shortened but stay distinct and keep their extension.
    EXPECT_NE(IOUtils::safeFileName(QString(300, u'a') + u".pdf"_s),
              IOUtils::safeFileName(QString(299, u'a') + u"b.pdf"_s));
    EXPECT_TRUE(IOUtils::safeFileName(QString(300, u'a') + u".pdf"_s).endsWith(u".pdf"_s));
}

TEST_F(Files, EveryNameHasAFileOfItsOwn) {
    // Pairs that once shared a file, and names that only a digest tells apart.
    const QString longName = QString(300, u'a') + u".pdf"_s;
    // Each pair puts a raw name next to its percent-escaped spelling, or next to a name that
    // differs only past a long common prefix. Both members of a pair must still get separate
    // files.
    const QString pairs[][2] = {
        {u"a/b"_s, u"a%2Fb"_s},
        {u"."_s, u"%2E"_s},
        {u".."_s, u"%2E%2E"_s},
        {u""_s, u"%"_s},
        {u"nul\u0000byte"_s, u"nul%00byte"_s},
        {u"/"_s, u"%2F"_s},
        {longName, IOUtils::safeFileName(longName)},
        {QString(300, u'a') + u"b.pdf"_s, QString(300, u'a') + u"c.pdf"_s},
    };
    PDCategory c = makeCategory(u"Inbox"_s);
    Note n = makeNote(c, u"n"_s);
    n.setRid(u"r"_s);
    ctx().save(n);
    // Each call saves a new attachment on note "r", so both names of a pair share one remote
    // folder.
    auto attach = [&](const QString& name) {
        Attach a;
        a.setNote(n.id());
        a.setName(name);
        ctx().save(a);
        return a;
    };
    QSet<QString> fileNames;
    for (const auto& pair : pairs) {
        const Attach first = attach(pair[0]);
        const Attach second = attach(pair[1]);
        const QString path = IOUtils::remoteAttachPath(first, ctx());
        EXPECT_NE(path, IOUtils::remoteAttachPath(second, ctx())) << path.toStdString();
        ASSERT_TRUE(IOUtils::addAttachToRemoteNoteDir(first, "first", ctx()));
        ASSERT_TRUE(IOUtils::addAttachToRemoteNoteDir(second, "second", ctx()));
        EXPECT_EQ(IOUtils::getAttachFormRemoteNoteDir(first, ctx()), QByteArray("first"))
            << path.toStdString();
        EXPECT_EQ(IOUtils::getAttachFormRemoteNoteDir(second, ctx()), QByteArray("second"));
        // Every safe name must be usable as a single path component: not empty, not "." or "..",
        // with no slash or NUL, and at most 255 UTF-8 bytes.
        for (const QString& name : pair) {
            const QString file = IOUtils::safeFileName(name);
            EXPECT_LE(file.toUtf8().size(), 255);
            EXPECT_FALSE(file.isEmpty() || file == u"."_s || file == u".."_s ||
                         file.contains(u'/') || file.contains(QChar(0)));
            fileNames.insert(file);
        }
    }
    EXPECT_EQ(fileNames.size(), 2 * int(std::size(pairs))) << "no two names share a file name";
    // QDir::Hidden is included so files whose names begin with a dot are also counted toward the
    // 16 expected files.
    EXPECT_EQ(QDir(dataDir() + u"/remote/r"_s).entryList(QDir::Files | QDir::Hidden).size(),
              2 * int(std::size(pairs)));
}

// QString(255, 'x') is exactly 255 UTF-8 bytes, the longest name that must pass through unchanged.
TEST_F(Files, NamesWithoutPercentSlashOrNulKeepTheirFileName) {
    // So files written by earlier versions are still found.
    for (const QString& name :
         {u"plain name.pdf"_s, u"report(1).pdf"_s, u"中文 笔记.txt"_s, u".hidden"_s, u"..."_s,
          u"a\\b:c*?.png"_s, u"~tilde~"_s, QString(255, u'x')})
        EXPECT_EQ(IOUtils::safeFileName(name), name) << name.toStdString();
}

TEST_F(Files, DownloadsFillTheRemoteFolderButNeverWithAnEmptyAnswer) {
    PDCategory c = makeCategory(u"Inbox"_s);
    Note n = makeNote(c, u"n"_s);
    n.setRid(u"r1"_s);
    ctx().save(n);
    Attach a;
    a.setNote(n.id());
    a.setName(u"doc.txt"_s);
    // The URL uses backslashes, and the fetcher is expected to receive the forward-slash form
    // checked at the end of the test.
    a.setUrl(u"http:\\\\files.example\\f\\doc.txt"_s);
    ctx().save(a);

    QList<QUrl> asked;
    QByteArray answer;
    // The fetcher records each URL it is asked for and returns whatever `answer` holds at that
    // moment. This lets the test switch from a failed download to a successful one.
    IOUtils::setAttachFetcher([&](const QUrl& u) {
        asked.append(u);
        return answer;
    });
    EXPECT_TRUE(IOUtils::getRemoteFile2Data(a, ctx()).isEmpty());
    // An empty answer counts as a failed download and must not leave a cached file.
    EXPECT_FALSE(IOUtils::checkNoteAttachIsCached(a, ctx())) << "a failed download leaves no file";
    answer = "content";
    EXPECT_EQ(IOUtils::syncRemoteAttach(a, ctx()).toLocalFile(),
              IOUtils::remoteAttachPath(a, ctx()));
    EXPECT_EQ(IOUtils::getRemoteFile2Data(a, ctx()), QByteArray("content"));
    // One fetch came from the failed read and one from syncRemoteAttach. The final read is served
    // from the cached file, so no third fetch happens.
    ASSERT_EQ(asked.size(), 2) << "the cached file is used once it exists";
    EXPECT_EQ(asked[1].toString(), u"http://files.example/f/doc.txt"_s);
}

TEST_F(Files, FileNamesImagesAndTheCaptureHandOver) {
    // The generated name contains " at " but never ':' or '/', so it can be used as a file name.
    const QString name = IOUtils::getFileName(u"png"_s);
    EXPECT_TRUE(name.endsWith(u".png"_s));
    EXPECT_FALSE(name.contains(u'/'));
    EXPECT_FALSE(name.contains(u':'));
    EXPECT_TRUE(name.contains(u" at "_s));
    // Only the extension decides, compared without regard to case. "png.txt" and a bare "tiff" are
    // not images.
    for (const QString& image : {u"a.JPG"_s, u"b.jpeg"_s, u"c.bmp"_s, u"d.Gif"_s, u"e.png"_s})
        EXPECT_TRUE(IOUtils::isImageFile(image)) << image.toStdString();
    for (const QString& other : {u"a.pdf"_s, u"png.txt"_s, u"tiff"_s})
        EXPECT_FALSE(IOUtils::isImageFile(other)) << other.toStdString();

    // The capture URL is empty until a file named IAMTEMP exists in localtemp/. addFileToPath
    // returns the file name it wrote.
    EXPECT_TRUE(IOUtils::getTempGrapImageFileURL().isEmpty());
    EXPECT_EQ(IOUtils::addFileToPath(u"localtemp"_s, u"IAMTEMP"_s, "pixels"), u"IAMTEMP"_s);
    EXPECT_EQ(IOUtils::getTempGrapImageFileURL().toLocalFile(),
              dataDir() + u"/localtemp/IAMTEMP"_s);
}

} // namespace
