/*
 * Looks up display texts by key from JSON tables compiled in as Qt resources, one file per
 * language under :/strings/. Each language's table is read on its first lookup and kept for the
 * life of the process. The current language and the table cache are shared state guarded by one
 * mutex. The language comes from the system's interface languages unless setLanguage has set it.
 */
#include "strings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>

// The table is compiled into a static library, whose resource initialiser the linker would drop.
static void initStringsResource() {
    Q_INIT_RESOURCE(strings);
}

namespace pendra {

namespace {

QMutex s_mutex;
QString s_language;
QHash<QString, QHash<QString, QString>> s_tables;

QHash<QString, QString> load(const QString& language) {
    // The static's initialiser runs once, on the first load, so the resource is registered before
    // any file is opened.
    static const bool registered = (initStringsResource(), true);
    Q_UNUSED(registered);
    QHash<QString, QString> out;
    QFile f(QStringLiteral(":/strings/") + language + QStringLiteral(".json"));
    // A missing file gives an empty table, which table() still caches, so every key of that
    // language falls back.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

QString systemLanguage() {
    const QStringList ui = QLocale::system().uiLanguages();
    // The first entry starting with "zh" or "en" wins: for ["fr-FR", "zh-Hans-CN"] the result is
    // zh_CN, and a list with neither gives en.
    for (const QString& l : ui) {
        if (l.startsWith(QStringLiteral("zh")))
            return QStringLiteral("zh_CN");
        if (l.startsWith(QStringLiteral("en")))
            return QStringLiteral("en");
    }
    return QStringLiteral("en");
}

} // namespace

// Only text() calls this, holding s_mutex, which guards the cache.
const QHash<QString, QString>& Strings::table(const QString& language) {
    auto it = s_tables.find(language);
    if (it == s_tables.end())
        it = s_tables.insert(language, load(language));
    return *it;
}

QString Strings::language() {
    QMutexLocker lock(&s_mutex);
    if (s_language.isEmpty())
        s_language = systemLanguage();
    return s_language;
}

void Strings::setLanguage(const QString& language) {
    QMutexLocker lock(&s_mutex);
    s_language = language;
}

QString Strings::text(const QString& key) {
    // language() takes the lock itself, so it is read before locking here; QMutex is not
    // recursive.
    const QString lang = language();
    QMutexLocker lock(&s_mutex);
    const auto& chosen = table(lang);
    if (auto it = chosen.constFind(key); it != chosen.cend())
        return *it;
    const auto& english = table(QStringLiteral("en"));
    if (auto it = english.constFind(key); it != english.cend())
        return *it;
    return key;
}

QString Strings::format(const QString& key, const QString& value) {
    return text(key).arg(value);
}

QString Strings::format(const QString& key, qint64 value) {
    return text(key).arg(value);
}

} // namespace pendra
