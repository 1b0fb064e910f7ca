/*
 * Keeps the service's accounts, sign-in tickets, notebooks (categories), notes, attachments and
 * recorded mails in one SQLite database, and turns rows into the JSON objects the HTTP layer
 * returns. The public query and write methods take the recursive mutex and then work through
 * short-lived Stmt objects. The private helpers (noteJson, versionOf, nextVersion and others) take
 * no lock of their own and run only while it is held; redeemTicket re-enters it through
 * accountById. Notebook, note and attachment rows are stamped from one counter in the meta table.
 * Updates and deletes compare that stamp with the If-Match version before they change anything,
 * and failures come back as a Reply holding an HTTP status and a message.
 */
#include "servicedata.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimeZone>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace devservice {

namespace {

// The quota reported to every account, 1024^3 = 1073741824 bytes; it is returned to the client and
// never checked against usage.
constexpr qint64 kTotalQuota = 1024LL * 1024 * 1024;
const QString kMissingCategory = u"invalid or missing NoteCategory"_s;

// UTC time to whole seconds in the wire format year-month-day, 'T', hours:minutes:seconds, 'Z',
// with no fraction. It is used for account, note and seed timestamps.
QString wireNow() {
    return QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

// The data file holds passwords and tokens: it is created 0600 whatever the umask, and one left
// readable by an earlier run is tightened. SQLite gives its -wal and -shm files the mode of the
// database file.
void makeDataFilePrivate(const QByteArray& path) {
    // O_EXCL makes this create the file only when it is absent, so an existing database is never
    // truncated. A file that is already there is handled by the loop below.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The explicit fchmod sets 0600 even if the umask stripped bits at creation.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // The empty suffix is the database itself. Files that do not exist yet are skipped because
    // stat fails.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QByteArray file = path + suffix;
        struct stat st;
        if (::stat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & 0777) != 0600)
            ::chmod(file.constData(), 0600);
    }
}

// Returns twice as many hex characters as bytes, so 12 bytes give 24 characters. Callers pass 12
// and 16, both multiples of four, so the bytes/4 words written by fillRange cover the whole
// buffer.
QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

// A prepared statement with positional binding of QString, qint64 and blob values.
class Stmt {
public:
    // Each Stmt prepares, is bound, is stepped and is finalized within one scope. Reading columns
    // is only meaningful after a step() that returned true.
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt& bind(const QString& v) {
        // SQLite parameters are 1-based, and m_i starts at 0, so the first bind lands on the first
        // placeholder. The order of the bind calls must therefore match the order of the
        // placeholders.
        ++m_i;
        // A null QString (for example toString() of a missing JSON key) is stored as SQL NULL. An
        // empty but non-null string is stored as ''.
        if (v.isNull()) {
            sqlite3_bind_null(m_stmt, m_i);
        } else {
            const QByteArray u = v.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is required because u is
            // destroyed when this block ends.
            sqlite3_bind_text(m_stmt, m_i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    Stmt& bind(qint64 v) {
        sqlite3_bind_int64(m_stmt, ++m_i, v);
        return *this;
    }
    Stmt& bindBlob(const QByteArray& v) {
        sqlite3_bind_blob(m_stmt, ++m_i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Use step() to read rows: it is true only while a row is available, so it drives while-loops
    // and existence checks.
    bool step() { return sqlite3_step(m_stmt) == SQLITE_ROW; }
    // Use run() for statements executed once; it counts both completion and a returned row as
    // success.
    bool run() {
        const int rc = sqlite3_step(m_stmt);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    QString text(int c) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
        // A NULL column comes back as a null QString rather than an empty one.
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, c)) : QString();
    }
    qint64 integer(int c) const { return sqlite3_column_int64(m_stmt, c); }
    QByteArray blob(int c) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, c));
        return QByteArray(p, sqlite3_column_bytes(m_stmt, c));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_i = 0;
};

// Runs on every open. IF NOT EXISTS and INSERT OR IGNORE leave existing tables and an existing
// version counter untouched, and the counter starts at 100 only in a new database. Column order
// here is the order that the positional INSERT statements below rely on.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER);
INSERT OR IGNORE INTO meta VALUES('version', 100);
CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, login TEXT UNIQUE, password TEXT,
  nickname TEXT, token TEXT UNIQUE, createTime TEXT);
CREATE TABLE IF NOT EXISTS tickets(ticket TEXT PRIMARY KEY, account INTEGER);
CREATE TABLE IF NOT EXISTS categories(id TEXT PRIMARY KEY, uid INTEGER, name TEXT, parentId TEXT,
  accessLevel TEXT, type TEXT, version TEXT);
CREATE TABLE IF NOT EXISTS notes(id TEXT PRIMARY KEY, uid INTEGER, title TEXT, content TEXT,
  categoryId TEXT, sourceUrl TEXT, importance TEXT, tags TEXT, passwordHint TEXT, password TEXT,
  encrypted INTEGER, createTime TEXT, updateTime TEXT, deleted INTEGER, version TEXT);
CREATE TABLE IF NOT EXISTS attachments(id TEXT PRIMARY KEY, uid INTEGER, noteId TEXT,
  filename TEXT, type TEXT, filesize INTEGER, uploadTime TEXT, checksum TEXT, version TEXT,
  data BLOB);
CREATE TABLE IF NOT EXISTS mails(id INTEGER PRIMARY KEY, uid INTEGER, json TEXT);
)";

} // namespace

Reply Reply::error(int status, const QString& message) {
    return {status, QJsonObject{{u"message"_s, message}}};
}

// For example the header "version:105" in double quotes gives 105. The surrounding quotes are
// optional, so version:105 without quotes gives the same result. Any text without the prefix gives
// a null string, which never equals a stored version.
QString versionFromIfMatch(const QString& header) {
    QString v = header.trimmed();
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    if (!v.startsWith(u"version:"_s))
        return {};
    return v.mid(8);
}

ServiceData::ServiceData(const QString& path) {
    // An empty path selects an in-memory database, which needs no file permissions and is lost on
    // close.
    const QByteArray p = path.isEmpty() ? QByteArray(":memory:") : path.toUtf8();
    if (!path.isEmpty())
        makeDataFilePrivate(p);
    if (sqlite3_open(p.constData(), &m_db) != SQLITE_OK) {
        // sqlite3_open can allocate a handle even on failure, so it is closed before m_db is
        // cleared. isOpen() then reports false.
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    // The WAL setting's result is ignored; in-memory databases do not use WAL.
    exec("PRAGMA journal_mode=WAL");
    // sqlite3_exec runs the multi-statement schema in one call. If any part fails, the database is
    // treated as unusable.
    if (!exec(kSchema)) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

ServiceData::~ServiceData() {
    sqlite3_close(m_db);
}

bool ServiceData::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One counter serves every table and every account, so versions are unique and increase across the
// whole database. For example, starting from 100, the first call returns "101". The counter is
// read back in a separate statement, which is why callers must hold the lock.
QString ServiceData::nextVersion() {
    exec("UPDATE meta SET value = value + 1 WHERE key = 'version'");
    Stmt s(m_db, "SELECT value FROM meta WHERE key = 'version'");
    s.step();
    return QString::number(s.integer(0));
}

// The prefix plus 24 hex characters; newId("n") gives a 25-character note id.
QString ServiceData::newId(const char* prefix) {
    return QLatin1StringView(prefix) + randomHex(12);
}

void ServiceData::ensureAccount(const QString& login, const QString& password,
                                const QString& nickname) {
    std::lock_guard lock(m_mutex);
    Stmt find(m_db, "SELECT id FROM accounts WHERE login = ?");
    find.bind(login);
    // A known login keeps its id, token and notebooks; only the password and nickname change.
    if (find.step()) {
        Stmt up(m_db, "UPDATE accounts SET password = ?, nickname = ? WHERE id = ?");
        up.bind(password).bind(nickname).bind(find.integer(0)).run();
        return;
    }
    // Account ids start at 10001 in an empty table and otherwise follow the largest existing id.
    Stmt next(m_db, "SELECT coalesce(max(id), 10000) + 1 FROM accounts");
    next.step();
    const qint64 id = next.integer(0);
    Stmt ins(m_db, "INSERT INTO accounts VALUES(?, ?, ?, ?, ?, ?)");
    ins.bind(id)
        .bind(login)
        .bind(password)
        .bind(nickname)
        .bind(randomHex(16))
        .bind(wireNow())
        .run();
    Stmt cat(m_db, "INSERT INTO categories VALUES(?, ?, ?, '', 'private', 'default', ?)");
    // Every new account gets exactly one category of type 'default'. defaultCategory and
    // deleteCategory depend on this row existing.
    cat.bind(newId("c")).bind(id).bind(u"默认笔记本"_s).bind(nextVersion()).run();
}

// Reads the column order id, login, nickname, token, createTime used by the three account queries.
// It returns nothing when no row matches.
static std::optional<Account> readAccount(Stmt& s) {
    if (!s.step())
        return std::nullopt;
    return Account{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4)};
}

std::optional<Account> ServiceData::accountByToken(const QString& token) {
    // An empty token is refused before querying.
    if (token.isEmpty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    Stmt s(m_db, "SELECT id, login, nickname, token, createTime FROM accounts WHERE token = ?");
    s.bind(token);
    return readAccount(s);
}

std::optional<Account> ServiceData::accountByLogin(const QString& login, const QString& password) {
    std::lock_guard lock(m_mutex);
    Stmt s(m_db, "SELECT id, login, nickname, token, createTime FROM accounts WHERE login = ? AND "
                 "password = ?");
    s.bind(login).bind(password);
    return readAccount(s);
}

std::optional<Account> ServiceData::accountById(qint64 id) {
    std::lock_guard lock(m_mutex);
    Stmt s(m_db, "SELECT id, login, nickname, token, createTime FROM accounts WHERE id = ?");
    s.bind(id);
    return readAccount(s);
}

QString ServiceData::issueTicket(qint64 accountId) {
    std::lock_guard lock(m_mutex);
    const QString ticket = randomHex(16);
    Stmt s(m_db, "INSERT INTO tickets VALUES(?, ?)");
    s.bind(ticket).bind(accountId).run();
    return ticket;
}

// The ticket is deleted once it is found, so a second redeem of the same ticket returns nothing.
// accountById locks the mutex again, which works only because it is recursive.
std::optional<Account> ServiceData::redeemTicket(const QString& ticket) {
    std::lock_guard lock(m_mutex);
    Stmt s(m_db, "SELECT account FROM tickets WHERE ticket = ?");
    s.bind(ticket);
    if (!s.step())
        return std::nullopt;
    const qint64 id = s.integer(0);
    Stmt del(m_db, "DELETE FROM tickets WHERE ticket = ?");
    del.bind(ticket).run();
    return accountById(id);
}

// Returns an empty object for an unknown id; there is no uid check here, so callers must have
// checked ownership.
QJsonObject ServiceData::categoryJson(const QString& id) {
    Stmt s(
        m_db,
        "SELECT id, uid, name, parentId, accessLevel, type, version FROM categories WHERE id = ?");
    s.bind(id);
    if (!s.step())
        return {};
    return {{u"id"_s, s.text(0)},       {u"userId"_s, s.integer(1)},   {u"name"_s, s.text(2)},
            {u"parentId"_s, s.text(3)}, {u"accessLevel"_s, s.text(4)}, {u"type"_s, s.text(5)},
            {u"version"_s, s.text(6)}};
}

QJsonObject ServiceData::attachmentJson(const QString& id) {
    Stmt s(m_db, "SELECT id, noteId, filename, type, filesize, uploadTime, checksum, version "
                 "FROM attachments WHERE id = ?");
    s.bind(id);
    if (!s.step())
        return {};
    return {{u"id"_s, s.text(0)},
            {u"noteId"_s, s.text(1)},
            {u"filename"_s, s.text(2)},
            {u"type"_s, s.text(3)},
            {u"filesize"_s, s.integer(4)},
            {u"uploadTime"_s, s.text(5)},
            {u"checksum"_s, s.text(6)},
            {u"version"_s, s.text(7)},
            {u"url"_s, QString(m_fileBase + u"/files/"_s + s.text(0))}};
}

QJsonObject ServiceData::noteJson(const QString& id, bool withContent) {
    Stmt s(m_db,
           "SELECT id, uid, title, content, categoryId, sourceUrl, importance, tags, passwordHint, "
           "encrypted, createTime, updateTime, deleted, version FROM notes WHERE id = ?");
    s.bind(id);
    if (!s.step())
        return {};
    QJsonArray attachments;
    Stmt a(m_db, "SELECT id FROM attachments WHERE noteId = ? ORDER BY rowid");
    a.bind(id);
    // Attachments are listed in insertion order. Each element is built with a second query through
    // attachmentJson.
    while (a.step())
        attachments.append(attachmentJson(a.text(0)));
    const bool encrypted = s.integer(9) != 0;
    const QString hint = s.text(8);
    const QString source = s.text(5);
    return {{u"id"_s, s.text(0)},
            {u"userId"_s, s.integer(1)},
            {u"title"_s, s.text(2)},
            {u"content"_s, withContent || !encrypted ? s.text(3) : QString()},
            {u"categoryId"_s, s.text(4)},
            {u"sourceUrl"_s, source.isEmpty() ? QJsonValue() : QJsonValue(source)},
            {u"importance"_s, s.text(6)},
            {u"tags"_s, QJsonDocument::fromJson(s.text(7).toUtf8()).array()},
            {u"passwordHint"_s, hint.isEmpty() ? QJsonValue() : QJsonValue(hint)},
            {u"encrypted"_s, encrypted ? 1 : 0},
            {u"createTime"_s, s.text(10)},
            {u"updateTime"_s, s.text(11)},
            {u"deleted"_s, s.integer(12) != 0},
            {u"version"_s, s.text(13)},
            {u"attachments"_s, attachments}};
}

// Categories are returned in creation order (rowid), including the default one.
QJsonArray ServiceData::categories(qint64 uid) {
    std::lock_guard lock(m_mutex);
    QJsonArray out;
    Stmt s(m_db, "SELECT id FROM categories WHERE uid = ? ORDER BY rowid");
    s.bind(uid);
    while (s.step())
        out.append(categoryJson(s.text(0)));
    return out;
}

QJsonArray ServiceData::metadata(qint64 uid, const QString& categoryId) {
    std::lock_guard lock(m_mutex);
    QJsonArray out;
    Stmt s(m_db, "SELECT id, version, deleted, categoryId FROM notes WHERE uid = ? "
                 "AND (? IS NULL OR categoryId = ?) ORDER BY rowid");
    // An empty filter is bound as NULL, so "? IS NULL" is true and every note of the account is
    // listed. Otherwise the same id fills the second placeholder and only notes in that category
    // match. Deleted flags are reported, not filtered.
    s.bind(uid).bind(categoryId.isEmpty() ? QString() : categoryId).bind(categoryId);
    while (s.step())
        out.append(QJsonObject{{u"id"_s, s.text(0)},
                               {u"version"_s, s.text(1)},
                               {u"deleted"_s, s.integer(2) != 0},
                               {u"categoryId"_s, s.text(3)}});
    return out;
}

QJsonObject ServiceData::accountMetadata(qint64 uid) {
    std::lock_guard lock(m_mutex);
    // Used quota is attachment file sizes plus note content lengths. SQLite's length() on TEXT
    // counts characters, not bytes.
    Stmt s(m_db, "SELECT nickname, createTime, "
                 "(SELECT coalesce(sum(filesize), 0) FROM attachments WHERE uid = accounts.id) + "
                 "(SELECT coalesce(sum(length(content)), 0) FROM notes WHERE uid = accounts.id) "
                 "FROM accounts WHERE id = ?");
    s.bind(uid);
    if (!s.step())
        return {};
    return {{u"userId"_s, uid}, {u"nickName"_s, s.text(0)},     {u"createTime"_s, s.text(1)},
            {u"isVip"_s, 0},    {u"totalQuota"_s, kTotalQuota}, {u"usedQuota"_s, s.integer(2)}};
}

QJsonArray ServiceData::notes(qint64 uid, const QStringList& ids) {
    std::lock_guard lock(m_mutex);
    QJsonArray out;
    // Ids owned by another account or unknown are skipped, and the rest keep the order of ids.
    // Content of protected notes is withheld (withContent false).
    for (const QString& id : ids) {
        Stmt s(m_db, "SELECT 1 FROM notes WHERE id = ? AND uid = ?");
        s.bind(id).bind(uid);
        if (s.step())
            out.append(noteJson(id, false));
    }
    return out;
}

Reply ServiceData::note(qint64 uid, const QString& id, const std::optional<QString>& password) {
    std::lock_guard lock(m_mutex);
    Stmt s(m_db, "SELECT encrypted, password FROM notes WHERE id = ? AND uid = ?");
    s.bind(id).bind(uid);
    if (!s.step())
        return Reply::error(404, u"note not found"_s);
    // The check is a plain string comparison with the stored password. A missing password and a
    // wrong one both give 403; unprotected notes ignore the argument.
    if (s.integer(0) != 0 && (!password || *password != s.text(1)))
        return Reply::error(403, u"wrong note password"_s);
    return {200, noteJson(id, true)};
}

// The table name is spliced into the SQL, so it must be one of the literal table names passed by
// this file. The result is nothing when the row does not exist or belongs to another account,
// which makes this both the ownership check and the source of the version to compare.
std::optional<QString> ServiceData::versionOf(const char* table, const QString& id, qint64 uid) {
    const QByteArray sql = QByteArray("SELECT version FROM ") + table + " WHERE id = ? AND uid = ?";
    Stmt s(m_db, sql.constData());
    s.bind(id).bind(uid);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

QString ServiceData::defaultCategory(qint64 uid) {
    Stmt s(m_db, "SELECT id FROM categories WHERE uid = ? AND type = 'default'");
    s.bind(uid);
    // Returns a null string when the account has no default category.
    return s.step() ? s.text(0) : QString();
}

// Gives a note a new version without touching its content, so clients see that its attachments
// changed. before receives the old version, or a null string if the note is missing.
void ServiceData::bumpNote(const QString& noteId, QString* before, QString* after) {
    Stmt s(m_db, "SELECT version FROM notes WHERE id = ?");
    s.bind(noteId);
    if (before)
        *before = s.step() ? s.text(0) : QString();
    const QString v = nextVersion();
    Stmt up(m_db, "UPDATE notes SET version = ? WHERE id = ?");
    up.bind(v).bind(noteId).run();
    if (after)
        *after = v;
}

Reply ServiceData::writeNote(qint64 uid, const QString& id, const QString& ifMatch,
                             const QString& updateControl, const QJsonObject& body) {
    std::lock_guard lock(m_mutex);
    const bool isNew = id.isEmpty();
    QString oldContent, oldPassword;
    bool wasEncrypted = false;
    // For an existing note, the order is: ownership (404), then If-Match equal to the stored
    // version (412), then the old content and password are loaded. For example, stored "105" with
    // "version:104" gives 412.
    if (!isNew) {
        const auto current = versionOf("notes", id, uid);
        if (!current)
            return Reply::error(404, u"note not found"_s);
        if (versionFromIfMatch(ifMatch) != *current)
            return Reply::error(412, u"stale version"_s);
        Stmt s(m_db, "SELECT content, password, encrypted FROM notes WHERE id = ?");
        s.bind(id);
        s.step();
        oldContent = s.text(0);
        oldPassword = s.text(1);
        wasEncrypted = s.integer(2) != 0;
    } else if (versionFromIfMatch(ifMatch).isNull()) {
        return Reply::error(412, u"missing version precondition"_s);
    }
    const QString categoryId = body.value(u"categoryId"_s).toString();
    // An absent or foreign categoryId gives 409. A note is never written without a category of its
    // own account.
    if (!versionOf("categories", categoryId, uid))
        return Reply::error(409, kMissingCategory);

    const bool skipContent = updateControl == u"skip-content"_s;
    QString content = body.value(u"content"_s).toString();
    // The password arrives base64-encoded, and line breaks are stripped first. An absent field
    // decodes to empty, and an empty password stores the note as unencrypted.
    QString password = QString::fromUtf8(QByteArray::fromBase64(
        body.value(u"password"_s).toString().remove(u'\r').remove(u'\n').toLatin1()));
    if (wasEncrypted) {
        // Changing a protected note needs its password, unless only its state changes.
        const QString given =
            updateControl.startsWith(u"password="_s)
                ? QString::fromUtf8(QByteArray::fromBase64(
                      updateControl.mid(9).remove(u'\r').remove(u'\n').toLatin1()))
                : QString();
        // With skip-content the old content and password are reused below, so no password is asked
        // for. Any other change to a protected note must carry "password=" plus base64 of the
        // stored password in updateControl.
        if (!skipContent && given != oldPassword)
            return Reply::error(403, u"wrong note password"_s);
    }
    if (skipContent) {
        content = oldContent;
        password = oldPassword;
    }
    const QString noteId = isNew ? newId("n") : id;
    const QString now = wireNow();
    auto text = [&](const char* key) { return body.value(QLatin1StringView(key)).toString(); };
    // Client-supplied create and update times are kept as given; only missing ones become the
    // current time.
    const QString createTime = text("createTime").isEmpty() ? now : text("createTime");
    // INSERT OR REPLACE rewrites every column, so fields missing from the body are stored as NULL
    // or empty rather than kept. The binds follow the notes schema column order.
    Stmt s(m_db,
           "INSERT OR REPLACE INTO notes VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(noteId)
        .bind(uid)
        .bind(text("title"))
        .bind(content)
        .bind(categoryId)
        .bind(text("sourceUrl"))
        .bind(text("importance"))
        .bind(QString::fromUtf8(
            QJsonDocument(body.value(u"tags"_s).toArray()).toJson(QJsonDocument::Compact)))
        .bind(text("passwordHint"))
        .bind(password)
        .bind(qint64(password.isEmpty() ? 0 : 1))
        .bind(createTime)
        .bind(text("updateTime").isEmpty() ? now : text("updateTime"))
        .bind(qint64(body.value(u"deleted"_s).toBool() ? 1 : 0))
        .bind(nextVersion());
    if (!s.run())
        return Reply::error(500, QString::fromUtf8(sqlite3_errmsg(m_db)));
    return {200, noteJson(noteId, true)};
}

// Deletion removes the row, not just the deleted flag. The note's attachments are removed first so
// none are left pointing at a missing note.
Reply ServiceData::deleteNote(qint64 uid, const QString& id, const QString& ifMatch) {
    std::lock_guard lock(m_mutex);
    const auto current = versionOf("notes", id, uid);
    if (!current)
        return Reply::error(404, u"note not found"_s);
    if (versionFromIfMatch(ifMatch) != *current)
        return Reply::error(412, u"stale version"_s);
    Stmt a(m_db, "DELETE FROM attachments WHERE noteId = ?");
    a.bind(id).run();
    Stmt n(m_db, "DELETE FROM notes WHERE id = ?");
    n.bind(id).run();
    return {200, QJsonObject{}};
}

Reply ServiceData::writeCategory(qint64 uid, const QString& id, const QString& ifMatch,
                                 const QJsonObject& body) {
    std::lock_guard lock(m_mutex);
    const bool isNew = id.isEmpty();
    // New notebooks are always 'normal'. An existing one keeps its type, so an update cannot turn
    // a notebook into the default or turn the default into a normal one.
    QString type = u"normal"_s;
    if (!isNew) {
        const auto current = versionOf("categories", id, uid);
        if (!current)
            return Reply::error(404, u"notebook not found"_s);
        if (versionFromIfMatch(ifMatch) != *current)
            return Reply::error(412, u"stale version"_s);
        Stmt t(m_db, "SELECT type FROM categories WHERE id = ?");
        t.bind(id);
        t.step();
        type = t.text(0);
    }
    const QString name = body.value(u"name"_s).toString().trimmed();
    if (name.isEmpty())
        return Reply::error(400, u"a notebook needs a name"_s);
    QString parent = body.value(u"parentId"_s).toString();
    // A parent that is the notebook itself, or that is not one of the account's notebooks, is
    // dropped, and the notebook becomes top-level. Longer cycles through other notebooks are not
    // checked.
    if (!parent.isEmpty() && (parent == id || !versionOf("categories", parent, uid)))
        parent.clear();
    const QString catId = isNew ? newId("c") : id;
    Stmt s(m_db, "INSERT OR REPLACE INTO categories VALUES(?, ?, ?, ?, ?, ?, ?)");
    s.bind(catId)
        .bind(uid)
        .bind(name)
        .bind(parent)
        .bind(body.value(u"accessLevel"_s).toString() == u"public"_s ? u"public"_s : u"private"_s)
        .bind(type)
        .bind(nextVersion())
        .run();
    return {200, categoryJson(catId)};
}

Reply ServiceData::deleteCategory(qint64 uid, const QString& id, const QString& ifMatch) {
    std::lock_guard lock(m_mutex);
    const auto current = versionOf("categories", id, uid);
    if (!current)
        return Reply::error(404, u"notebook not found"_s);
    if (versionFromIfMatch(ifMatch) != *current)
        return Reply::error(412, u"stale version"_s);
    const QString fallback = defaultCategory(uid);
    // The default notebook is refused with 403 after the version check passed.
    if (fallback == id)
        return Reply::error(403, u"the default notebook cannot be deleted"_s);
    // The reply is built before the row is deleted, because categoryJson returns an empty object
    // for a missing id.
    const QJsonObject reply = categoryJson(id);
    // Its notes move to the default notebook; its children lose their parent.
    Stmt notes(m_db, "SELECT id FROM notes WHERE categoryId = ?");
    notes.bind(id);
    while (notes.step()) {
        Stmt up(m_db, "UPDATE notes SET categoryId = ?, version = ? WHERE id = ?");
        // Each moved note gets its own new version, so sync clients see it changed category.
        up.bind(fallback).bind(nextVersion()).bind(notes.text(0)).run();
    }
    Stmt children(m_db, "UPDATE categories SET parentId = '' WHERE parentId = ?");
    children.bind(id).run();
    Stmt del(m_db, "DELETE FROM categories WHERE id = ?");
    del.bind(id).run();
    return {200, reply};
}

// Order: the note must belong to the account (404), then the upload must not be empty (400). Only
// then is the row inserted and the note's version bumped.
Reply ServiceData::addAttachment(qint64 uid, const QJsonObject& description,
                                 const QByteArray& bytes) {
    std::lock_guard lock(m_mutex);
    const QString noteId = description.value(u"noteId"_s).toString();
    if (!versionOf("notes", noteId, uid))
        return Reply::error(404, u"note not found"_s);
    if (bytes.isEmpty())
        return Reply::error(400, u"empty file"_s);
    const QString id = newId("a");
    Stmt s(m_db, "INSERT INTO attachments VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(id)
        .bind(uid)
        .bind(noteId)
        .bind(description.value(u"filename"_s).toString())
        .bind(description.value(u"type"_s).toString())
        .bind(qint64(bytes.size()))
        .bind(description.value(u"uploadTime"_s).toString())
        .bind(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
        .bind(nextVersion())
        .bindBlob(bytes)
        .run();
    QString before, after;
    bumpNote(noteId, &before, &after);
    QJsonObject reply = attachmentJson(id);
    // The reply carries the note's version before and after the bump, so the client can update its
    // copy of the note.
    reply.insert(u"preNoteVersion"_s, before);
    reply.insert(u"noteVersion"_s, after);
    return {200, reply};
}

Reply ServiceData::deleteAttachment(qint64 uid, const QString& id, const QString& ifMatch) {
    std::lock_guard lock(m_mutex);
    const auto current = versionOf("attachments", id, uid);
    if (!current)
        return Reply::error(404, u"attachment not found"_s);
    if (versionFromIfMatch(ifMatch) != *current)
        return Reply::error(412, u"stale version"_s);
    Stmt n(m_db, "SELECT noteId FROM attachments WHERE id = ?");
    n.bind(id);
    // The note id is read before the row is deleted; bumpNote then marks that note as changed.
    n.step();
    const QString noteId = n.text(0);
    Stmt del(m_db, "DELETE FROM attachments WHERE id = ?");
    del.bind(id).run();
    bumpNote(noteId, nullptr, nullptr);
    return {200, QJsonObject{}};
}

std::optional<QByteArray> ServiceData::attachmentFile(qint64 uid, const QString& id) {
    std::lock_guard lock(m_mutex);
    Stmt s(m_db, "SELECT data FROM attachments WHERE id = ? AND uid = ?");
    s.bind(id).bind(uid);
    if (!s.step())
        return std::nullopt;
    return s.blob(0);
}

// BEGIN/COMMIT put all inserts in one transaction, which makes large seeds much faster than one
// commit per row.
void ServiceData::seed(qint64 uid, int notebooks, int notes, int bytes) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN");
    QStringList books;
    for (int i = 0; i < notebooks; ++i) {
        const QString id = newId("c");
        Stmt c(m_db, "INSERT INTO categories VALUES(?, ?, ?, '', 'private', 'normal', ?)");
        c.bind(id).bind(uid).bind(u"Notebook %1"_s.arg(i)).bind(nextVersion()).run();
        books.append(id);
    }
    // With zero notebooks requested, the notes go into the account's default notebook.
    if (books.isEmpty())
        books.append(defaultCategory(uid));
    const QString now = wireNow();
    QString filler;
    // The filler paragraph is repeated until it reaches at least bytes characters and is then cut
    // to exactly bytes; zero or a negative count gives empty content.
    while (filler.size() < bytes)
        filler += u"<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit &amp; more.</p>"_s;
    filler.truncate(qMax(0, bytes));
    for (int i = 0; i < notes; ++i) {
        Stmt n(m_db,
               "INSERT INTO notes VALUES(?, ?, ?, ?, ?, '', '0', '[]', '', '', 0, ?, ?, 0, ?)");
        n.bind(newId("n"))
            .bind(uid)
            .bind(u"Seeded note %1"_s.arg(i))
            .bind(filler)
            .bind(books[i % books.size()])
            .bind(now)
            .bind(now)
            .bind(nextVersion())
            .run();
    }
    exec("COMMIT");
}

bool ServiceData::renameNote(qint64 uid, const QString& from, const QString& to) {
    std::lock_guard lock(m_mutex);
    // An empty target, an unknown source or a target id the account already uses returns false
    // before anything changes.
    if (to.isEmpty() || !versionOf("notes", from, uid) || versionOf("notes", to, uid))
        return false;
    Stmt n(m_db, "UPDATE notes SET id = ? WHERE id = ? AND uid = ?");
    n.bind(to).bind(from).bind(uid);
    Stmt a(m_db, "UPDATE attachments SET noteId = ? WHERE noteId = ? AND uid = ?");
    a.bind(to).bind(from).bind(uid);
    // The attachments are moved only when the note update succeeded, because && stops at the first
    // failure.
    return n.run() && a.run();
}

void ServiceData::recordMail(qint64 uid, const QJsonObject& mail) {
    std::lock_guard lock(m_mutex);
    // The mail id is assigned by SQLite in insertion order, and mails() lists by that id.
    Stmt s(m_db, "INSERT INTO mails(uid, json) VALUES(?, ?)");
    s.bind(uid).bind(QString::fromUtf8(QJsonDocument(mail).toJson(QJsonDocument::Compact))).run();
}

// Returns the mails of every account in the order they were recorded; the stored uid is not used
// as a filter.
QJsonArray ServiceData::mails() {
    std::lock_guard lock(m_mutex);
    QJsonArray out;
    Stmt s(m_db, "SELECT json FROM mails ORDER BY id");
    while (s.step())
        out.append(QJsonDocument::fromJson(s.text(0).toUtf8()).object());
    return out;
}

} // namespace devservice
