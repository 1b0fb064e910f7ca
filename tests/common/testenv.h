#pragma once

#include "base/notificationcenter.h"
#include "store/pendrastorage.h"

#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace pendra::test {

// Every test gets its own data and config folders and a fresh store; the current account id is
// whatever the test sets with setUid().
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    StoreContext& ctx();
    void setUid(const QString& uid);
    QString dataDir() const;
    QString root() const { return m_dir.path(); }

    // Small fixture builders.
    PDCategory makeCategory(const QString& name, int accessLevel = 0, int ndefault = 0);
    Note makeNote(PDCategory& category, const QString& title, const QString& tag = QString());

private:
    QTemporaryDir m_dir;
    QString m_uid;
};

// Records the notifications of the given names, delivered to the main thread.
class NotificationRecorder : public QObject {
public:
    explicit NotificationRecorder(const QStringList& names);
    ~NotificationRecorder() override;
    QList<Notification> received;
    QStringList names() const;
};

// The permission bits of a file or folder (0xFFFF when it cannot be looked at).
unsigned fileMode(const QString& path);

} // namespace pendra::test
