#pragma once

#include <QObject>

class QSocketNotifier;

namespace pendra {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread, so the program can save its
// work and quit through its event loop instead of being cut off.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace pendra
