#pragma once

#include <QDateTime>
#include <QLocale>
#include <QWidget>

class QDateTimeEdit;
class QLabel;

namespace pendra {

class Note;

// What the information pop-over shows about one note.
struct NoteInfo {
    QString notebookName;
    QDateTime created;
    QDateTime updated;
    QString sourceUrl; // "" when the note has none
    int tagCount = 0;
    int attachmentCount = 0; // attachments not deleted
    QString syncStatus;      // shown as it is
};

// The note information pop-over: a transient panel below the editor's information button that
// closes on the next click outside it.
class NoteInfoPopover : public QWidget {
public:
    static constexpr QSize kSize{430, 354};
    // The date pattern "yyyy-MM-dd aa HH:mm  EEE" in Qt's notation.
    static const QString kDateFormat;
    // Shown for a note without a source address.
    static const QString kNoSource;

    explicit NoteInfoPopover(QWidget* parent = nullptr);

    void setInfo(const NoteInfo& info);
    // Shows the pop-over under the anchor, centred on it (above it when there is no room
    // below).
    void showBelow(QWidget* anchor);

    // The number of tags in a tag string: its parts between commas, 0 for a blank string.
    static int tagCount(const QString& tagString);
    // "SYNC_STATUS_FINISH" for a note the service has (it has a rid) that is not waiting to be
    // sent (isFinish is not 1), else "SYNC_STATUS_NOTFINISH"; localised.
    static QString syncStatusText(const QString& rid, int isFinish);
    static QString formatDateTime(const QDateTime& dateTime, const QLocale& locale = QLocale());
    static NoteInfo infoFor(const Note& note, const QString& notebookName, int attachmentCount);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_notebook = nullptr;
    QLabel* m_created = nullptr;
    QLabel* m_updated = nullptr;
    QDateTimeEdit* m_createdPicker = nullptr;
    QDateTimeEdit* m_updatedPicker = nullptr;
    QLabel* m_source = nullptr;
    QLabel* m_location = nullptr;
    QLabel* m_tags = nullptr;
    QLabel* m_attachments = nullptr;
    QLabel* m_syncStatus = nullptr;
};

} // namespace pendra
