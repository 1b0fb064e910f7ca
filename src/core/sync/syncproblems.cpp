/*
 * Collects failures under a mutex so that all threads of one run can add at once. Every failure is
 * counted, but only the first kKeptMessages texts are kept. A thread-local pointer, set and
 * restored by Scope, lets calls on a thread reach the collector without it being passed to them.
 */
#include "syncproblems.h"

namespace pendra {

namespace {
thread_local SyncProblems* t_current = nullptr;
}

void SyncProblems::add(const QString& message, int status) {
    QMutexLocker lock(&m_mutex);
    ++m_count;
    m_unauthorized |= status == 401;
    if (m_messages.size() < kKeptMessages)
        m_messages.append(message);
}

int SyncProblems::count() const {
    QMutexLocker lock(&m_mutex);
    return m_count;
}

QStringList SyncProblems::messages() const {
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

bool SyncProblems::unauthorized() const {
    QMutexLocker lock(&m_mutex);
    return m_unauthorized;
}

SyncProblems* SyncProblems::current() {
    return t_current;
}

SyncProblems::Scope::Scope(SyncProblems* problems)
    : m_previous(t_current) {
    t_current = problems;
}

SyncProblems::Scope::~Scope() {
    // Putting back the previous pointer, rather than null, lets scopes nest on one thread.
    t_current = m_previous;
}

} // namespace pendra
