#pragma once

#include <QByteArray>
#include <QString>

namespace pendra {

// Standard Base64 with "=" padding and CR LF after every 64 output characters when more follows.
QString base64WithLineBreaks(const QByteArray& data);

} // namespace pendra
