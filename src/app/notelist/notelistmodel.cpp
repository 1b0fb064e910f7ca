/*
 * Exposes the note-list query's rows to item views, one list row per group header or note. Headers
 * answer only the header flag, the id and the display and accessible text. Notes answer the title,
 * the prefixed abstract, the relative date, the encrypted flag and the attachment flag. Attachment
 * flags are read from the store on first request and cached per note id; setRows() and
 * noteChanged() drop cached values so they are read again.
 */
#include "notelistmodel.h"

#include "common/strings.h"
#include "store/notevalues.h"
#include "store/pendrastorage.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace pendra {

NoteListModel::NoteListModel(QObject* parent)
    : QAbstractListModel(parent) {}

void NoteListModel::setRows(NoteListQuery::Rows rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // The cached flags belong to the old rows, so they are dropped with them.
    m_hasAttachment.clear();
    endResetModel();
}

bool NoteListModel::isHeader(int row) const {
    return row >= 0 && row < m_rows.size() && m_rows.isHeader(row);
}

qint64 NoteListModel::noteId(int row) const {
    // Rows out of range give id 0, which rowOfNote() never matches.
    return row >= 0 && row < m_rows.size() ? m_rows.noteId(row) : 0;
}

const Note& NoteListModel::note(int row) const {
    // A shared empty note lets callers keep a reference even for a bad row.
    static const Note none;
    if (row < 0 || row >= m_rows.size())
        return none;
    return m_rows.note(row);
}

int NoteListModel::rowOfNote(qint64 id) const {
    // Ids of zero or less are rejected at once; otherwise the rows are scanned in order and the
    // first match wins.
    if (id <= 0)
        return -1;
    for (qsizetype r = 0; r < m_rows.size(); ++r)
        if (m_rows.noteId(r) == id)
            return int(r);
    return -1;
}

int NoteListModel::firstNoteRow() const {
    for (qsizetype r = 0; r < m_rows.size(); ++r)
        if (!m_rows.isHeader(r))
            return int(r);
    // Returns -1 when the rows are empty or hold only headers.
    return -1;
}

void NoteListModel::noteChanged(qint64 id) {
    const int row = rowOfNote(id);
    if (row < 0)
        return;
    // Forgets the cached attachment flag so the repaint asks the store again.
    m_hasAttachment.remove(id);
    emit dataChanged(index(row), index(row));
}

QString NoteListModel::headerText(const QVariant& header) {
    if (header.typeId() == QMetaType::QDateTime)
        return header.toDateTime().toLocalTime().toString(u"yyyy-MM"_s);
    return header.toString();
}

QString NoteListModel::abstractLine(const Note& note) {
    const QString text =
        note.encrypted() == 1 ? Strings::text(u"NOTE_LIST_ENCRY_TIP"_s) : note.abstracts();
    // The indent is the room the delegate turns into space for the date.
    return kAbstractIndent + text;
}

QString NoteListModel::relativeDateText(const QDateTime& when, const QDate& today) {
    if (!when.isValid())
        return {};
    const QDate day = when.toLocalTime().date();
    // The time is converted to local time before its day is compared with the given today.
    if (day == today)
        return Strings::text(u"DATE_TODAY"_s);
    if (day == today.addDays(-1))
        return Strings::text(u"DATE_YESTERDAY"_s);
    // Older days use the medium date format of the app's language.
    return QLocale(Strings::language()).toString(day, Strings::text(u"DATE_FORMAT_MEDIUM"_s));
}

bool NoteListModel::hasAttachment(qint64 id) const {
    if (auto it = m_hasAttachment.constFind(id); it != m_hasAttachment.constEnd())
        return *it;
    // Uses the store context of the calling thread; without one the note counts as having no
    // attachment, and that answer is cached too.
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    Note probe;
    probe.setIdentity(id);
    const bool has = ctx && NoteValues::existAttachCount(probe, *ctx) > 0;
    m_hasAttachment.insert(id, has);
    return has;
}

int NoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row >= m_rows.size())
        return {};
    const bool header = m_rows.isHeader(row);
    // These two roles are answered for headers and notes alike.
    if (role == IsHeaderRole)
        return header;
    if (role == NoteIdRole)
        return m_rows.noteId(row);
    if (header) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return headerText(m_rows.header(row));
        return {};
    }
    const Note& n = m_rows.note(row);
    switch (role) {
    case Qt::DisplayRole:
        return n.title();
    case AbstractRole:
        return abstractLine(n);
    case DateTextRole:
        return relativeDateText(n.updatetime(), QDate::currentDate());
    case HasAttachmentRole:
        return hasAttachment(m_rows.noteId(row));
    case EncryptedRole:
        return n.encrypted() == 1;
    case Qt::AccessibleTextRole: {
        QString title = n.title();
        if (title.isEmpty())
            title = Strings::text(u"UNDEFINE_TITLE"_s);
        // Screen readers get the title, or the placeholder when the title is empty, followed by
        // the relative date.
        return QString(title + u", "_s + relativeDateText(n.updatetime(), QDate::currentDate()));
    }
    case Qt::AccessibleDescriptionRole:
        // Trimmed to drop the date indent.
        return abstractLine(n).trimmed();
    default:
        return {};
    }
}

Qt::ItemFlags NoteListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return Qt::NoItemFlags;
    // Headers are neither selected nor stepped on by the arrow keys.
    if (m_rows.isHeader(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pendra
