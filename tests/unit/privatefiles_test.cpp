/*
 * Checks the file modes of a client's data: with any umask, folders come out 0700 and files 0600.
 * Files left open by an older version are tightened when the store, preferences and file system
 * are opened again. When run as root, the user "nobody" can neither list nor read any of it.
 * ScopedUmask sets the process umask for one test. writeAccountData creates one of each kind of
 * file and returns each path with its expected mode, and expectModes compares those with fileMode.
 */
#include "base/preferences.h"
#include "store/ioutils.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

using namespace pendra;
using namespace pendra::test;
using namespace Qt::StringLiterals;

namespace {

// ::umask returns the previous mask. The constructor keeps it and the destructor puts it back, so
// later tests run under the umask they started with.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

struct Expected {
    QString path;
    // An octal permission value such as 0700, compared with what fileMode reports.
    unsigned mode;
};

// A client's data and settings below folders everyone may enter, so that only the client's own
// modes keep other users out.
class PrivateData : public StoreTest {
protected:
    // The folders are made 0755 with an explicit chmod, because mkpath's result depends on the
    // umask. This way only the modes the client sets can keep other users out.
    void SetUp() override {
        StoreTest::SetUp();
        for (const QString& dir : QStringList{root(), root() + u"/data"_s, root() + u"/config"_s}) {
            QDir().mkpath(dir);
            ::chmod(QFile::encodeName(dir).constData(), 0755);
        }
    }

    // Writes one of everything the client keeps for an account and returns each file and
    // folder with the mode it must have.
    QList<Expected> writeAccountData() {
        IOUtils::initPendraFileSystem();
        PDCategory c = makeCategory(u"Inbox"_s);
        Note n = makeNote(c, u"secret note"_s);
        auto local = IOUtils::addDataToNote(n, u"local.txt"_s, "local bytes", ctx());
        // Between the two attachments the note gets a rid and is saved. The first file is then
        // looked up with localAttachPath and the second with remoteAttachPath.
        n.setRid(u"r1"_s);
        ctx().save(n);
        auto remote = IOUtils::addDataToNote(n, u"remote.txt"_s, "remote bytes", ctx());
        Preferences::standard().setObject(u"value"_s, u"key"_s);
        const QString store = PendraStorage::shareInstanse().storePath();
        // Six fixed entries: the data folder, the store and its -wal and -shm files, the config
        // folder and the preferences file.
        QList<Expected> all{{dataDir(), 0700},
                            {store, 0600},
                            {store + u"-wal"_s, 0600},
                            {store + u"-shm"_s, 0600},
                            {Preferences::configDirectory(), 0700},
                            {Preferences::standard().filePath(), 0600}};
        // Four more folders bring the list to 10.
        for (const QString& folder : {u"local"_s, u"remote"_s, u"localtemp"_s, u"cache"_s})
            all.append({dataDir() + u'/' + folder, 0700});
        // Each attachment adds its file and its folder, 2 × 2 = 4. If either attachment failed,
        // neither is added and the list stays at 10.
        if (local && remote) {
            for (const QString& file : {IOUtils::localAttachPath(*local, ctx()),
                                        IOUtils::remoteAttachPath(*remote, ctx())}) {
                all.append({file, 0600});
                all.append({QFileInfo(file).absolutePath(), 0700});
            }
        }
        return all;
    }

    void expectModes(const QList<Expected>& all) {
        // 6 + 4 + 4 = 14, so a count of 10 means the attachments are missing.
        EXPECT_EQ(all.size(), 14) << "an attachment could not be written";
        for (const Expected& e : all)
            EXPECT_EQ(fileMode(e.path), e.mode) << qPrintable(e.path);
    }
};

class PrivateDataUnderUmask : public PrivateData, public ::testing::WithParamInterface<mode_t> {};

TEST_P(PrivateDataUnderUmask, FoldersAre0700AndFiles0600) {
    ScopedUmask mask(GetParam());
    expectModes(writeAccountData());
}

// Under 0000 nothing is masked off and under 0077 everything is, so the same 0700/0600 result
// under all three masks cannot come from the umask alone.
INSTANTIATE_TEST_SUITE_P(Umasks, PrivateDataUnderUmask,
                         ::testing::Values(mode_t(0000), mode_t(0022), mode_t(0077)));

TEST_F(PrivateData, FilesOfAnOlderVersionAreTightenedWhenOpened) {
    ScopedUmask mask(0022);
    const QList<Expected> all = writeAccountData();
    // Keep the store's -wal and -shm alive while the main connection closes, as another
    // program's connection would.
    auto worker = PendraStorage::shareInstanse().newWorkerContext();
    ASSERT_TRUE(worker);
    PendraStorage::shareInstanse().close();
    // Closing the store and resetting the standard Preferences makes the ctx() and standard()
    // calls below open them again from disk.
    Preferences::resetStandard();
    for (const Expected& e : all)
        ::chmod(QFile::encodeName(e.path).constData(), e.mode == 0700 ? 0755 : 0644);

    // Called only to reopen the store.
    ctx();
    Preferences::standard();
    IOUtils::initPendraFileSystem();
    for (const Expected& e : all) {
        // Skips the attachment files and their per-note folders, which the existing comment says
        // stay as they were. dataDir()/local and dataDir()/remote have no trailing slash, so they
        // are still checked here.
        if (!e.path.contains(u"/local/"_s) && !e.path.contains(u"/remote/"_s)) {
            EXPECT_EQ(fileMode(e.path), e.mode) << qPrintable(e.path);
        }
    }
    // Older attachment files stay as they were, but only their owner can reach them.
    EXPECT_EQ(fileMode(dataDir() + u"/local"_s), 0700u);
    EXPECT_EQ(fileMode(dataDir() + u"/remote"_s), 0700u);
}

// Runs a command as the unprivileged user "nobody"; empty when this machine cannot.
QStringList asNobody(const QStringList& command) {
    // Only root can switch to another user. Any other effective uid gets the empty list, and the
    // calling test skips.
    if (::geteuid() != 0)
        return {};
    // setpriv is tried first. It also clears the supplementary groups, so none of root's groups
    // can grant access.
    if (const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s); !setpriv.isEmpty())
        return QStringList{setpriv, u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s,
                           u"--"_s} +
               command;
    if (const QString runuser = QStandardPaths::findExecutable(u"runuser"_s); !runuser.isEmpty())
        return QStringList{runuser, u"-u"_s, u"nobody"_s, u"--"_s} + command;
    return {};
}

// Returns the command's exit code. A process that does not finish within 10 s, or that ends
// abnormally, gives -1, which counts as a failure below.
int run(const QStringList& argv) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(argv.first(), argv.mid(1));
    if (!p.waitForFinished(10000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST_F(PrivateData, AnotherUserCanReadNoneOfIt) {
    // Running "true" as nobody is the probe: an empty command list means neither switching tool is
    // usable.
    if (asNobody({u"true"_s}).isEmpty())
        GTEST_SKIP() << "needs root and setpriv or runuser to act as another user";
    // 0000 is the most permissive umask, so any denial must come from modes the client sets
    // itself.
    ScopedUmask mask(0000);
    const QList<Expected> all = writeAccountData();
    // The same commands do work on what is open to everyone.
    const QString open = root() + u"/open.txt"_s;
    {
        QFile f(open);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("public");
    }
    ::chmod(QFile::encodeName(open).constData(), 0644);
    // Control cases. Because nobody can read a 0644 file and list the 0755 data folder, a later
    // non-zero exit means the modes refused access, not that the tools failed.
    ASSERT_EQ(run(asNobody({u"cat"_s, open})), 0);
    ASSERT_EQ(run(asNobody({u"ls"_s, root() + u"/data"_s})), 0);

    for (const Expected& e : all) {
        // Folders are probed with ls, which needs read and execute permission on them. Files are
        // probed with cat, which needs read permission.
        const QString tool = e.mode == 0700 ? u"ls"_s : u"cat"_s;
        EXPECT_NE(run(asNobody({tool, e.path})), 0) << "another user read " << qPrintable(e.path);
    }
}

} // namespace
