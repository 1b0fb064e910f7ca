#pragma once

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>

namespace pendra {

class ASIHTTPRequest;

// Runs requests on worker threads, at most maxConcurrentOperationCount at a time, and reports
// each outcome on the queue's own thread (the main thread for the program's queues). A new queue
// is suspended until go(). Unless switched off, when one request fails every other waiting or
// running request is cancelled and reports failure too.
class ASINetworkQueue : public QObject {
public:
    using RequestPtr = std::shared_ptr<ASIHTTPRequest>;
    using RequestCallback = std::function<void(ASIHTTPRequest*)>;

    explicit ASINetworkQueue(QObject* parent = nullptr);
    ~ASINetworkQueue() override;

    void addOperation(RequestPtr request);
    void go();
    void setSuspended(bool suspended);
    bool isSuspended() const { return m_suspended; }
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const { return m_width; }
    // Progress is always reported in bytes as they arrive; kept for callers that ask for it.
    void setShowAccurateProgress(bool) {}
    // Whether a failed request cancels all the others (yes unless changed). Queues of
    // independent requests, such as file downloads, switch it off.
    void setCancelsAllOnFailure(bool cancels) { m_cancelsAllOnFailure = cancels; }
    bool cancelsAllOnFailure() const { return m_cancelsAllOnFailure; }

    // Called after each successful request, after the request's own delegate.
    void setRequestDidFinish(RequestCallback callback) { m_didFinish = std::move(callback); }
    // Called after each failed request, after the request's own delegate.
    void setRequestDidFail(RequestCallback callback) { m_didFail = std::move(callback); }
    // Called once the last request has finished or failed.
    void setQueueDidFinish(std::function<void()> callback) {
        m_queueDidFinish = std::move(callback);
    }

    // Requests added and not yet finished or failed.
    int requestsCount() const { return int(m_waiting.size() + m_running.size()); }
    QList<RequestPtr> operations() const { return m_running + m_waiting; }
    // Cancels every waiting and running request; each reports failure.
    void cancelAllOperations();
    // Cancels everything without reporting, forgets the callbacks and suspends the queue.
    void reset();

private:
    void startMore();
    void requestDone(const RequestPtr& request, quint64 generation);
    void report(ASIHTTPRequest* request);

    QThreadPool m_pool;
    QList<RequestPtr> m_waiting;
    QList<RequestPtr> m_running;
    RequestCallback m_didFinish;
    RequestCallback m_didFail;
    std::function<void()> m_queueDidFinish;
    int m_width = 4;
    bool m_suspended = true;
    bool m_cancelsAllOnFailure = true;
    quint64 m_generation = 0;
};

} // namespace pendra
