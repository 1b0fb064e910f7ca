/*
 * Implements PrivateFiles with POSIX calls on the path in the file system's encoding. makeFolder
 * creates each missing folder at 0700 and tightens the target. restrict and prepareStoreFile
 * tighten existing paths through setMode, which treats a missing path as success. write puts data
 * into a randomly named file beside the target, flushes it to disk and renames it over the name.
 * On failure, errno is left as the failing call set it, for the caller to read.
 */
#include "privatefiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pendra {

namespace {

// Only the permission bits (07777) are compared, so 0700 needs no call while 0755 or a setuid bit
// leads to chmod. A path that does not exist counts as success.
bool setMode(const QByteArray& path, unsigned mode) {
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if ((st.st_mode & 07777) == mode)
        return true;
    return ::chmod(path.constData(), mode) == 0;
}

// write() may take fewer bytes than asked, so the loop advances past each partial write: 10 bytes
// taken as 6 and then 4 succeeds. EINTR retries, and any other negative or zero result fails.
bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

bool PrivateFiles::makeFolder(const QString& path) {
    // The path is made absolute and cleaned so the loop can walk it from the root: "/a/b/c" yields
    // "/a", "/a/b" and then "/a/b/c". The search starts at index 1 so "/" itself is never made.
    const QByteArray target = QFile::encodeName(QDir::cleanPath(QDir().absoluteFilePath(path)));
    // Every missing component is made here, so none gets the umask's mode on the way.
    for (qsizetype slash = target.indexOf('/', 1);; slash = target.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? target : target.left(slash);
        if (::mkdir(part.constData(), kFolderMode) == 0) {
            // mkdir's mode is reduced by the umask, so the chmod is what makes a new folder 0700.
            if (::chmod(part.constData(), kFolderMode) != 0)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
        if (slash < 0)
            break;
    }
    struct stat st;
    if (::stat(target.constData(), &st) != 0)
        return false;
    // mkdir also reports EEXIST for a file at the target, so the stat checks for a folder.
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    // A folder that cannot be tightened (another owner, read-only media) is still usable.
    if (!setMode(target, kFolderMode))
        qWarning("Could not make %s private", target.constData());
    return true;
}

bool PrivateFiles::restrict(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::stat(p.constData(), &st) != 0)
        return errno == ENOENT;
    return setMode(p, S_ISDIR(st.st_mode) ? kFolderMode : kFileMode);
}

bool PrivateFiles::prepareStoreFile(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    // O_EXCL leaves an existing store untouched, and fchmod undoes the umask's effect on the open
    // mode.
    const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
        const bool ok = ::fchmod(fd, kFileMode) == 0;
        ::close(fd);
        if (!ok)
            return false;
    } else if (errno != EEXIST) {
        return false;
    }
    bool ok = true;
    // restrict is called before `&& ok`, so every companion is still tightened after one fails;
    // the result is false if any failed.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ok = restrict(path + QLatin1StringView(suffix)) && ok;
    return ok;
}

bool PrivateFiles::write(const QString& path, const QByteArray& data, bool privateFile) {
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    // "notes.json" gives ".", "/x.json" gives "/" through qMax, and "/a/b" gives "/a".
    const QByteArray folder = slash < 0 ? QByteArray(".") : target.left(qMax<qsizetype>(slash, 1));
    // A short hidden name beside the target: the target's own name may already be 255 bytes.
    QByteArray temp;
    int fd = -1;
    // Only a name collision (EEXIST) tries another random base-36 name, at most 8 times. Any other
    // open error fails at once.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temp = folder + "/.pendra-" +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    privateFile ? kFileMode : 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok =
        (!privateFile || ::fchmod(fd, kFileMode) == 0) && writeAll(fd, data) && ::fsync(fd) == 0;
    // The descriptor is closed even after a failure, and a failing close also fails the write.
    ok = ::close(fd) == 0 && ok;
    // rename() replaces whatever is at the name, a symbolic link included, and follows nothing.
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        // unlink may change errno, so the error of the failing step is kept for the caller.
        const int err = errno;
        ::unlink(temp.constData());
        errno = err;
    }
    return ok;
}

bool PrivateFiles::occupied(const QString& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as occupied.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace pendra
