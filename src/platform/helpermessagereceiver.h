#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace pendra {

class SystemMessageObserver;

// A message from the helper as Pendra acts on it.
struct HelperMessage {
    QString name;
    QVariantMap userInfo;
    // The clip of a capture message, taken out of its hand-over file (empty when none was there).
    QByteArray capture;
    // The message came as the first item of a start or open request, not over the bus.
    bool byName = false;
};

// Pendra's end of the channel with the helper. It listens for the helper's seven messages from
// the moment it exists, so a message sent while the program is still starting waits in the event
// queue instead of being lost; it takes each clip out of its hand-over file (reading it once,
// then removing it), and answers each quick note so that the helper may forget its text. A
// quick note re-sent after a lost answer is answered again but passed on only once.
class HelperMessageReceiver : public QObject {
    Q_OBJECT

public:
    explicit HelperMessageReceiver(QObject* parent = nullptr);
    ~HelperMessageReceiver() override;

    bool isListening() const;
    // When the first file names a helper command, acts on it as on the message and answers true.
    bool openByName(const QStringList& files);

signals:
    void messageReceived(const pendra::HelperMessage& message);

private:
    void receive(const QString& name, const QVariantMap& userInfo, bool byName);
    static QByteArray takeCapture(const QVariantMap& userInfo);

    SystemMessageObserver* m_observer;
    QStringList m_takenNoteIds; // the most recent ones, oldest first
};

} // namespace pendra

Q_DECLARE_METATYPE(pendra::HelperMessage)
