#include "rawlistener.h"

#include <QList>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pendra::test {

RawListener::RawListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    ::listen(m_fd, 1);
    m_thread = std::thread([this] {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        QByteArray data;
        char buf[65536];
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
                need = end + 4 + length;
            }
        }
        m_request = data;
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        ::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::close(c);
    });
}

RawListener::~RawListener() {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    if (m_thread.joinable())
        m_thread.join();
}

QByteArray RawListener::request() {
    if (m_thread.joinable())
        m_thread.join();
    return m_request;
}

} // namespace pendra::test
