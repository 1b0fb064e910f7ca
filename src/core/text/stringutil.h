#pragma once

#include <QString>
#include <QVariant>

namespace pendra {

// Removes spaces and tabs at both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& s);

// The text form of a value from a payload: strings as they are, whole numbers without a
// fraction or exponent, booleans as 1 or 0; a null QString for an absent value.
QString stringValue(const QVariant& v);

// The service's date format: "yyyy-MM-dd'T'HH:mm:ss'Z'", always in UTC.
inline const QString kWireDateFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");

// The uppercase hexadecimal MD5 digest of the text's UTF-8 bytes: a note's content checksum.
QString md5HexDigest(const QString& text);

// A script string literal in single quotes that evaluates to exactly `s`: quotes, backslashes,
// line breaks, the two script line separators and "</" are escaped, so a value can never end
// the literal or the script element around it.
QString scriptStringLiteral(const QString& s);

} // namespace pendra
