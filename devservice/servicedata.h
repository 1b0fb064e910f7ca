#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <mutex>
#include <optional>

struct sqlite3;

namespace devservice {

struct Account {
    qint64 id = 0;
    QString login;
    QString nickname;
    QString token;
    QString createTime;
};

// Outcome of a write: an HTTP status and the JSON reply (an object, or nothing).
struct Reply {
    int status = 200;
    QJsonObject body;
    static Reply error(int status, const QString& message);
};

// The service's accounts, notebooks, notes and attachments in one SQLite database (a file or
// memory). Every public call takes the lock, so the HTTP worker threads may call it freely.
class ServiceData {
public:
    explicit ServiceData(const QString& path);
    ~ServiceData();
    ServiceData(const ServiceData&) = delete;
    ServiceData& operator=(const ServiceData&) = delete;
    bool isOpen() const { return m_db != nullptr; }

    void setFileBase(const QString& base) { m_fileBase = base; }

    // Creates the account (with its default notebook) or updates its password and nickname.
    void ensureAccount(const QString& login, const QString& password, const QString& nickname);
    std::optional<Account> accountByToken(const QString& token);
    std::optional<Account> accountByLogin(const QString& login, const QString& password);
    std::optional<Account> accountById(qint64 id);
    // One-time tickets that carry a successful sign-in to the result page.
    QString issueTicket(qint64 accountId);
    std::optional<Account> redeemTicket(const QString& ticket);

    QJsonArray categories(qint64 uid);
    QJsonArray metadata(qint64 uid, const QString& categoryId = {});
    QJsonObject accountMetadata(qint64 uid);
    // Notes for the batch call, in the order asked; unknown ids are left out. Protected notes
    // come without content.
    QJsonArray notes(qint64 uid, const QStringList& ids);
    Reply note(qint64 uid, const QString& id, const std::optional<QString>& password);

    Reply writeNote(qint64 uid, const QString& id, const QString& ifMatch,
                    const QString& updateControl, const QJsonObject& body);
    Reply deleteNote(qint64 uid, const QString& id, const QString& ifMatch);
    Reply writeCategory(qint64 uid, const QString& id, const QString& ifMatch,
                        const QJsonObject& body);
    Reply deleteCategory(qint64 uid, const QString& id, const QString& ifMatch);
    Reply addAttachment(qint64 uid, const QJsonObject& description, const QByteArray& bytes);
    Reply deleteAttachment(qint64 uid, const QString& id, const QString& ifMatch);
    // The bytes of an attachment of this account, or nothing.
    std::optional<QByteArray> attachmentFile(qint64 uid, const QString& id);

    // Adds notebooks and notes of about `bytes` of HTML each in one transaction (benchmarks).
    void seed(qint64 uid, int notebooks, int notes, int bytes);

    // Gives a note of the account another id (tests of ids that need escaping); false when the
    // note is unknown or the new id is taken.
    bool renameNote(qint64 uid, const QString& from, const QString& to);

    void recordMail(qint64 uid, const QJsonObject& mail);
    QJsonArray mails();

private:
    QString nextVersion();
    QString newId(const char* prefix);
    bool exec(const char* sql);
    QJsonObject noteJson(const QString& id, bool withContent);
    QJsonObject categoryJson(const QString& id);
    QJsonObject attachmentJson(const QString& id);
    std::optional<QString> versionOf(const char* table, const QString& id, qint64 uid);
    QString defaultCategory(qint64 uid);
    void bumpNote(const QString& noteId, QString* before, QString* after);

    std::recursive_mutex m_mutex;
    sqlite3* m_db = nullptr;
    QString m_fileBase;
};

// "\"version:<v>\"" gives <v>; anything else gives a null string.
QString versionFromIfMatch(const QString& header);

} // namespace devservice
