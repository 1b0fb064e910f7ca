/*
 * Opens and drives one SQLite connection per thread. open() configures the connection, and
 * prepare() hands out statements from a per-connection cache. save, remove and fetch build their
 * SQL from an entity's attribute table, and saving writes only the changed attributes, caching
 * that SQL text per entity and change mask. Transactions nest through a depth counter: only the
 * outermost begin and commit reach SQLite, and any failure inside marks the whole transaction for
 * rollback. Account-scoped queries take their uid from a pinned value or from a process-wide
 * source guarded by a mutex.
 */
#include "storecontext.h"

#include <QMutex>

#include "sqlfunctions.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <sqlite3.h>

namespace pendra {

namespace {
// How long a connection waits for another writer before giving up.
constexpr int kBusyTimeoutMs = 3000;
} // namespace

std::unique_ptr<StoreContext> StoreContext::open(const QString& path, int* sqliteCode,
                                                 QString* message) {
    sqlite3* db = nullptr;
    const QByteArray p = path.toUtf8();
    int rc =
        sqlite3_open_v2(p.constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Reports the code and message, then closes the handle. On a failed open SQLite may still hand
    // back a handle, whose errmsg is then preferred over the generic errstr text.
    auto fail = [&](int code) {
        if (sqliteCode)
            *sqliteCode = code;
        if (message)
            *message = db ? QString::fromUtf8(sqlite3_errmsg(db))
                          : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close_v2(db);
        return std::unique_ptr<StoreContext>();
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    // Extended codes make the reported sqliteCode more specific than the primary result codes.
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 3000 ms for another connection's write lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    registerSqlFunctions(db);
    // The first statements read the file header: a file that is not a database fails here.
    const char* pragmas[] = {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
                             "PRAGMA synchronous = FULL"};
    for (const char* sql : pragmas) {
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return fail(rc);
    }
    // journal_mode answers with the mode it got; a file that cannot hold a WAL stays in another.
    sqlite3_stmt* st = nullptr;
    // The prepare result is not checked. If it fails, st stays null, mode stays empty and the open
    // fails with SQLITE_CANTOPEN.
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
    QByteArray mode;
    if (st && sqlite3_step(st) == SQLITE_ROW)
        mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    // Any answer other than "wal", including no answer, is treated as an open failure.
    if (mode != "wal")
        return fail(SQLITE_CANTOPEN);
    return std::unique_ptr<StoreContext>(new StoreContext(db));
}

StoreContext::StoreContext(sqlite3* db)
    : m_db(db)
    , m_thread(QThread::currentThread()) {}

namespace {
// Function-local statics are initialised once and thread-safely, so a source can be set before any
// context exists.
QMutex& userIdSourceMutex() {
    static QMutex m;
    return m;
}
StoreContext::UserIdSource& userIdSource() {
    static StoreContext::UserIdSource s;
    return s;
}
} // namespace

void StoreContext::setCurrentUserIdSource(UserIdSource source) {
    QMutexLocker lock(&userIdSourceMutex());
    userIdSource() = std::move(source);
}

// The source is copied under the lock and called outside it. A slow source therefore never holds
// up other threads, and setCurrentUserIdSource may replace it meanwhile.
QString StoreContext::currentUid() {
    UserIdSource source;
    {
        QMutexLocker lock(&userIdSourceMutex());
        source = userIdSource();
    }
    // With no source set, the uid is a null QString, which accountUidValue turns into SQL NULL.
    return source ? source() : QString();
}

QString StoreContext::accountUid() const {
    return m_pinnedUid ? *m_pinnedUid : currentUid();
}

QVariant StoreContext::accountUidValue() const {
    const QString uid = accountUid();
    // Null rather than empty: an empty string would bind '' and not match rows whose uid is NULL.
    return uid.isNull() ? QVariant() : QVariant(uid);
}

StoreContext::~StoreContext() {
    // Cached statements are finalised before the connection closes; any still open would keep
    // close_v2 from releasing the connection.
    for (sqlite3_stmt* st : std::as_const(m_cache))
        sqlite3_finalize(st);
    sqlite3_close_v2(m_db);
}

bool StoreContext::isOwnedByCurrentThread() const {
    return QThread::currentThread() == m_thread;
}

void StoreContext::checkThread() const {
    if (Q_UNLIKELY(!isOwnedByCurrentThread()))
        qWarning("StoreContext used from a thread that does not own it");
}

// A cached statement is lent only while idle. A busy one, still stepping in an outer fetch loop,
// leads to a fresh owned statement instead, so nested queries with the same text never reset each
// other's cursor.
SqlStatement StoreContext::prepare(const QByteArray& sql) {
    checkThread();
    sqlite3_stmt* cached = m_cache.value(sql);
    if (cached && !sqlite3_stmt_busy(cached))
        return SqlStatement(cached, false);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                           nullptr) != SQLITE_OK) {
        qWarning() << "SQL prepare failed:" << sqlite3_errmsg(m_db) << sql;
        return SqlStatement();
    }
    if (cached)
        return SqlStatement(st, true); // the cached one is in use by an outer loop
    m_cache.insert(sql, st);
    return SqlStatement(st, false);
}

bool StoreContext::exec(const char* sql) {
    checkThread();
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

QString StoreContext::lastErrorMessage() const {
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

// Column names are double-quoted. For example, attributes {0, 2} named name and uid give INSERT
// INTO E ("name", "uid") VALUES (?, ?) or UPDATE E SET "name" = ?, "uid" = ? WHERE id = ?.
QByteArray StoreContext::saveSql(const EntityInfo& e, const QList<int>& attrs, bool insert) {
    QByteArray sql;
    if (insert) {
        if (attrs.isEmpty())
            return "INSERT INTO " + QByteArray(e.name) + " DEFAULT VALUES";
        sql = "INSERT INTO " + QByteArray(e.name) + " (";
        QByteArray values;
        for (int i = 0; i < attrs.size(); ++i) {
            sql += QByteArray(i ? ", \"" : "\"") + e.attributes[attrs[i]].name + '"';
            values += i ? ", ?" : "?";
        }
        return sql + ") VALUES (" + values + ")";
    }
    sql = "UPDATE " + QByteArray(e.name) + " SET ";
    for (int i = 0; i < attrs.size(); ++i)
        sql += (i ? ", \"" : "\"") + QByteArray(e.attributes[attrs[i]].name) + "\" = ?";
    return sql + " WHERE id = ?";
}

bool StoreContext::save(Record& record) {
    const EntityInfo& e = record.entity();
    // An unchanged stored record counts as saved without touching the database; a new record is
    // always inserted.
    if (!record.isNew() && !record.hasChanges())
        return true;
    Q_ASSERT(e.attributeCount < 64);
    QList<int> attrs;
    // Bit 63 marks an insert, which is why at most 63 attributes fit. Changing attributes 0 and 2
    // gives mask 0b101 for an update and 0x8000000000000005 for an insert, so the two SQL texts
    // are cached separately.
    quint64 mask = record.isNew() ? quint64(1) << 63 : 0;
    for (int i = 0; i < e.attributeCount; ++i) {
        if (record.isChanged(i)) {
            attrs.append(i);
            mask |= quint64(1) << i;
        }
    }
    // operator[] inserts an empty entry on a miss, and the isEmpty check fills it once.
    QByteArray& sql = m_saveSql[{&e, mask}];
    if (sql.isEmpty())
        sql = saveSql(e, attrs, record.isNew());
    SqlStatement st = prepare(sql);
    if (!st.isValid())
        return false;
    for (int i = 0; i < attrs.size(); ++i)
        st.bind(i + 1, record.value(attrs[i]));
    // The row id binds to the trailing WHERE placeholder, after the changed values.
    if (!record.isNew())
        st.bind(int(attrs.size()) + 1, record.id());
    if (!st.exec()) {
        qWarning() << "saving" << e.name << "failed:" << lastErrorMessage();
        // Inside a transaction the failure marks it failed, so the outermost commit rolls back
        // everything.
        if (m_transactionDepth > 0)
            m_transactionFailed = true;
        return false;
    }
    if (record.isNew())
        record.markSaved(sqlite3_last_insert_rowid(m_db));
    else if (sqlite3_changes(m_db) == 0)
        return false; // the row is gone
    else
        record.markSaved(record.id());
    return true;
}

bool StoreContext::remove(const Record& record) {
    if (record.isNew())
        return false;
    // Returns false for a new record, or when no row had that id.
    SqlStatement st = prepare("DELETE FROM " + QByteArray(record.entity().name) + " WHERE id = ?");
    st.bind(1, record.id());
    return st.exec() && sqlite3_changes(m_db) > 0;
}

qint64 StoreContext::count(const char* table, const char* where,
                           std::initializer_list<QVariant> binds) {
    QByteArray sql = "SELECT count(*) FROM " + QByteArray(table);
    if (where && *where)
        sql += " WHERE " + QByteArray(where);
    SqlStatement st = prepare(sql);
    st.bindAll(binds);
    // An invalid statement, or one that returns no row, counts as 0.
    return st.next() ? st.int64(0) : 0;
}

SqlStatement StoreContext::prepareSelect(const EntityInfo& e, const char* where,
                                         const char* orderBy, int limit) {
    // "SELECT id, <every attribute> FROM <entity>", built once per entity.
    static QHash<const EntityInfo*, QByteArray> heads;
    static QMutex headsMutex;
    QByteArray sql;
    {
        QMutexLocker lock(&headsMutex);
        QByteArray& head = heads[&e];
        if (head.isEmpty()) {
            head = "SELECT id";
            for (int i = 0; i < e.attributeCount; ++i)
                head += ", \"" + QByteArray(e.attributes[i].name) + '"';
            head += " FROM " + QByteArray(e.name);
        }
        sql = head;
    }
    if (where && *where)
        sql += " WHERE " + QByteArray(where);
    if (orderBy && *orderBy)
        sql += " ORDER BY " + QByteArray(orderBy);
    // A negative limit adds no LIMIT clause; a limit of 0 returns no rows.
    if (limit >= 0)
        sql += " LIMIT " + QByteArray::number(limit);
    return prepare(sql);
}

QVariant StoreContext::columnValue(const SqlStatement& st, int column, AttrType type) {
    // SQL NULL becomes an invalid QVariant for every attribute type.
    if (st.isNull(column))
        return {};
    switch (type) {
    case AttrType::String:
        return st.text(column);
    case AttrType::Real:
        return st.real(column);
    case AttrType::Date:
        // UTC: the same instant without a local-time conversion per value; callers convert
        // for display.
        return QDateTime::fromMSecsSinceEpoch(st.int64(column), Qt::UTC);
    case AttrType::Integer:
    case AttrType::Relation:
        break;
    }
    // Integer and Relation attributes read as 64-bit integers.
    return st.int64(column);
}

void StoreContext::readRow(const SqlStatement& st, Record& r) const {
    const EntityInfo& e = r.entity();
    for (int i = 0; i < e.attributeCount; ++i)
        r.loadValue(i, columnValue(st, i + 1, e.attributes[i].type));
    // markSaved comes after loading, so the loaded values count as stored rather than as pending
    // changes.
    r.markSaved(st.int64(0));
}

bool StoreContext::beginTransaction() {
    // Only the outermost call issues BEGIN IMMEDIATE, which takes the write lock at once; inner
    // calls only count. For example, two begins give depth 2 and one BEGIN.
    if (m_transactionDepth++ > 0)
        return true;
    m_transactionFailed = false;
    if (!exec("BEGIN IMMEDIATE")) {
        // A failed BEGIN resets the depth, so the caller's later commit returns false without
        // issuing COMMIT.
        m_transactionDepth = 0;
        return false;
    }
    return true;
}

bool StoreContext::commitTransaction() {
    if (m_transactionDepth == 0)
        return false;
    // An inner commit only decrements the depth and reports whether the transaction is still
    // healthy.
    if (--m_transactionDepth > 0)
        return !m_transactionFailed;
    if (m_transactionFailed) {
        exec("ROLLBACK");
        return false;
    }
    if (!exec("COMMIT")) {
        // A failed COMMIT is rolled back, so the connection is not left inside an open
        // transaction.
        exec("ROLLBACK");
        return false;
    }
    return true;
}

void StoreContext::rollbackTransaction() {
    if (m_transactionDepth == 0)
        return;
    // An inner rollback cannot undo only its own part; it marks the transaction failed, so the
    // outermost commit rolls back.
    if (--m_transactionDepth > 0) {
        m_transactionFailed = true;
        return;
    }
    exec("ROLLBACK");
}

StoreTransaction::StoreTransaction(StoreContext& ctx)
    : m_ctx(ctx) {
    m_ctx.beginTransaction();
}

StoreTransaction::~StoreTransaction() {
    // Leaving scope without commit(), through an early return or an exception, rolls back.
    // commit() sets m_done first, so the depth is never decremented twice.
    if (!m_done)
        m_ctx.rollbackTransaction();
}

bool StoreTransaction::commit() {
    m_done = true;
    return m_ctx.commitTransaction();
}

} // namespace pendra
