/*
 * Guards a store's synchronisation with an exclusive, non-blocking flock on a file in the data
 * folder. The file is created and opened on the first try, and the descriptor stays open between
 * tries. lock() calls tryLock every 100 ms until it succeeds, the file cannot be opened, or stop
 * answers true. The destructor releases the lock before closing the descriptor.
 */
#include "synclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pendra {

namespace {
constexpr int kRetryMs = 100;
}

SyncLock::SyncLock(const QString& dataFolder)
    : m_path(QDir(dataFolder).filePath(kFileName)) {}

SyncLock::~SyncLock() {
    unlock();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SyncLock::tryLock() {
    if (m_locked)
        return true;
    if (m_fd < 0) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return false;
    }
    int rc;
    // A flock cut short by a signal is retried at once; any other failure leaves the lock untaken.
    do
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    m_locked = rc == 0;
    return m_locked;
}

bool SyncLock::lock(const std::function<bool()>& stop) {
    while (!tryLock()) {
        if (m_fd < 0 || (stop && stop()))
            return false;
        QThread::msleep(kRetryMs);
    }
    return true;
}

void SyncLock::unlock() {
    if (m_locked && m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

bool SyncLock::isBusy(const QString& dataFolder) {
    SyncLock probe(dataFolder);
    // A failed open also makes tryLock false; checking the descriptor keeps that case from
    // counting as busy.
    return !probe.tryLock() && probe.m_fd >= 0;
}

} // namespace pendra
