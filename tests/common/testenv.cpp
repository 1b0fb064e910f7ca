/*
 * Isolates every store test. SetUp points the XDG data and config folders into the test's
 * temporary folder, drops cached folder and preference state and closes any store left open. It
 * then installs a current-user source that reads m_uid, so setUid() changes the account the store
 * sees. ctx() hands out the shared store's context and throws when there is none. The fixture
 * builders also throw on failure instead of returning empty objects. NotificationRecorder collects
 * notifications of chosen names until destroyed.
 */
#include "testenv.h"

#include <QFile>
#include <sys/stat.h>

#include "base/preferences.h"
#include "store/ioutils.h"

namespace pendra::test {

void StoreTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    // Set before the resets below so that the folders they recompute land inside the temporary
    // folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
    IOUtils::resetApplicationDocumentsDirectory();
    Preferences::resetStandard();
    PendraStorage::shareInstanse().close();
    PendraStorage::setErrorPresenter({});
    m_uid = QStringLiteral("1001");
    // The lambda captures this, which is why TearDown replaces the source before the fixture goes
    // away.
    StoreContext::setCurrentUserIdSource([this] { return m_uid; });
}

void StoreTest::TearDown() {
    PendraStorage::shareInstanse().close();
    // Cleared so no later code calls a source pointing at a destroyed fixture.
    StoreContext::setCurrentUserIdSource({});
    PendraStorage::setErrorPresenter({});
    IOUtils::setAttachFetcher({});
    Preferences::resetStandard();
}

StoreContext& StoreTest::ctx() {
    StoreContext* c = PendraStorage::shareInstanse().managedObjectContext();
    if (!c)
        throw std::runtime_error("store did not open");
    return *c;
}

void StoreTest::setUid(const QString& uid) {
    m_uid = uid;
}

QString StoreTest::dataDir() const {
    return PendraStorage::applicationFilesDirectory();
}

PDCategory StoreTest::makeCategory(const QString& name, int accessLevel, int ndefault) {
    auto c = PendraStorage::addCategory(name, accessLevel, QString(), nullptr, ctx());
    if (!c)
        throw std::runtime_error("addCategory failed");
    // An ndefault of 0 leaves the category as created; any other value is set and saved.
    if (ndefault) {
        c->setNdefault(ndefault);
        ctx().save(*c);
    }
    return *c;
}

Note StoreTest::makeNote(PDCategory& category, const QString& title, const QString& tag) {
    auto n = PendraStorage::addNote(category, QStringLiteral("<p>body</p>"), tag, title, ctx());
    if (!n)
        throw std::runtime_error("addNote failed");
    return *n;
}

NotificationRecorder::NotificationRecorder(const QStringList& names) {
    for (const QString& name : names) {
        // All observers are registered under this, so the single removeObserver(this) in the
        // destructor drops every one of them before the captured pointer dangles.
        NotificationCenter::defaultCenter().addObserver(
            this, name, [this](const Notification& n) { received.append(n); });
    }
}

NotificationRecorder::~NotificationRecorder() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

QStringList NotificationRecorder::names() const {
    QStringList out;
    for (const Notification& n : received)
        out.append(n.name);
    return out;
}

unsigned fileMode(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 07777;
}

} // namespace pendra::test
