#pragma once

#include <QString>
#include <functional>

namespace pendra {

// Keeps synchronisations of one store from overlapping, across processes: an exclusive lock on a
// file in the data folder, which the system releases when the holder ends, also when it is
// killed.
class SyncLock {
public:
    static inline const QString kFileName = QStringLiteral("sync.lock");

    explicit SyncLock(const QString& dataFolder);
    ~SyncLock();
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;

    bool tryLock();
    // Waits for the lock, asking `stop` between tries; false when stopped or the file cannot be
    // opened.
    bool lock(const std::function<bool()>& stop);
    bool isLocked() const { return m_locked; }
    void unlock();

    // True while someone else holds the lock of that folder (takes nothing).
    static bool isBusy(const QString& dataFolder);

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
};

} // namespace pendra
