#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <QVariantMap>

namespace pendra {

// A preference domain kept as a typed JSON file. Registered defaults live in memory and apply only
// while no value is stored. Every write re-reads the file, applies the one change and replaces the
// file atomically under a lock file, so two processes writing different keys lose nothing; every
// read notices when another process replaced the file.
class Preferences {
public:
    static constexpr const char* kMainDomain = "com.vexa.lo.note.mac";

    Preferences(const QString& domain, const QString& filePath);

    // The main program's domain, in $XDG_CONFIG_HOME/pendra (default ~/.config/pendra).
    static Preferences& standard();
    static QString configDirectory();
    // Forgets the standard instance so the next call to standard() re-reads the environment.
    static void resetStandard();

    const QString& domain() const { return m_domain; }
    const QString& filePath() const { return m_path; }

    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString& key);
    bool hasStoredValue(const QString& key);
    QString stringForKey(const QString& key);
    qint64 integerForKey(const QString& key);
    double doubleForKey(const QString& key);
    bool boolForKey(const QString& key);
    QDateTime dateForKey(const QString& key);

    // Stores a value and flushes at once; an invalid or null value removes the key.
    bool setObject(const QVariant& value, const QString& key);
    bool removeObjectForKey(const QString& key);
    // Writes the stored values out (creating the file when missing).
    bool synchronize();

    static QJsonValue encode(const QVariant& v);
    static QVariant decode(const QJsonValue& v);

private:
    struct Stamp {
        qint64 inode = -1;
        qint64 size = -1;
        qint64 mtimeNs = -1;
        bool operator==(const Stamp&) const = default;
    };
    Stamp currentStamp() const;
    void reloadIfChanged();
    void load();
    bool write();
    bool mutate(const QString& key, const QVariant& value);

    QString m_domain;
    QString m_path;
    QMutex m_mutex;
    QVariantMap m_values;
    QVariantMap m_defaults;
    Stamp m_stamp;
};

} // namespace pendra
