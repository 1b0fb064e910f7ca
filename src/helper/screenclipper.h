#pragma once

#include <QObject>
#include <QStringList>
#include <optional>

class QProcess;
class QScreen;

namespace pendra {

// Screen clips for new notes. A rectangle or window is picked with the first installed
// region-capture tool, which writes its picture to a private file (never the clipboard); a whole
// display is grabbed directly. Either picture is then written atomically to a hand-over file in
// "localtemp" and only then announced, so Pendra never reads half a picture, and a clip never
// replaces one Pendra has not taken yet.
class ScreenClipper : public QObject {
    Q_OBJECT

public:
    struct Tool {
        QString program;
        QStringList arguments; // "%f" stands for the output file
    };
    // The tools tried, in order.
    static const QList<Tool>& regionTools();
    static std::optional<Tool> installedRegionTool();

    explicit ScreenClipper(QObject* parent = nullptr);
    ~ScreenClipper() override;

    // Uses this tool instead of the first installed one.
    void setRegionTool(const Tool& tool) { m_tool = tool; }
    // Starts an interactive clip; false when no tool is installed or one is already running.
    // Ends with regionClipped() or, cancelled or failed, regionCancelled().
    bool captureRegion();
    bool isCapturing() const { return m_process != nullptr; }
    // Grabs a whole display and hands it over; the hand-over file's name, empty when the display
    // gave no picture.
    QString captureScreen(QScreen* screen);

    // Writes a picture to a new hand-over file; its name, or empty when it could not be written.
    static QString writeHandOver(const QByteArray& picture);
    // A display's name for the menu.
    static QString displayName(const QScreen* screen);

signals:
    void regionClipped(const QString& fileName);
    void regionCancelled();

private:
    void regionFinished(bool ok);

    std::optional<Tool> m_tool;
    QProcess* m_process = nullptr;
    QString m_output;
};

} // namespace pendra
