/*
 * Acts as a one-shot raw HTTP endpoint for tests. The constructor binds a loopback socket on a
 * port the kernel picks. A background thread then accepts a single connection and reads until the
 * headers and the declared body are in. It stores the bytes under the mutex and signals the
 * condition variable before sending the canned reply. request() joins that thread, while
 * received() waits on the condition variable with a timeout, so a test can also tell that nothing
 * arrived.
 */
#include "rawlistener.h"

#include <QList>
#include <QString>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pendra::test {

// Content-Length counts the body bytes, e.g. body "ok" gives "Content-Length: 2"; each extra
// header line must end in \r\n because it is spliced directly in front.
QByteArray RawListener::reply(const QByteArray& body, const QByteArray& headers) {
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

RawListener::RawListener(const QByteArray& answer) {
    // An empty answer falls back to a 200 reply with body "ok", so the listener never sends an
    // empty response.
    const QByteArray response = answer.isEmpty() ? reply("ok") : answer;
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0 from the zeroed struct, so bind picks a free port and getsockname below
    // reads back which one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    ::listen(m_fd, 1);
    // response is captured by value because the constructor's local goes away; this is captured
    // too, so the object must outlive the thread, which the destructor's join ensures.
    m_thread = std::thread([this, response] {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        QByteArray data;
        char buf[65536];
        // need stays -1 until the blank line ending the headers is seen; the loop then runs until
        // headers plus declared body are buffered, or the peer closes or fails.
        qsizetype need = -1;
        while (need < 0 || data.size() < need) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            data.append(buf, n);
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (need < 0 && end >= 0) {
                qsizetype length = 0;
                for (const QByteArray& line : data.left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // E.g. headers ending at index 100 with "Content-Length: 5" give need = 100 + 4 +
                // 5 = 109; with no such header the length stays 0 and only the headers are
                // awaited.
                need = end + 4 + length;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_request = data;
            m_done = true;
        }
        m_read.notify_all();
        // A connection that sent nothing gets no reply.
        if (!data.isEmpty())
            ::send(c, response.constData(), size_t(response.size()), MSG_NOSIGNAL);
        ::close(c);
    });
}

// The listening socket is shut and closed before joining, since the thread may still be waiting in
// accept() for a connection that never comes.
RawListener::~RawListener() {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    if (m_thread.joinable())
        m_thread.join();
}

QString RawListener::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path;
}

QByteArray RawListener::request() {
    if (m_thread.joinable())
        m_thread.join();
    return m_request;
}

QByteArray RawListener::received(int msecs) {
    std::unique_lock lock(m_mutex);
    m_read.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return m_done; });
    return m_request;
}

} // namespace pendra::test
