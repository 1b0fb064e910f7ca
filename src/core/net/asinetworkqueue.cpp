/*
 * Moves requests from a waiting list to a running list as the width allows, runs each through
 * startSynchronous on the thread pool, and posts the result back to the queue's thread, where
 * requestDone reports it and starts more. Every change that could free or allow a slot calls
 * startMore. Suspending therefore only stops new starts; requests already running go on. A
 * generation counter, bumped by reset, lets requestDone drop results that arrive after a reset
 * without reporting them.
 */
#include "asinetworkqueue.h"

#include "asihttprequest.h"

using namespace Qt::StringLiterals;

namespace pendra {

ASINetworkQueue::ASINetworkQueue(QObject* parent)
    : QObject(parent) {
    // The pool's thread count follows the width, 4 unless changed.
    m_pool.setMaxThreadCount(m_width);
}

ASINetworkQueue::~ASINetworkQueue() {
    // Workers post back to this object; let them end before it goes.
    for (const RequestPtr& r : std::as_const(m_running))
        r->cancel();
    // waitForDone blocks until every started request has returned from startSynchronous, so no
    // worker still runs when the object it posts to is gone.
    m_pool.waitForDone();
}

void ASINetworkQueue::addOperation(RequestPtr request) {
    if (!request)
        return;
    m_waiting.append(std::move(request));
    startMore();
}

void ASINetworkQueue::go() {
    setSuspended(false);
}

void ASINetworkQueue::setSuspended(bool suspended) {
    m_suspended = suspended;
    startMore();
}

void ASINetworkQueue::setMaxConcurrentOperationCount(int count) {
    // A count below 1 becomes 1; a larger width starts waiting requests at once unless the queue
    // is suspended.
    m_width = qMax(1, count);
    m_pool.setMaxThreadCount(m_width);
    startMore();
}

void ASINetworkQueue::startMore() {
    while (!m_suspended && !m_waiting.isEmpty() && m_running.size() < m_width) {
        RequestPtr request = m_waiting.takeFirst();
        m_running.append(request);
        // Captured so that requestDone can tell a result from before a reset() apart from a
        // current one.
        const quint64 generation = m_generation;
        m_pool.start([this, request, generation] {
            request->startSynchronous();
            // The queued call runs requestDone on the queue's thread, so the lists and callbacks
            // are only touched there.
            QMetaObject::invokeMethod(
                this, [this, request, generation] { requestDone(request, generation); },
                Qt::QueuedConnection);
        });
    }
}

void ASINetworkQueue::report(ASIHTTPRequest* request) {
    if (request->didFail()) {
        if (request->delegate())
            request->delegate()->requestFailed(request);
        if (m_didFail)
            m_didFail(request);
    } else {
        if (request->delegate())
            request->delegate()->requestFinished(request);
        if (m_didFinish)
            m_didFinish(request);
    }
}

void ASINetworkQueue::requestDone(const RequestPtr& request, quint64 generation) {
    // Requests cancelled while running stay in m_running and come back through here once each as
    // failures.
    if (generation != m_generation || !m_running.removeOne(request))
        return; // the queue was reset meanwhile
    report(request.get());
    // The other running requests then return here as failures and call cancelAllOperations again,
    // which by then finds the waiting list empty.
    if (request->didFail() && m_cancelsAllOnFailure)
        cancelAllOperations();
    // More work is started before the finish check, so a queue with requests still waiting is not
    // done. While suspended, waiting requests stay and queueDidFinish is not called.
    startMore();
    if (m_waiting.isEmpty() && m_running.isEmpty() && m_queueDidFinish)
        m_queueDidFinish();
}

void ASINetworkQueue::cancelAllOperations() {
    for (const RequestPtr& r : std::as_const(m_running))
        r->cancel(); // each comes back through requestDone as failed
    // The list is emptied before any report, so a callback that adds to or cancels the queue does
    // not see these requests again.
    const QList<RequestPtr> waiting = std::exchange(m_waiting, {});
    for (const RequestPtr& r : waiting) {
        r->cancel();
        // These never ran, so they are marked failed and reported here directly. This path never
        // calls queueDidFinish itself.
        r->fail(u"request cancelled"_s);
        report(r.get());
    }
}

void ASINetworkQueue::reset() {
    // With the generation bumped, requests still running on the pool finish there, but requestDone
    // drops their results unreported.
    ++m_generation;
    for (const RequestPtr& r : std::as_const(m_running))
        r->cancel();
    m_running.clear();
    m_waiting.clear();
    m_didFinish = nullptr;
    m_didFail = nullptr;
    m_queueDidFinish = nullptr;
    m_suspended = true;
}

} // namespace pendra
