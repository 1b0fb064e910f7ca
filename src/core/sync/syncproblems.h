#pragma once

#include <QMutex>
#include <QStringList>

namespace pendra {

// What went wrong in one synchronisation run, collected from every thread that works for it: the
// service calls record their failures into the collector installed on their thread.
class SyncProblems {
public:
    static constexpr int kKeptMessages = 10;

    void add(const QString& message, int status);
    int count() const;
    // The first few messages, in the order they happened.
    QStringList messages() const;
    // The service refused the account's token (HTTP 401).
    bool unauthorized() const;

    // The collector of the calling thread, or null outside a run.
    static SyncProblems* current();
    // Installs a collector on the calling thread for the scope's lifetime.
    class Scope {
    public:
        explicit Scope(SyncProblems* problems);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SyncProblems* m_previous;
    };

private:
    mutable QMutex m_mutex;
    int m_count = 0;
    bool m_unauthorized = false;
    QStringList m_messages;
};

} // namespace pendra
