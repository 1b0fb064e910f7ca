/*
 * Wraps one QNetworkCookieJar behind a mutex so that request threads can read and add cookies at
 * the same time. Each member holds the lock for its whole body, and the accept policy is read
 * under that same lock.
 */
#include "cookiestore.h"

#include <QNetworkCookieJar>

namespace pendra {

namespace {
// Exposes the jar's whole list, which QNetworkCookieJar keeps protected.
class Jar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};
} // namespace

CookieStore::CookieStore()
    : m_jar(std::make_unique<Jar>()) {}
CookieStore::~CookieStore() = default;

CookieStore& CookieStore::shared() {
    // A function-local static is built on first use, and its initialisation is thread-safe in
    // C++11.
    static CookieStore store;
    return store;
}

void CookieStore::setAcceptPolicy(AcceptPolicy policy) {
    QMutexLocker lock(&m_mutex);
    m_policy = policy;
}

CookieStore::AcceptPolicy CookieStore::acceptPolicy() const {
    QMutexLocker lock(&m_mutex);
    return m_policy;
}

QList<QNetworkCookie> CookieStore::cookiesForUrl(const QUrl& url) const {
    QMutexLocker lock(&m_mutex);
    return m_jar->cookiesForUrl(url);
}

void CookieStore::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
    QMutexLocker lock(&m_mutex);
    // Under Never the cookies are dropped, not kept for later.
    if (m_policy == AcceptPolicy::Never)
        return;
    m_jar->setCookiesFromUrl(cookies, url);
}

QList<QNetworkCookie> CookieStore::allCookies() const {
    QMutexLocker lock(&m_mutex);
    return static_cast<Jar*>(m_jar.get())->allCookies();
}

void CookieStore::deleteAllCookies() {
    QMutexLocker lock(&m_mutex);
    static_cast<Jar*>(m_jar.get())->setAllCookies({});
}

} // namespace pendra
