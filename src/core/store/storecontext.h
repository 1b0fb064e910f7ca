#pragma once

#include "record.h"
#include "sqlstatement.h"

#include <QHash>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace pendra {

// One connection to the store file, bound to the thread that opened it. Every read and write of
// records goes through a context of the calling thread; saving a record commits at once unless a
// transaction is open, and other connections see the commit immediately.
class StoreContext {
public:
    // Opens a connection with the store's pragmas and SQL functions. On failure returns null and
    // fills the SQLite result code and message.
    static std::unique_ptr<StoreContext> open(const QString& path, int* sqliteCode,
                                              QString* message);
    ~StoreContext();
    StoreContext(const StoreContext&) = delete;
    StoreContext& operator=(const StoreContext&) = delete;

    sqlite3* handle() const { return m_db; }
    QThread* thread() const { return m_thread; }
    bool isOwnedByCurrentThread() const;

    const QString& storeUuid() const { return m_storeUuid; }
    void setStoreUuid(const QString& uuid) { m_storeUuid = uuid; }

    // The account whose records account-scoped queries and new records use. A connection pinned
    // to an account (a worker's) keeps it; otherwise it is the current account at each call.
    void pinAccount(const QString& uid) { m_pinnedUid = uid; }
    QString accountUid() const;
    // The same as a statement value: absent (NULL) when there is no account, so "uid IS ?"
    // matches the records without one.
    QVariant accountUidValue() const;
    using UserIdSource = std::function<QString()>;
    // Where unpinned connections read the current account.
    static void setCurrentUserIdSource(UserIdSource source);
    static QString currentUid();

    SqlStatement prepare(const QByteArray& sql);
    bool exec(const char* sql);
    QString lastErrorMessage() const;

    // Inserts a new record or writes the changed attributes of a stored one.
    bool save(Record& record);
    // Deletes the record's row; the record itself keeps its values.
    bool remove(const Record& record);

    // Records of T matching a WHERE clause (may be empty for all), optionally ordered.
    template <class T>
    QList<T> fetch(const char* where, std::initializer_list<QVariant> binds = {},
                   const char* orderBy = nullptr, int limit = -1) {
        QList<T> out;
        T proto;
        SqlStatement st = prepareSelect(proto.entity(), where, orderBy, limit);
        st.bindAll(binds);
        while (st.next()) {
            T r;
            readRow(st, r);
            out.append(std::move(r));
        }
        return out;
    }

    template <class T> std::optional<T> fetchById(qint64 id) {
        if (id <= 0)
            return std::nullopt;
        QList<T> rows = fetch<T>("id = ?", {id});
        if (rows.isEmpty())
            return std::nullopt;
        return rows.first();
    }

    // Re-reads a stored record's values, dropping unsaved changes.
    template <class T> bool refresh(T& record) {
        std::optional<T> fresh = fetchById<T>(record.id());
        if (!fresh)
            return false;
        record = *fresh;
        return true;
    }

    qint64 count(const char* table, const char* where, std::initializer_list<QVariant> binds);

    // A column of a row as a record value of the attribute type (dates as UTC instants).
    static QVariant columnValue(const SqlStatement& st, int column, AttrType type);

    // Nested transactions collapse into the outermost one.
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();
    bool inTransaction() const { return m_transactionDepth > 0; }

private:
    StoreContext(sqlite3* db);
    SqlStatement prepareSelect(const EntityInfo& entity, const char* where, const char* orderBy,
                               int limit);
    void readRow(const SqlStatement& st, Record& r) const;
    static QByteArray saveSql(const EntityInfo& e, const QList<int>& attrs, bool insert);
    void checkThread() const;

    sqlite3* m_db = nullptr;
    QThread* m_thread = nullptr;
    QString m_storeUuid;
    std::optional<QString> m_pinnedUid;
    QHash<QByteArray, sqlite3_stmt*> m_cache;
    // The INSERT or UPDATE text of each entity and set of changed attributes (bit 63: insert).
    QHash<std::pair<const EntityInfo*, quint64>, QByteArray> m_saveSql;
    int m_transactionDepth = 0;
    bool m_transactionFailed = false;
};

// Commits on commit(), rolls back when left without it.
class StoreTransaction {
public:
    explicit StoreTransaction(StoreContext& ctx);
    ~StoreTransaction();
    bool commit();

private:
    StoreContext& m_ctx;
    bool m_done = false;
};

} // namespace pendra
