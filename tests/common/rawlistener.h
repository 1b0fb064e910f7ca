#pragma once

#include <QByteArray>
#include <thread>

namespace pendra::test {

// A loopback listener that accepts one connection, records the raw request (headers and the
// Content-Length body) and answers a fixed 200 reply.
class RawListener {
public:
    RawListener();
    ~RawListener();
    int port() const { return m_port; }
    // Waits for the request to have been read; returns the raw bytes.
    QByteArray request();

private:
    int m_fd = -1;
    int m_port = 0;
    QByteArray m_request;
    std::thread m_thread;
};

} // namespace pendra::test
