/*
 * Captures pictures for new notes and hands them to Pendra as files in the local temp folder. A
 * region clip runs the first installed tool from regionTools() as a child process that writes to a
 * hidden file. regionFinished then reads that file back, deletes it and copies the bytes through
 * writeHandOver before emitting regionClipped or regionCancelled. A whole-display grab encodes the
 * screen to PNG in memory and goes straight through writeHandOver. m_process and m_output track
 * the single region clip that may run at a time.
 */
#include "screenclipper.h"

#include "base/privatefiles.h"
#include "ipc/capturefiles.h"
#include "store/ioutils.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {
QString handOverFolder() {
    return IOUtils::getExistOrmkDirAtDocumentFolder(IOUtils::kLocalTempFolder);
}
} // namespace

const QList<ScreenClipper::Tool>& ScreenClipper::regionTools() {
    // Order matters, since installedRegionTool takes the first program found: with both maim and
    // spectacle installed, maim is used. The list is built once, on the first call.
    static const QList<Tool> tools{
        {u"maim"_s, {u"--select"_s, u"--hidecursor"_s, u"--format=png"_s, u"%f"_s}},
        {u"gnome-screenshot"_s, {u"-a"_s, u"-f"_s, u"%f"_s}},
        {u"spectacle"_s, {u"-r"_s, u"-b"_s, u"-n"_s, u"-o"_s, u"%f"_s}},
        {u"import"_s, {u"%f"_s}},
    };
    return tools;
}

// Searches the executable path for each program in turn and answers nullopt when none is found.
std::optional<ScreenClipper::Tool> ScreenClipper::installedRegionTool() {
    for (const Tool& tool : regionTools())
        if (!QStandardPaths::findExecutable(tool.program).isEmpty())
            return tool;
    return std::nullopt;
}

ScreenClipper::ScreenClipper(QObject* parent)
    : QObject(parent) {}

// A clip still running at destruction is killed and given up to a second to exit. Its output file
// is then removed so no hidden file stays in the folder.
ScreenClipper::~ScreenClipper() {
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(1000);
        QFile::remove(m_output);
    }
}

// The tool is looked up only while m_tool is empty, so a tool given to setRegionTool is kept. A
// failed lookup is tried again on the next call.
bool ScreenClipper::captureRegion() {
    if (m_process)
        return false;
    if (!m_tool)
        m_tool = installedRegionTool();
    if (!m_tool) {
        qWarning() << "no region-capture tool is installed (maim, gnome-screenshot, spectacle or "
                      "import)";
        return false;
    }
    // The tool writes into the private data folder under a name no hand-over uses.
    m_output =
        handOverFolder() + u"/.clip-"_s + QUuid::createUuid().toString(QUuid::Id128) + u".png"_s;
    QStringList args;
    // Each "%f" becomes the output path, so spectacle runs as -r -b -n -o followed by the path.
    for (const QString& a : std::as_const(m_tool->arguments))
        args.append(a == u"%f"_s ? m_output : a);
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Only a normal exit with code 0 counts as a clip; a crash or a non-zero code ends as a
    // cancel.
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        regionFinished(status == QProcess::NormalExit && code == 0);
    });
    // A process that fails to start never emits finished, so that case is ended here. For other
    // errors finished still follows and handles them.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            regionFinished(false);
    });
    m_process->start(m_tool->program, args);
    return true;
}

// The null check lets only the first of finished or errorOccurred act, so one clip emits one
// signal. deleteLater is used because this runs inside the process's own signal. Reading
// kMaxAttachBytes + 1 bytes is enough to detect an oversized picture without reading all of it.
void ScreenClipper::regionFinished(bool ok) {
    if (!m_process)
        return;
    m_process->deleteLater();
    m_process = nullptr;
    QByteArray picture;
    QFile file(m_output);
    if (ok && file.open(QIODevice::ReadOnly))
        picture = file.read(IOUtils::kMaxAttachBytes + 1);
    file.close();
    QFile::remove(m_output);
    // An empty or oversized picture, or a write that fails, leaves the name empty and ends as
    // regionCancelled.
    const QString name = picture.isEmpty() || picture.size() > IOUtils::kMaxAttachBytes
                             ? QString()
                             : writeHandOver(picture);
    if (name.isEmpty())
        emit regionCancelled();
    else
        emit regionClipped(name);
}

// Answers empty when there is no screen, the grab gives no picture or PNG encoding fails.
// grabWindow(0) takes the whole display.
QString ScreenClipper::captureScreen(QScreen* screen) {
    if (!screen)
        return {};
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!shot.save(&buffer, "PNG", 90))
        return {};
    return writeHandOver(png);
}

// nextName asks PrivateFiles::occupied about each candidate, so a new clip never takes the name of
// a file still waiting to be read. Only the bare name is returned; the reader rebuilds the path.
QString ScreenClipper::writeHandOver(const QByteArray& picture) {
    const QString folder = handOverFolder();
    const QString name = CaptureFiles::nextName(
        [&folder](const QString& n) { return PrivateFiles::occupied(folder + u'/' + n); });
    return PrivateFiles::write(folder + u'/' + name, picture) ? name : QString();
}

// The model is preferred, with the maker put in front unless it is empty or already starts the
// model. Maker "Foo" with model "27" gives "Foo 27", while model "Foo 27" stays as it is. Without
// a model, the connector name is used.
QString ScreenClipper::displayName(const QScreen* screen) {
    if (!screen)
        return {};
    const QString model = screen->model().trimmed();
    const QString maker = screen->manufacturer().trimmed();
    if (!model.isEmpty())
        return maker.isEmpty() || model.startsWith(maker) ? model : maker + u' ' + model;
    return screen->name();
}

} // namespace pendra
