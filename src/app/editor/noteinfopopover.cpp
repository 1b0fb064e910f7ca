/*
 * Shows a note's details in a fixed-size popup: notebook, creation and update dates (as text and
 * again in a read-only picker), source address, location, tag count, attachment count and sync
 * status. infoFor turns a Note into a NoteInfo through the static helpers tagCount, syncStatusText
 * and formatDateTime, and setInfo writes that NoteInfo into the labels. showBelow places the popup
 * centred under an anchor widget, kept on the anchor's screen, and paintEvent draws the panel's
 * background and border.
 */
#include "noteinfopopover.h"

#include "common/strings.h"
#include "editortheme.h"
#include "store/note.h"
#include "text/stringutil.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace pendra {

// "AP" puts the locale's AM/PM marker before a 24-hour "HH" time, and two spaces come before the
// weekday name.
const QString NoteInfoPopover::kDateFormat = QStringLiteral("yyyy-MM-dd AP HH:mm  ddd");
// The text shown in the source row when the note has no source address.
const QString NoteInfoPopover::kNoSource = QStringLiteral("无");

namespace {

constexpr int kSourceWidth = 300; // the value column's width, for eliding long addresses

QLabel* valueLabel(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText); // names and addresses come from the note
    // Lets the user select and copy a value with the mouse.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QDateTimeEdit* picker(const QString& name, QWidget* parent) {
    auto* p = new QDateTimeEdit(parent);
    p->setObjectName(name);
    // Display only: no buttons, no focus and no editing, so the picker only mirrors the date
    // written in the label above it.
    p->setReadOnly(true);
    p->setButtonSymbols(QAbstractSpinBox::NoButtons);
    p->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    p->setFocusPolicy(Qt::NoFocus);
    return p;
}

} // namespace

NoteInfoPopover::NoteInfoPopover(QWidget* parent)
    : QWidget(parent, Qt::Popup) {
    setObjectName(QStringLiteral("noteInfoPopover"));
    setFixedSize(kSize);

    auto* title = new QLabel(Strings::text(QStringLiteral("NOTE_INFO_TITLE")), this);
    title->setObjectName(QStringLiteral("noteInfoTitle"));
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.1);
    title->setFont(tf);
    QPalette ip = title->palette();
    ip.setColor(QPalette::WindowText, editortheme::kInk);
    title->setPalette(ip);

    m_notebook = valueLabel(QStringLiteral("notebookValue"), this);
    m_created = valueLabel(QStringLiteral("createdValue"), this);
    m_updated = valueLabel(QStringLiteral("updatedValue"), this);
    m_createdPicker = picker(QStringLiteral("createdPicker"), this);
    m_updatedPicker = picker(QStringLiteral("updatedPicker"), this);
    m_source = valueLabel(QStringLiteral("sourceValue"), this);
    m_location = valueLabel(QStringLiteral("locationValue"), this);
    m_tags = valueLabel(QStringLiteral("tagCountValue"), this);
    m_attachments = valueLabel(QStringLiteral("attachmentCountValue"), this);
    m_syncStatus = valueLabel(QStringLiteral("syncStatusValue"), this);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(9);
    // Only the value column takes spare width, so the name column keeps its natural width.
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Captures row by reference: each call puts a muted, right-aligned name in column 0 and the
    // value in column 1, then moves to the next row, so rows follow the order of the calls.
    auto addRow = [&](const QString& key, QWidget* value) {
        auto* name = new QLabel(Strings::text(key), this);
        QPalette np = name->palette();
        np.setColor(QPalette::WindowText, editortheme::kMutedText);
        name->setPalette(np);
        name->setAlignment(Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(name, row, 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(value, row, 1);
        ++row;
    };
    // The date as text, and below it the same date in a picker.
    auto dateRow = [&](QLabel* text, QDateTimeEdit* picker) {
        auto* box = new QWidget(this);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        v->addWidget(text);
        v->addWidget(picker, 0, Qt::AlignLeft);
        return box;
    };
    addRow(QStringLiteral("NOTE_INFO_NOTEBOOK"), m_notebook);
    addRow(QStringLiteral("NOTE_INFO_CREATED"), dateRow(m_created, m_createdPicker));
    addRow(QStringLiteral("NOTE_INFO_UPDATED"), dateRow(m_updated, m_updatedPicker));
    addRow(QStringLiteral("NOTE_INFO_SOURCE"), m_source);
    addRow(QStringLiteral("NOTE_INFO_LOCATION"), m_location);
    addRow(QStringLiteral("NOTE_INFO_TAGS"), m_tags);
    addRow(QStringLiteral("NOTE_INFO_ATTACHMENTS"), m_attachments);
    addRow(QStringLiteral("NOTE_INFO_SYNC_STATUS"), m_syncStatus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(12);
    column->addWidget(title);
    column->addLayout(grid);
    column->addStretch();

    // Fills every row before any note is given: invalid dates give empty text, and the empty
    // source shows kNoSource.
    setInfo(NoteInfo{});
}

void NoteInfoPopover::setInfo(const NoteInfo& info) {
    m_notebook->setText(info.notebookName);
    m_created->setText(formatDateTime(info.created));
    m_updated->setText(formatDateTime(info.updated));
    // An invalid date leaves the picker's value as it was.
    if (info.created.isValid())
        m_createdPicker->setDateTime(info.created.toLocalTime());
    if (info.updated.isValid())
        m_updatedPicker->setDateTime(info.updated.toLocalTime());
    const QString source = info.sourceUrl.isEmpty() ? kNoSource : info.sourceUrl;
    // Middle elision keeps both ends of a long address within kSourceWidth pixels, and the tooltip
    // holds the full address (empty, so no tooltip, when there is none).
    m_source->setText(m_source->fontMetrics().elidedText(source, Qt::ElideMiddle, kSourceWidth));
    m_source->setToolTip(info.sourceUrl);
    // The location row is always set empty.
    m_location->setText(QString());
    m_tags->setText(QString::number(info.tagCount));
    m_attachments->setText(QString::number(info.attachmentCount));
    m_syncStatus->setText(info.syncStatus);
}

void NoteInfoPopover::showBelow(QWidget* anchor) {
    const QPoint anchorTop = anchor->mapToGlobal(QPoint(0, 0));
    // Centred on the anchor and 2 px below it: for an anchor at x 100 with width 40 and a popup
    // 300 wide, the left edge is 100 + 20 − 150 = −30.
    QRect r(QPoint(anchorTop.x() + anchor->width() / 2 - width() / 2,
                   anchorTop.y() + anchor->height() + 2),
            size());
    if (QScreen* screen = anchor->screen()) {
        const QRect avail = screen->availableGeometry();
        // Moves above the anchor only when the popup runs past the screen's bottom and fits above;
        // moveBottom(y − 3) leaves the same 2-pixel gap, since a QRect's bottom is inclusive.
        if (r.bottom() > avail.bottom() && anchorTop.y() - 2 - r.height() >= avail.top())
            r.moveBottom(anchorTop.y() - 3);
        // Clamps the popup inside the screen horizontally; qMax keeps the upper bound from
        // dropping below avail.left() when the popup is wider than the screen, so it is pinned to
        // the left edge (the −30 above becomes avail.left()).
        r.moveLeft(qBound(avail.left(), r.left(), qMax(avail.left(), avail.right() - r.width())));
    }
    move(r.topLeft());
    show();
    raise();
}

// A single part that is blank after trimSpacesAndTabs counts as no tags, but otherwise every
// comma-separated part counts, empty ones included: "" gives 0, "a,,b" gives 3 and "a," gives 2.
int NoteInfoPopover::tagCount(const QString& tagString) {
    const QStringList parts = tagString.split(QLatin1Char(','));
    if (parts.size() == 1 && trimSpacesAndTabs(parts.first()).isEmpty())
        return 0;
    return int(parts.size());
}

// Reads as finished only with a non-empty rid and isFinish not equal to 1: rid "x" with 0 gives
// SYNC_STATUS_FINISH, with 1 gives SYNC_STATUS_NOTFINISH, and an empty rid always gives
// SYNC_STATUS_NOTFINISH.
QString NoteInfoPopover::syncStatusText(const QString& rid, int isFinish) {
    return Strings::text(!rid.isEmpty() && isFinish != 1 ? QStringLiteral("SYNC_STATUS_FINISH")
                                                         : QStringLiteral("SYNC_STATUS_NOTFINISH"));
}

QString NoteInfoPopover::formatDateTime(const QDateTime& dateTime, const QLocale& locale) {
    if (!dateTime.isValid())
        return QString();
    return locale.toString(dateTime.toLocalTime(), kDateFormat);
}

NoteInfo NoteInfoPopover::infoFor(const Note& note, const QString& notebookName,
                                  int attachmentCount) {
    NoteInfo info;
    info.notebookName = notebookName;
    info.created = note.createtime();
    info.updated = note.updatetime();
    info.sourceUrl = note.sourceurl();
    info.tagCount = tagCount(note.tag());
    info.attachmentCount = attachmentCount;
    info.syncStatus = syncStatusText(note.rid(), note.isFinish());
    return info;
}

void NoteInfoPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The border rectangle is shrunk by one pixel on the right and bottom so the 1-pixel pen's
    // lines fall inside the widget.
    p.fillRect(rect(), editortheme::kPanelBackground);
    p.setPen(editortheme::kPanelBorder);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace pendra
