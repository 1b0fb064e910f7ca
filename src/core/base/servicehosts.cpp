/*
 * Builds service addresses from the standard preferences on every call, so a changed host
 * preference applies from the next call.
 */
#include "servicehosts.h"

#include "preferences.h"

using namespace Qt::StringLiterals;

namespace pendra::servicehosts {

namespace {
QUrl base(const QString& key, const QString& fallback) {
    QString text = Preferences::standard().stringForKey(key).trimmed();
    QUrl url(text, QUrl::StrictMode);
    // Text that is empty, fails strict parsing or names no host falls back to the built-in
    // address.
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty())
        url = QUrl(fallback);
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path);
    return url;
}

QUrl join(const QUrl& base, const QString& pathAndQuery) {
    // The join is done as text so a query in pathAndQuery stays a query.
    return QUrl(base.toString() + pathAndQuery, QUrl::TolerantMode);
}
} // namespace

QUrl apiBase() {
    return base(kApiHostKey, kDefaultApiHost);
}
QUrl fileBase() {
    return base(kFileHostKey, kDefaultFileHost);
}
QUrl webBase() {
    return base(kWebHostKey, kDefaultWebHost);
}
QUrl apiUrl(const QString& pathAndQuery) {
    return join(apiBase(), pathAndQuery);
}
QUrl webUrl(const QString& pathAndQuery) {
    return join(webBase(), pathAndQuery);
}

QString fileHostName() {
    return fileBase().host();
}

} // namespace pendra::servicehosts
