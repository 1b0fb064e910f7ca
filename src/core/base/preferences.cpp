/*
 * Key-value settings kept in a JSON file, with registered defaults behind the stored values. Each
 * instance caches the file's values together with a stamp of its inode, size and modification
 * time, and every read reloads the cache when the stamp has changed. Each change takes a lock
 * file, reloads what is on disk, applies that one change and writes the whole map back, so changes
 * from several processes combine one by one. Values are stored as type-tagged JSON objects so that
 * booleans, integers, dates and binary data read back with their types. standard() gives one
 * shared instance, created on first use under a mutex.
 */
#include "preferences.h"

#include "base/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {
std::unique_ptr<Preferences>& standardSlot() {
    static std::unique_ptr<Preferences> instance;
    return instance;
}
// Guards creating and resetting the shared instance. Each Preferences has its own m_mutex for its
// values.
QMutex& standardMutex() {
    static QMutex m;
    return m;
}
} // namespace

// The folder and the file are restricted first, then the file is loaded; a missing file gives
// empty values.
Preferences::Preferences(const QString& domain, const QString& filePath)
    : m_domain(domain)
    , m_path(filePath) {
    // A file and folder of an older version may be readable by others: they hold the account's
    // settings, so they become the user's alone.
    PrivateFiles::restrict(QFileInfo(m_path).absolutePath());
    PrivateFiles::restrict(m_path);
    load();
}

QString Preferences::configDirectory() {
    // With XDG_CONFIG_HOME unset, the folder is ~/.config/pendra, and the standard file is that
    // folder plus the domain plus ".json".
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + u"/.config"_s;
    return base + u"/pendra"_s;
}

Preferences& Preferences::standard() {
    QMutexLocker lock(&standardMutex());
    auto& slot = standardSlot();
    if (!slot) {
        const QString domain = QString::fromLatin1(kMainDomain);
        slot =
            std::make_unique<Preferences>(domain, configDirectory() + u'/' + domain + u".json"_s);
    }
    return *slot;
}

// The next standard() builds a fresh instance from the file, so references from earlier calls must
// not be used after a reset.
void Preferences::resetStandard() {
    QMutexLocker lock(&standardMutex());
    standardSlot().reset();
}

// Registering a key again replaces its earlier default. Defaults are never written to disk; they
// are only consulted when no stored value exists.
void Preferences::registerDefaults(const QVariantMap& defaults) {
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

// A stored value wins over a default; with neither, the result is an invalid QVariant.
QVariant Preferences::objectForKey(const QString& key) {
    QMutexLocker lock(&m_mutex);
    reloadIfChanged();
    auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    return m_defaults.value(key);
}

// Only stored values count, so a key with just a default gives false.
bool Preferences::hasStoredValue(const QString& key) {
    QMutexLocker lock(&m_mutex);
    reloadIfChanged();
    return m_values.contains(key);
}

// Only scalar types convert. A stored true gives "true", while lists, maps, dates and byte arrays
// give an empty string.
QString Preferences::stringForKey(const QString& key) {
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return v.toString();
    default:
        return QString();
    }
}

qint64 Preferences::integerForKey(const QString& key) {
    const QVariant v = objectForKey(key);
    // A string is parsed as a double and truncated toward zero, so " 12.9 " gives 12 and
    // non-numeric text gives 0.
    if (v.typeId() == QMetaType::QString)
        return qint64(v.toString().trimmed().toDouble());
    return v.toLongLong();
}

double Preferences::doubleForKey(const QString& key) {
    return objectForKey(key).toDouble();
}

bool Preferences::boolForKey(const QString& key) {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        // True for "yes" or "true" in any case, trimmed, or for text that parses as a nonzero
        // integer. "1.5" does not parse as an integer and gives false.
        return s == u"yes"_s || s == u"true"_s || s.toLongLong() != 0;
    }
    // Non-string values compare numerically, so a missing key gives false.
    return v.toDouble() != 0;
}

QDateTime Preferences::dateForKey(const QString& key) {
    const QVariant v = objectForKey(key);
    // Only a stored QDateTime is returned; a date held as a string gives an invalid QDateTime.
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

bool Preferences::setObject(const QVariant& value, const QString& key) {
    return mutate(key, value);
}

bool Preferences::removeObjectForKey(const QString& key) {
    // A null QVariant tells mutate to remove the key.
    return mutate(key, QVariant());
}

bool Preferences::synchronize() {
    QMutexLocker lock(&m_mutex);
    // Every change is already written when it is made; only a missing file needs writing.
    if (QFileInfo::exists(m_path)) {
        // An existing file only needs the cache refreshed.
        reloadIfChanged();
        return true;
    }
    PrivateFiles::makeFolder(QFileInfo(m_path).absolutePath());
    QLockFile fileLock(m_path + u".lock"_s);
    if (!fileLock.tryLock(5000))
        return false;
    // load finds no file and clears the values, so this writes an empty object unless another
    // process created the file in the meantime.
    load();
    return write();
}

bool Preferences::mutate(const QString& key, const QVariant& value) {
    QMutexLocker lock(&m_mutex);
    PrivateFiles::makeFolder(QFileInfo(m_path).absolutePath());
    // The lock file sits beside the settings file. tryLock waits up to 5000 ms, and on timeout
    // nothing is changed and false is returned.
    QLockFile fileLock(m_path + u".lock"_s);
    if (!fileLock.tryLock(5000))
        return false;
    load(); // apply this one change to what is on disk now
    // Both invalid and null values remove the key, so setObject with a null value acts like
    // removeObjectForKey.
    if (!value.isValid() || value.isNull())
        m_values.remove(key);
    else
        m_values.insert(key, value);
    return write();
}

Preferences::Stamp Preferences::currentStamp() const {
    struct stat st;
    const QByteArray p = QFile::encodeName(m_path);
    // A failed stat, such as for a missing file, gives a default Stamp. Loading a missing file
    // stores that same stamp, so no reload happens until the file appears.
    if (::stat(p.constData(), &st) != 0)
        return {};
    // The inode changes when the file is replaced by a rename, while size and nanosecond mtime
    // (sec * 1000000000 + nsec) catch writes made in place.
    return {qint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void Preferences::reloadIfChanged() {
    if (currentStamp() != m_stamp)
        load();
}

void Preferences::load() {
    // The stamp is taken before the read, so a write landing between the two changes the stamp and
    // causes a reload on the next access.
    m_stamp = currentStamp();
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        // A missing or unreadable file empties the cache.
        m_values.clear();
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) {
        // Content that does not parse keeps the old values. The stamp has already been updated, so
        // loading is not retried until the file changes again.
        qWarning("Preferences %s: unreadable file, keeping the values in memory",
                 qPrintable(m_path));
        return;
    }
    QVariantMap values;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const QVariant v = decode(it.value());
        // Entries that do not decode are dropped here, and the next write leaves them out of the
        // file too.
        if (v.isValid())
            values.insert(it.key(), v);
    }
    m_values = values;
}

bool Preferences::write() {
    QJsonObject obj;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        obj.insert(it.key(), encode(it.value()));
    if (!PrivateFiles::write(m_path, QJsonDocument(obj).toJson(QJsonDocument::Indented)))
        return false;
    // The stamp is updated only after a successful write, so this instance's own write is not
    // taken for a change by someone else.
    m_stamp = currentStamp();
    return true;
}

// Each value becomes an object of the form {"type": ..., "value": ...}; for example, the int 3
// becomes {"type":"integer","value":3}. Types not listed fall back to "string" through toString.
QJsonValue Preferences::encode(const QVariant& v) {
    QJsonObject o;
    switch (v.typeId()) {
    case QMetaType::Bool:
        o.insert(u"type"_s, u"boolean"_s);
        o.insert(u"value"_s, v.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        o.insert(u"type"_s, u"integer"_s);
        o.insert(u"value"_s, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        o.insert(u"type"_s, u"real"_s);
        o.insert(u"value"_s, v.toDouble());
        break;
    case QMetaType::QDateTime:
        o.insert(u"type"_s, u"date"_s);
        // Dates are written as UTC in ISO form with milliseconds.
        o.insert(u"value"_s, v.toDateTime().toUTC().toString(Qt::ISODateWithMs));
        break;
    case QMetaType::QByteArray:
        o.insert(u"type"_s, u"data"_s);
        o.insert(u"value"_s, QString::fromLatin1(v.toByteArray().toBase64()));
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray a;
        for (const QVariant& item : v.toList())
            a.append(encode(item));
        o.insert(u"type"_s, u"array"_s);
        o.insert(u"value"_s, a);
        break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject m;
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            m.insert(it.key(), encode(it.value()));
        o.insert(u"type"_s, u"dictionary"_s);
        o.insert(u"value"_s, m);
        break;
    }
    default:
        o.insert(u"type"_s, u"string"_s);
        o.insert(u"value"_s, v.toString());
        break;
    }
    return o;
}

QVariant Preferences::decode(const QJsonValue& jv) {
    const QJsonObject o = jv.toObject();
    const QString type = o.value(u"type"_s).toString();
    const QJsonValue v = o.value(u"value"_s);
    if (type == u"boolean"_s && v.isBool())
        return v.toBool();
    // Integers go through a double here, so values beyond 2^53 lose precision.
    if (type == u"integer"_s && v.isDouble())
        return qint64(v.toDouble());
    if (type == u"real"_s && v.isDouble())
        return v.toDouble();
    if (type == u"string"_s && v.isString())
        return v.toString();
    if (type == u"date"_s && v.isString()) {
        const QDateTime d = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        // A date string that does not parse decodes as invalid, and load then drops the key.
        return d.isValid() ? QVariant(d) : QVariant();
    }
    if (type == u"data"_s && v.isString())
        return QByteArray::fromBase64(v.toString().toLatin1());
    if (type == u"array"_s && v.isArray()) {
        QVariantList list;
        for (const QJsonValue& item : v.toArray())
            list.append(decode(item));
        return list;
    }
    if (type == u"dictionary"_s && v.isObject()) {
        QVariantMap map;
        const QJsonObject m = v.toObject();
        for (auto it = m.begin(); it != m.end(); ++it)
            map.insert(it.key(), decode(it.value()));
        return map;
    }
    // A type tag that does not match its value, or an unknown tag, decodes as invalid.
    return QVariant();
}

} // namespace pendra
