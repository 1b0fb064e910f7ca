/*
 * Turns the helper's messages, from the bus or from a start request, into messageReceived signals.
 * The observer passes each bus message to receive. receive answers each quick note and drops
 * repeats by id, and for the two capture messages it fills capture by reading and deleting the
 * hand-over file.
 */
#include "helpermessagereceiver.h"

#include "ipc/capturefiles.h"
#include "ipc/messagenames.h"
#include "store/ioutils.h"
#include "systemmessagecenter.h"
#include "systemmessageobserver.h"

#include <QFile>

namespace pendra {

namespace {
// Only the 256 newest ids are kept, so a repeat older than that is passed on again.
constexpr qsizetype kRememberedNoteIds = 256;
}

HelperMessageReceiver::HelperMessageReceiver(QObject* parent)
    : QObject(parent)
    , m_observer(new SystemMessageObserver(messages::helperMessageNames(), this)) {
    // The registration lets HelperMessage travel through queued signal connections.
    qRegisterMetaType<HelperMessage>();
    connect(m_observer, &SystemMessageObserver::received, this,
            [this](const QString& name, const QVariantMap& userInfo) {
                receive(name, userInfo, false);
            });
}

HelperMessageReceiver::~HelperMessageReceiver() = default;

bool HelperMessageReceiver::isListening() const {
    return m_observer->isListening();
}

bool HelperMessageReceiver::openByName(const QStringList& files) {
    // Only command names are accepted, taken from the first file alone; the message gets an empty
    // userInfo.
    if (files.isEmpty() || !messages::commandNames().contains(files.first()))
        return false;
    receive(files.first(), {}, true);
    return true;
}

void HelperMessageReceiver::receive(const QString& name, const QVariantMap& userInfo, bool byName) {
    HelperMessage message{name, userInfo, {}, byName};
    if (name == messages::kQuickNote) {
        const QString id = userInfo.value(messages::kKeyQuickNoteId).toString();
        if (!id.isEmpty()) {
            // The answer is posted before the repeat check, so a re-sent note is answered again
            // and the helper can drop its text even when the earlier answer was lost.
            SystemMessageCenter::post(messages::kQuickNoteTaken, {{messages::kKeyQuickNoteId, id}});
            if (m_takenNoteIds.contains(id))
                return;
            m_takenNoteIds.append(id);
            // When the 257th id arrives, the oldest is dropped.
            if (m_takenNoteIds.size() > kRememberedNoteIds)
                m_takenNoteIds.removeFirst();
        }
    } else if (name == messages::kGrapNewNote || name == messages::kGrapFullNewNote) {
        message.capture = takeCapture(userInfo);
    }
    emit messageReceived(message);
}

QByteArray HelperMessageReceiver::takeCapture(const QVariantMap& userInfo) {
    // Without a file name the default hand-over name is used. Names that fail isHandOverName are
    // refused, so only hand-over files in the folder are read.
    QString name = userInfo.value(messages::kKeyCaptureFile).toString();
    if (name.isEmpty())
        name = CaptureFiles::kHandOverName;
    if (!CaptureFiles::isHandOverName(name))
        return {};
    const QString path =
        IOUtils::getExistOrmkDirAtDocumentFolder(IOUtils::kLocalTempFolder) + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads one byte past the limit to detect an oversized clip. The file is removed either way,
    // and an oversized clip gives empty bytes.
    const QByteArray data = file.read(IOUtils::kMaxAttachBytes + 1);
    file.close();
    QFile::remove(path);
    return data.size() > IOUtils::kMaxAttachBytes ? QByteArray() : data;
}

} // namespace pendra
