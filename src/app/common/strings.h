#pragma once

#include <QHash>
#include <QString>

namespace pendra {

// The strings table: every text the windows show is looked up by key, in Simplified Chinese when
// the user's interface language is Chinese and in English otherwise. A key missing from the
// chosen language falls back to English, then to the key itself.
class Strings {
public:
    static QString text(const QString& key);
    // A format key filled with one value ("%1" in the table).
    static QString format(const QString& key, const QString& value);
    static QString format(const QString& key, qint64 value);

    // "en" or "zh_CN"; chosen from the system locale on first use.
    static QString language();
    static void setLanguage(const QString& language);

private:
    static const QHash<QString, QString>& table(const QString& language);
};

} // namespace pendra
