#include "devserviceprocess.h"
#include "net/asihttprequest.h"
#include "testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace pendra::test;
using namespace Qt::StringLiterals;

namespace {

// The service's data file holds passwords and tokens: 0600 with its -wal and -shm, whatever the
// umask, also when an earlier run left it readable.
TEST(ServiceDataFile, IsTheOwnersAloneWithItsJournalFiles) {
    struct Case {
        mode_t umask;
        bool existing; // a readable file from an earlier run
    } cases[] = {{0000, false}, {0022, true}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString data = dir.filePath(u"service.sqlite"_s);
        if (c.existing) {
            QFile f(data);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            ::chmod(QFile::encodeName(data).constData(), 0644);
        }
        const mode_t old = ::umask(c.umask);
        DevServiceProcess service({u"--data"_s, data, u"--account"_s, u"alice:secret:Alice"_s});
        ::umask(old);
        ASSERT_TRUE(service.isRunning());
        // One answered request: the service is serving, so it also stops at once.
        pendra::ASIHTTPRequest r(service.apiUrl(u"/v1/note-categories"_s));
        r.startSynchronous();
        EXPECT_EQ(r.responseStatusCode(), 401);
        // The account is written at start; while the service runs the journal files exist.
        for (const QString& file : QStringList{data, data + u"-wal"_s, data + u"-shm"_s})
            EXPECT_EQ(fileMode(file), 0600u) << qPrintable(file) << " umask " << c.umask;
    }
}

} // namespace
