/*
 * Small, independent conversions to text: trimming spaces and tabs, printing a QVariant scalar,
 * quoting a string as a single-quoted script literal, and an upper-case hex MD5 digest of UTF-8
 * text. No state is shared between them.
 */
#include "stringutil.h"

#include <QCryptographicHash>

#include <cmath>

namespace pendra {

// Only spaces and tabs are trimmed, so "\t ab \n" keeps its newline.
QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

QString stringValue(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Below 9e15, under 2^53, every whole double is exact in qint64, so 3.0 prints as "3";
        // anything else uses 17 significant digits, enough to read the same double back.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toString();
    default:
        return QString(); // arrays, objects: no text form
    }
}

QString scriptStringLiteral(const QString& s) {
    QString out;
    out.reserve(s.size() + 8);
    out += u'\'';
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'\'':
            out += QStringLiteral("\\'");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'/':
            out += QStringLiteral("\\/"); // keeps "</script>" out of the text
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029 ||
                c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    out += u'\'';
    return out;
}

// The digest covers the UTF-8 bytes and is always 32 upper-case hexadecimal characters.
QString md5HexDigest(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

} // namespace pendra
