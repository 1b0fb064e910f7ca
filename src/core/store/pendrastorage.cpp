/*
 * Opens the SQLite-backed store once and hands out contexts for it: a kept main-thread context and
 * new worker connections. It also builds and parses identifier URIs and cuts dates to their month.
 * One mutex guards the open state, the main context and the error lists. present() only queues
 * errors found under that lock, and reportErrors() delivers them after each public entry drops it.
 * openCoordinatorLocked() must succeed before any context is usable: it prepares the folder, the
 * file and the schema, and it takes the store UUID that every context carries for its URIs.
 */
#include "pendrastorage.h"

#include "base/privatefiles.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "storeschema.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// Guards the process-wide presenter; it is separate from each instance's m_mutex.
QMutex& hooksMutex() {
    static QMutex m;
    return m;
}
PendraStorage::ErrorPresenter& errorPresenter() {
    static PendraStorage::ErrorPresenter p;
    return p;
}

// With no application object, the calling thread counts as the main thread.
QThread* mainThread() {
    return QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                        : QThread::currentThread();
}

// The entity names an identifier URI may carry; parsing rejects any other name.
const char* const kEntityNames[] = {"UserInfo", "PDCategory", "PDTag", "Note", "Attach"};

} // namespace

PendraStorage& PendraStorage::shareInstanse() {
    static PendraStorage instance; // thread-safe one-time creation
    return instance;
}

void PendraStorage::setErrorPresenter(ErrorPresenter presenter) {
    QMutexLocker lock(&hooksMutex());
    errorPresenter() = std::move(presenter);
}

// Called with m_mutex held: the error is only noted; reportErrors() shows it once the lock is
// released, so a presenter may use the store.
void PendraStorage::present(const StoreError& error) {
    m_lastError = error;
    m_unreported.append(error);
    qWarning().noquote() << "store error" << error.domain << error.code << error.description
                         << error.failureReason;
}

// Hands the noted errors to the presenter, on the main thread: a worker's are queued there.
void PendraStorage::reportErrors() {
    // Swapping under the lock takes every noted error and empties the list in one step, so each
    // error is handed on once.
    QList<StoreError> errors;
    {
        QMutexLocker lock(&m_mutex);
        errors.swap(m_unreported);
    }
    ErrorPresenter presenter;
    {
        QMutexLocker lock(&hooksMutex());
        presenter = errorPresenter();
    }
    // With no presenter, the errors just taken are dropped; they remain only in the log and in
    // lastError.
    if (!presenter)
        return;
    for (const StoreError& e : std::as_const(errors)) {
        // Queued calls run later on the application's thread, each with its own copy of the
        // presenter and the error.
        if (QThread::currentThread() == mainThread() || !QCoreApplication::instance())
            presenter(e);
        else
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [presenter, e] { presenter(e); },
                Qt::QueuedConnection);
    }
}

// With XDG_DATA_HOME unset and home /home/a, the folder is /home/a/.local/share/zazava.
QString PendraStorage::applicationFilesDirectory() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + u"/.local/share"_s;
    return base + u"/zazava"_s;
}

QString PendraStorage::storePath() const {
    return applicationFilesDirectory() + u'/' + kStoreFileName;
}

std::optional<StoreError> PendraStorage::lastError() const {
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

// Opens under the lock, then reports any noted error after the lock is released.
bool PendraStorage::persistentStoreCoordinator() {
    bool ok = false;
    {
        QMutexLocker lock(&m_mutex);
        ok = openCoordinatorLocked();
    }
    reportErrors();
    return ok;
}

bool PendraStorage::openCoordinatorLocked() {
    // Once the store is ready, later calls do nothing. close() and a failed main-context open
    // clear the flag.
    if (m_coordinatorReady)
        return true;
    const QString folder = applicationFilesDirectory();
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        present({kStoreErrorDomain, kStoreErrorFolderIsFile,
                 u"Expected a folder to store application data, found a file (%1)."_s.arg(folder),
                 QString()});
        return false;
    }
    // The folder and the store hold the token and every note: the user's alone, also when an
    // older version made them readable.
    if (!PrivateFiles::makeFolder(folder)) {
        const int err = errno;
        present({u"POSIX"_s, err, u"The data folder %1 could not be created."_s.arg(folder),
                 QString::fromLocal8Bit(std::strerror(err))});
        return false;
    }
    // A failure here is only logged; the store still opens.
    if (!PrivateFiles::prepareStoreFile(storePath()))
        qWarning().noquote() << "could not make the store file private:" << storePath();
    int code = 0;
    QString message;
    // This first connection prepares the schema. On the main thread it becomes the main context;
    // elsewhere it is destroyed on return.
    std::unique_ptr<StoreContext> ctx = StoreContext::open(storePath(), &code, &message);
    if (!ctx) {
        present({u"SQLite"_s, code, u"The store file %1 could not be opened."_s.arg(storePath()),
                 message});
        return false;
    }
    if (!StoreSchema::prepare(*ctx, &message)) {
        present({u"SQLite"_s, 0, u"The store file %1 could not be opened."_s.arg(storePath()),
                 message});
        return false;
    }
    // The UUID read here is copied onto each later context, so their URIs agree.
    m_storeUuid = ctx->storeUuid();
    m_coordinatorReady = true;
    if (!m_main && QThread::currentThread() == mainThread())
        m_main = std::move(ctx); // keep the connection as the main context
    return true;
}

StoreContext* PendraStorage::managedObjectContext() {
    StoreContext* ctx = managedObjectContextLocked();
    reportErrors();
    return ctx;
}

StoreContext* PendraStorage::managedObjectContextLocked() {
    QMutexLocker lock(&m_mutex);
    // An existing main context is returned without touching the coordinator.
    if (m_main)
        return m_main.get();
    // If the store was opened on another thread, or was opened earlier, no connection was kept, so
    // a new one becomes the main context.
    if (openCoordinatorLocked() && !m_main) {
        int code = 0;
        QString message;
        m_main = StoreContext::open(storePath(), &code, &message);
        if (m_main)
            m_main->setStoreUuid(m_storeUuid);
    }
    if (!m_main) {
        // Clearing readiness makes the next call redo the folder, file and schema steps.
        m_coordinatorReady = false; // the next call tries again
        present({kStoreErrorDomain, kStoreErrorNoStore, u"Failed to initialize the store"_s,
                 u"There was an error building up the data file."_s});
        return nullptr;
    }
    return m_main.get();
}

// Returns the shared main context, whatever the calling thread.
StoreContext* PendraStorage::managedObjectContextByThread() {
    return shareInstanse().managedObjectContext();
}

std::unique_ptr<StoreContext> PendraStorage::newWorkerContext() {
    QString uuid;
    {
        QMutexLocker lock(&m_mutex);
        if (openCoordinatorLocked())
            uuid = m_storeUuid;
    }
    // An empty UUID is treated as failure, so a store without one gives no worker context.
    if (uuid.isEmpty()) {
        reportErrors();
        return nullptr;
    }
    int code = 0;
    QString message;
    auto ctx = StoreContext::open(storePath(), &code, &message);
    if (ctx)
        ctx->setStoreUuid(uuid);
    else
        qWarning().noquote() << "worker context could not be opened:" << message;
    return ctx;
}

void PendraStorage::close() {
    // Worker contexts already handed out are left untouched, and errors not yet reported stay
    // queued.
    QMutexLocker lock(&m_mutex);
    m_main.reset();
    m_coordinatorReady = false;
    m_storeUuid.clear();
    m_lastError.reset();
}

// --- identity ---

QString PendraStorage::uriRepresentation(const QString& entity, qint64 id,
                                         const StoreContext& ctx) {
    return kUriScheme + ctx.storeUuid() + u'/' + entity + u"/p"_s + QString::number(id);
}

QString PendraStorage::uriRepresentation(const Record& record, const StoreContext& ctx) {
    // An unsaved record has no row id yet, so it gets an empty URI.
    if (record.isNew())
        return QString();
    return uriRepresentation(QString::fromLatin1(record.entity().name), record.id(), ctx);
}

std::optional<ObjectId>
PendraStorage::managedObjectIDForURIRepresentation(const QString& uri, const StoreContext& ctx) {
    if (!uri.startsWith(kUriScheme))
        return std::nullopt;
    const QStringList parts = uri.mid(kUriScheme.size()).split(u'/');
    // The UUID compares case-insensitively, and an empty context UUID matches nothing.
    if (parts.size() != 3 || parts[0].compare(ctx.storeUuid(), Qt::CaseInsensitive) != 0 ||
        ctx.storeUuid().isEmpty())
        return std::nullopt;
    bool known = false;
    for (const char* name : kEntityNames)
        known = known || parts[1] == QLatin1String(name);
    if (!known || !parts[2].startsWith(u'p'))
        return std::nullopt;
    bool ok = false;
    const qint64 id = parts[2].mid(1).toLongLong(&ok);
    if (!ok || id <= 0)
        return std::nullopt;
    return ObjectId{parts[1], id};
}

bool PendraStorage::saveContext(Record& record, StoreContext& ctx) {
    return ctx.save(record);
}

bool PendraStorage::deleteEntity(const Record& record, StoreContext& ctx) {
    return ctx.remove(record);
}

void PendraStorage::sendNoteChangeEvent(const Note& note, const StoreContext& ctx) {
    // The posted URI is empty for an unsaved note.
    NotificationCenter::defaultCenter().post(
        notifications::kNoteChangeFinish,
        {{notifications::kKeyNote, uriRepresentation(note, ctx)}});
}

QDateTime PendraStorage::monthOf(const QDateTime& date) {
    if (!date.isValid())
        return QDateTime();
    // The system zone read once: converting through Qt::LocalTime makes the C library look at
    // /etc/localtime on every call, several times per downloaded note.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    // A time on the 17th at 14:30 becomes the 1st at 00:00 of that month in the system zone,
    // whatever zone the input carried.
    const QDate d = date.toTimeZone(zone).date();
    return QDate(d.year(), d.month(), 1).startOfDay(zone);
}

} // namespace pendra
