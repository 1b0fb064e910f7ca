#pragma once

#include <QList>
#include <QMutex>
#include <QNetworkCookie>
#include <QUrl>
#include <memory>

class QNetworkCookieJar;

namespace pendra {

// The process-wide cookie store shared by every request that uses cookie persistence.
// Thread-safe. Its accept policy lets the sign-in keep the service's cookies out while it runs.
class CookieStore {
public:
    enum class AcceptPolicy { Always, Never };

    static CookieStore& shared();

    void setAcceptPolicy(AcceptPolicy policy);
    AcceptPolicy acceptPolicy() const;

    // Cookies to send to the URL (domain, path, expiry and secure flag honoured).
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const;
    // Stores cookies a reply from the URL set, unless the policy refuses them.
    void setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url);
    QList<QNetworkCookie> allCookies() const;
    void deleteAllCookies();

    CookieStore();
    ~CookieStore();

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QNetworkCookieJar> m_jar;
    AcceptPolicy m_policy = AcceptPolicy::Always;
};

} // namespace pendra
