/*
 * Carries the helper's commands and quick notes to the main program. When its bus name is
 * registered, a command is posted through SystemMessageCenter at once. Otherwise the command is
 * kept as the single waiting command and the program is started. Quick notes queue in m_notes, are
 * posted together whenever the program runs, and are reposted on the retry timer until a
 * kQuickNoteTaken message with the note's id removes them. The observed kMainIsRunFinish message
 * clears the launch clock, replays the waiting command through deliver and posts the queued notes.
 */
#include "appmessenger.h"

#include "ipc/capturefiles.h"
#include "ipc/messagenames.h"
#include "store/ioutils.h"
#include "systemmessagecenter.h"
#include "systemmessageobserver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {
// A start that has not reported back in this time is taken as failed: the next command starts
// Pendra again.
constexpr qint64 kLaunchPatienceMs = 30000;
} // namespace

AppMessenger::AppMessenger(const QString& mainProgram, QObject* parent)
    : QObject(parent)
    , m_mainProgram(mainProgram)
    , m_observer(
          new SystemMessageObserver({messages::kMainIsRunFinish, messages::kQuickNoteTaken}, this))
    , m_retry(new QTimer(this)) {
    // An empty path picks the program beside this one when that file is executable, else the bare
    // name, which QProcess looks up on the PATH.
    if (m_mainProgram.isEmpty()) {
        const QString sibling = QCoreApplication::applicationDirPath() + u'/' + kMainProgram;
        m_mainProgram = QFileInfo(sibling).isExecutable() ? sibling : kMainProgram;
    }
    connect(m_observer, &SystemMessageObserver::received, this,
            [this](const QString& name, const QVariantMap& userInfo) {
                // Only these two names are observed, so anything that is not kMainIsRunFinish is a
                // take confirmation carrying the note's id.
                if (name == messages::kMainIsRunFinish)
                    mainAppDidFinishLaunch();
                else
                    noteTaken(userInfo.value(messages::kKeyQuickNoteId).toString());
            });
    // Each timeout reposts every unconfirmed note; postQuickNotes restarts the timer after each
    // round, so the interval counts from the last post.
    m_retry->setInterval(3000);
    connect(m_retry, &QTimer::timeout, this, &AppMessenger::postQuickNotes);
}

AppMessenger::~AppMessenger() = default;

void AppMessenger::setRetryInterval(int msecs) {
    m_retry->setInterval(msecs);
}

bool AppMessenger::isMainRunning() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the program counts as not running, so every command takes the launch
    // path.
    return bus.isConnected() && bus.interface()->isServiceRegistered(kMainServiceName).value();
}

void AppMessenger::sendAppMessage(const QString& name, const QVariantMap& userInfo) {
    QMetaObject::invokeMethod(
        this, [this, name, userInfo] { deliver(name, userInfo); }, Qt::QueuedConnection);
}

void AppMessenger::deliver(const QString& name, const QVariantMap& userInfo) {
    if (name.isEmpty())
        return;
    if (isMainRunning()) {
        SystemMessageCenter::post(name, userInfo);
        // Delivered at once, so nothing waits any more; clearing both fields keeps
        // mainAppDidFinishLaunch from replaying it.
        m_lastInfoMessage.clear();
        m_lastInfo.clear();
        return;
    }
    // Only one command waits: a later one replaces it (and the clip it named).
    if (m_lastInfoMessage != name || m_lastInfo != userInfo)
        forgetWaitingCapture();
    // An exact repeat of name and payload skips forgetWaitingCapture above, so the file it names
    // survives and is still handed over.
    m_lastInfoMessage = name;
    m_lastInfo = userInfo;
    launchMain();
}

// Only the two capture messages name a file. A missing key falls back to the default hand-over
// name, and the file is deleted from the local temp folder only when CaptureFiles accepts the
// name.
void AppMessenger::forgetWaitingCapture() {
    if (m_lastInfoMessage != messages::kGrapNewNote &&
        m_lastInfoMessage != messages::kGrapFullNewNote)
        return;
    QString file = m_lastInfo.value(messages::kKeyCaptureFile).toString();
    if (file.isEmpty())
        file = CaptureFiles::kHandOverName;
    if (CaptureFiles::isHandOverName(file))
        QFile::remove(IOUtils::getExistOrmkDirAtDocumentFolder(IOUtils::kLocalTempFolder) + u'/' +
                      file);
}

// Returns false only when the process could not be started. A start less than 30 s ago counts as
// still in progress: a second command 5 s after the first returns true without starting anything,
// one after 31 s starts the program again.
bool AppMessenger::launchMain() {
    // Pendra is already on its way up: it will say so, and the waiting messages go then.
    if (m_launched.isValid() && m_launched.elapsed() < kLaunchPatienceMs)
        return true;
    // Started without arguments: the waiting command reaches it once, over the bus.
    if (!QProcess::startDetached(m_mainProgram, {})) {
        qWarning().noquote() << "could not start" << m_mainProgram;
        // Invalidated so that the next command tries a start at once.
        m_launched.invalidate();
        return false;
    }
    m_launched.start();
    return true;
}

QString AppMessenger::sendQuickNote(const QString& text) {
    // The id travels with the note and comes back in the take confirmation that noteTaken matches.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_notes.append({id, text});
    if (isMainRunning()) {
        // Bring Pendra forward, as a start request with no files does.
        QDBusMessage call =
            QDBusMessage::createMethodCall(kMainServiceName, u"/com/vexa/lo/note/mac"_s,
                                           u"com.vexa.lo.note.mac.Application"_s, u"OpenFiles"_s);
        call << QStringList();
        QDBusConnection::sessionBus().asyncCall(call);
        postQuickNotes();
    } else {
        // The note waits in m_notes until mainAppDidFinishLaunch posts it.
        launchMain();
    }
    return id;
}

void AppMessenger::postQuickNotes() {
    if (m_notes.isEmpty()) {
        m_retry->stop();
        return;
    }
    if (!isMainRunning()) {
        m_retry->stop(); // Pendra's start message sends them
        return;
    }
    // Every unconfirmed note goes out in each round, oldest first, so the same id can be posted
    // more than once.
    for (const QuickNote& note : std::as_const(m_notes))
        SystemMessageCenter::post(messages::kQuickNote, {{messages::kKeyNoteContent, note.text},
                                                         {messages::kKeyQuickNoteId, note.id}});
    m_retry->start();
}

void AppMessenger::noteTaken(const QString& id) {
    // Unknown or already removed ids are ignored, so a second confirmation for a reposted note
    // emits nothing.
    for (qsizetype i = 0; i < m_notes.size(); ++i) {
        if (m_notes[i].id == id) {
            m_notes.removeAt(i);
            if (m_notes.isEmpty())
                m_retry->stop();
            emit quickNoteTaken(id);
            return;
        }
    }
}

void AppMessenger::mainAppDidFinishLaunch() {
    // Cleared first, so a later failure can start the program again without waiting out the 30 s.
    m_launched.invalidate();
    if (!m_lastInfoMessage.isEmpty())
        deliver(m_lastInfoMessage, m_lastInfo);
    postQuickNotes();
}

} // namespace pendra
