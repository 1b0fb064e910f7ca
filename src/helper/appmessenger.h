#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QVariantMap>

class QTimer;

namespace pendra {

class SystemMessageObserver;

// The helper's end of the channel with Pendra. A command goes out at once when Pendra runs;
// otherwise Pendra is started and the command waits (only the latest one) until Pendra says it
// is up. Quick notes are never dropped: each waits, in order, until Pendra answers that it took
// it, and is sent again when Pendra comes up and while no answer came.
class AppMessenger : public QObject {
    Q_OBJECT

public:
    static inline const QString kMainServiceName = QStringLiteral("com.vexa.lo.note.mac");
    static inline const QString kMainProgram = QStringLiteral("Pendra");

    // Starts the program at mainProgram when Pendra is needed (default: Pendra beside this
    // program, else Pendra on the PATH).
    explicit AppMessenger(const QString& mainProgram = QString(), QObject* parent = nullptr);
    ~AppMessenger() override;

    // Queued: the message goes out from the event loop.
    void sendAppMessage(const QString& name, const QVariantMap& userInfo = {});
    // Sends the quick note's text and answers its id; quickNoteTaken(id) follows once Pendra has
    // it.
    QString sendQuickNote(const QString& text);

    const QString& lastInfoMessage() const { return m_lastInfoMessage; }
    int pendingQuickNotes() const { return int(m_notes.size()); }
    bool isMainRunning() const;
    // How long a quick note waits for its answer before it is sent again.
    void setRetryInterval(int msecs);

signals:
    void quickNoteTaken(const QString& id);

private:
    struct QuickNote {
        QString id;
        QString text;
    };
    void deliver(const QString& name, const QVariantMap& userInfo);
    void mainAppDidFinishLaunch();
    void postQuickNotes();
    void noteTaken(const QString& id);
    bool launchMain();
    void forgetWaitingCapture();

    QString m_mainProgram;
    SystemMessageObserver* m_observer;
    QString m_lastInfoMessage;
    QVariantMap m_lastInfo;
    QList<QuickNote> m_notes;
    QTimer* m_retry;
    QElapsedTimer m_launched;
};

} // namespace pendra
