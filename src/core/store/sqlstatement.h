#pragma once

#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace pendra {

// One prepared statement in use. Borrowed statements come from a context's cache and are reset
// (not finalised) when this object goes away.
class SqlStatement {
public:
    SqlStatement() = default;
    SqlStatement(sqlite3_stmt* stmt, bool owned);
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;
    ~SqlStatement();

    bool isValid() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }

    // Binds by 1-based position. A null or invalid QVariant binds SQL NULL; dates bind as
    // milliseconds since the epoch.
    void bind(int index, const QVariant& value);
    void bindAll(std::initializer_list<QVariant> values);
    // Steps once: true while a row is available.
    bool next();
    // Runs to completion; true when the statement finished without error.
    bool exec();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;

private:
    void release();
    sqlite3_stmt* m_stmt = nullptr;
    bool m_owned = false;
};

} // namespace pendra
