/*
 * Encodes bytes as Base64 and splits the text into 64-character lines joined by CR LF, with no
 * break after the last.
 */
#include "base64lines.h"

namespace pendra {

QString base64WithLineBreaks(const QByteArray& data) {
    const QByteArray plain = data.toBase64();
    QByteArray out;
    out.reserve(plain.size() + plain.size() / 32);
    for (qsizetype i = 0; i < plain.size(); i += 64) {
        if (i > 0)
            out += "\r\n";
        out += plain.mid(i, 64);
    }
    return QString::fromLatin1(out);
}

} // namespace pendra
