#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pendra::test {

// A loopback listener that accepts one connection, records the raw request (headers and the
// Content-Length body) and answers with the given raw reply (a fixed 200 reply by default).
class RawListener {
public:
    explicit RawListener(const QByteArray& reply = {});
    ~RawListener();
    int port() const { return m_port; }
    QString url(const QString& path = {}) const;
    // Waits for the request to have been read; returns the raw bytes.
    QByteArray request();
    // Waits at most msecs for a request; what arrived, empty when nothing did.
    QByteArray received(int msecs);
    // A raw reply with status 200, the given extra header lines ("Name: value\r\n" each) and body.
    static QByteArray reply(const QByteArray& body, const QByteArray& headers = {});

private:
    int m_fd = -1;
    int m_port = 0;
    QByteArray m_request;
    std::mutex m_mutex;
    std::condition_variable m_read;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace pendra::test
