/*
 * Wraps one SQLite prepared statement: binding QVariant parameters, stepping through rows and
 * reading columns. An owned statement is finalized on release. A borrowed one is only reset and
 * unbound, so it can run again. Moving transfers the handle and leaves the source empty, so bind,
 * next and exec on the source do nothing or return false.
 */
#include "sqlstatement.h"

#include <QDateTime>
#include <sqlite3.h>

namespace pendra {

SqlStatement::SqlStatement(sqlite3_stmt* stmt, bool owned)
    : m_stmt(stmt)
    , m_owned(owned) {}

SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_owned(other.m_owned) {}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
    if (this != &other) {
        release();
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_owned = other.m_owned;
    }
    return *this;
}

SqlStatement::~SqlStatement() {
    release();
}

void SqlStatement::release() {
    if (!m_stmt)
        return;
    if (m_owned) {
        // Only an owned statement is finalized. A borrowed one is reset and its bindings cleared,
        // so its next use starts from fresh parameters.
        sqlite3_finalize(m_stmt);
    } else {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_stmt = nullptr;
}

void SqlStatement::bind(int index, const QVariant& value) {
    if (!m_stmt)
        return;
    // Invalid and null QVariants both bind SQL NULL.
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        // Every integer-like type, bool included, binds as a 64-bit integer, so true becomes 1.
        sqlite3_bind_int64(m_stmt, index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_stmt, index, value.toDouble());
        break;
    case QMetaType::QDateTime:
        // Dates are stored as milliseconds since the Unix epoch.
        sqlite3_bind_int64(m_stmt, index, value.toDateTime().toMSecsSinceEpoch());
        break;
    case QMetaType::QString:
        if (value.toString().isNull()) { // Qt 6 keeps a null QString in a non-null QVariant
            sqlite3_bind_null(m_stmt, index);
            break;
        }
        [[fallthrough]];
    default: {
        // Other types bind their string form in UTF-8. SQLITE_TRANSIENT makes SQLite copy the
        // bytes, since utf8 ends with this block.
        const QByteArray utf8 = value.toString().toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

void SqlStatement::bindAll(std::initializer_list<QVariant> values) {
    // SQLite numbers parameters from 1, so the first value binds ?1.
    int i = 1;
    for (const QVariant& v : values)
        bind(i++, v);
}

bool SqlStatement::next() {
    // Returns false both after the last row and on an error.
    return m_stmt && sqlite3_step(m_stmt) == SQLITE_ROW;
}

bool SqlStatement::exec() {
    if (!m_stmt)
        return false;
    int rc;
    // Steps past any rows, discarding them. Returns true only when the statement reaches
    // SQLITE_DONE.
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

bool SqlStatement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqlStatement::int64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double SqlStatement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

QString SqlStatement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // A NULL column reads as a null QString; otherwise the text is decoded from its exact byte
    // length.
    if (!p)
        return QString();
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column));
}

} // namespace pendra
