#pragma once

#include <QString>
#include <QUrl>

namespace pendra {

// Where the service lives. Each host is a full base URL kept in the preferences, so tests and
// the demo set-up can point the client at a local pendra-devservice.
namespace servicehosts {

inline const QString kApiHostKey = QStringLiteral("PENDRA_API_HOST");
inline const QString kFileHostKey = QStringLiteral("PENDRA_FILE_HOST");
inline const QString kWebHostKey = QStringLiteral("PENDRA_WEB_HOST");

inline const QString kDefaultApiHost = QStringLiteral("https://api.pendra.example");
inline const QString kDefaultFileHost = QStringLiteral("https://file.pendra.example");
inline const QString kDefaultWebHost = QStringLiteral("https://www.pendra.example");

// The sync host that serves "/v1/" and the sign-in pages.
QUrl apiBase();
// The file host that serves attachment files.
QUrl fileBase();
// The product's web site (registration, help, share links).
QUrl webBase();
// An address on the API host: base + path (the path starts with "/").
QUrl apiUrl(const QString& pathAndQuery);
QUrl webUrl(const QString& pathAndQuery);
// The file host's name, the domain of its visiting cookie.
QString fileHostName();

} // namespace servicehosts
} // namespace pendra
