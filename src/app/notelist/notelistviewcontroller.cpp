/*
 * Builds and drives the note list pane: a search field and sort menu in a top bar, an optional
 * trash bar, and a stack that shows either the note table or an empty-state message. Every rebuild
 * goes through reloadNoteTableView, which refetches rows from m_query into the model and then
 * restores the selection, the scroll position and the focus. Selection changes are reported once
 * per distinct selection through announceSelection, and are held back while a rebuild runs. The
 * sort choice and the reverse flag live in Preferences and are read back by the query at each
 * rebuild.
 */
#include "notelistviewcontroller.h"

#include "base/preferences.h"
#include "base/settingskeys.h"
#include "common/strings.h"
#include "notelistdelegate.h"
#include "notelistmodel.h"
#include "notelisttheme.h"
#include "notelistview.h"
#include "session/noteops.h"
#include "store/pendrastorage.h"
#include "text/stringutil.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// A bar with a hairline under it, in the pane's colours.
class PaneBar : public QWidget {
public:
    explicit PaneBar(QWidget* parent)
        : QWidget(parent) {}

protected:
    // Fills the bar and draws a one-pixel line along its bottom row (y = height - 1), so the line
    // stays inside the widget's rect.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), notelisttheme::kBarBackground);
        p.setPen(notelisttheme::kBarLine);
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// Localisation keys of the sort items, in menu order; the index into this array is the value
// stored under settings::kNoteSortIndex and must stay below kSortItemCount.
const char* const kSortItemKeys[] = {
    "NOTE_LIST_ORDER_BY_TITLE",   "NOTE_LIST_ORDER_BY_NAME",    "NOTE_LIST_ORDER_BY_NOTEBOOK",
    "NOTE_LIST_ORDER_BY_CREATED", "NOTE_LIST_ORDER_BY_UPDATED",
};

} // namespace

NoteListViewController::NoteListViewController(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"noteListController"_s);

    auto* top = new PaneBar(this);
    top->setObjectName(u"noteListTopBar"_s);
    m_search = new QLineEdit(top);
    m_search->setObjectName(u"noteSearchField"_s);
    m_search->setPlaceholderText(Strings::text(u"NOTE_SEARCH_PLACEHOLDER"_s));
    m_search->setAccessibleName(Strings::text(u"NOTE_SEARCH_ACCESSIBLE_NAME"_s));
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(
        u"QLineEdit { border: 1px solid rgb(214,203,184); border-radius: 11px; padding: 2px 8px;"
        " background: white; min-height: 18px; color: rgb(62,45,24); }"
        " QLineEdit:focus { border-color: rgb(150,180,100); }"_s);

    m_sortMenu = new QMenu(this);
    m_sortMenu->setObjectName(u"sortMenu"_s);
    m_sortButton = new QToolButton(top);
    m_sortButton->setObjectName(u"sortButton"_s);
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    m_sortButton->setMenu(m_sortMenu);
    m_sortButton->setAutoRaise(true);
    m_sortButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_sortButton->setAccessibleName(Strings::text(u"NOTE_SORT_ACCESSIBLE_NAME"_s));
    m_sortButton->setStyleSheet(
        u"QToolButton { color: rgb(105,74,33); padding: 2px 14px 2px 4px; }"
        " QToolButton::menu-indicator { subcontrol-position: right center; }"_s);
    // Built before the layout so the sort button already carries its label; this first call marks
    // the stored order without triggering a rebuild.
    initNoteOrderMenu();

    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(10, 8, 8, 8);
    topLayout->setSpacing(6);
    topLayout->addWidget(m_search, 1);
    topLayout->addWidget(m_sortButton);

    m_trashBar = new PaneBar(this);
    m_trashBar->setObjectName(u"noteListTrashBar"_s);
    m_trashBar->setFixedHeight(30);
    auto* trashLabel = new QLabel(Strings::text(u"SP_CATEGORY_TRASH"_s), m_trashBar);
    trashLabel->setStyleSheet(u"color: rgb(122,100,70); font-weight: bold;"_s);
    m_emptyTrashButton =
        new QPushButton(Strings::text(u"CATEGORY_MENU_TRASH_EMPTY_TARSH"_s), m_trashBar);
    m_emptyTrashButton->setObjectName(u"emptyTrashButton"_s);
    m_restoreTrashButton =
        new QPushButton(Strings::text(u"CATEGORY_MENU_RESTORE_DELETED_NOTES"_s), m_trashBar);
    m_restoreTrashButton->setObjectName(u"restoreTrashButton"_s);
    for (QPushButton* b : {m_emptyTrashButton, m_restoreTrashButton}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(u"QPushButton { color: rgb(91,126,41); padding: 2px 6px; border: none; }"
                         " QPushButton:hover { text-decoration: underline; }"
                         " QPushButton:disabled { color: rgb(190,180,166); }"_s);
    }
    auto* trashLayout = new QHBoxLayout(m_trashBar);
    trashLayout->setContentsMargins(12, 0, 6, 1);
    trashLayout->addWidget(trashLabel);
    trashLayout->addStretch();
    trashLayout->addWidget(m_restoreTrashButton);
    trashLayout->addWidget(m_emptyTrashButton);
    // Hidden until toggleTrashView(true) is called.
    m_trashBar->hide();
    connect(m_emptyTrashButton, &QPushButton::clicked, this,
            &NoteListViewController::emptyTrashAction);
    connect(m_restoreTrashButton, &QPushButton::clicked, this,
            &NoteListViewController::restoreTrashAction);

    m_model = new NoteListModel(this);
    m_table = new NoteListView(this);
    m_table->setObjectName(u"noteList"_s);
    m_table->setAccessibleName(Strings::text(u"NOTE_LIST_ACCESSIBLE_NAME"_s));
    m_table->setItemDelegate(new NoteListDelegate(m_table));
    m_table->setModel(m_model);

    m_emptyView = new QWidget(this);
    m_emptyView->setObjectName(u"noteListEmptyView"_s);
    m_emptyView->setAutoFillBackground(true);
    QPalette ep = m_emptyView->palette();
    ep.setColor(QPalette::Window, notelisttheme::kBackground);
    m_emptyView->setPalette(ep);
    m_emptyLabel = new QLabel(m_emptyView);
    m_emptyLabel->setObjectName(u"noteListEmptyLabel"_s);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setStyleSheet(u"color: rgb(160,146,124); font-size: 14px;"_s);
    auto* emptyLayout = new QVBoxLayout(m_emptyView);
    emptyLayout->setContentsMargins(12, 24, 12, 24);
    emptyLayout->addWidget(m_emptyLabel);

    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_table);
    m_stack->addWidget(m_emptyView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(m_trashBar);
    layout->addWidget(m_stack, 1);

    // Connected only after setModel, because setModel gives the view a new selection model and a
    // connection to the old one would never fire.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NoteListViewController::tableViewSelectionDidChange);
    // Every change of the text rebuilds the list.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_query.search = m_search->text();
        // Passes the last selected note so that, if the selection does not survive the new filter,
        // that note is still chosen when it remains listed.
        reloadNoteTableView(selectedLasetNote() ? selectedLasetNote()->id() : 0);
    });
    setTabOrder(m_search, m_sortButton);
    setTabOrder(m_sortButton, m_table);
    // The model has no rows yet, so this starts on the empty view with the sort button hidden.
    updateEmptyState();
}

NoteListViewController::~NoteListViewController() = default;

void NoteListViewController::initNoteOrderMenu() {
    Preferences& prefs = Preferences::standard();
    // An out-of-range stored value is clamped: negatives become 0 and anything from kSortItemCount
    // up becomes the last item.
    qint64 index = prefs.integerForKey(settings::kNoteSortIndex);
    if (index < 0 || index >= kSortItemCount)
        index = index < 0 ? 0 : kSortItemCount - 1; // 4 and more sort by update time
    for (int i = 0; i < kSortItemCount; ++i) {
        QAction* a = m_sortMenu->addAction(Strings::text(QString::fromLatin1(kSortItemKeys[i])));
        a->setObjectName(u"sortItem%1"_s.arg(i));
        a->setCheckable(true);
        // Each sort action passes its own menu position, 0 to kSortItemCount - 1.
        connect(a, &QAction::triggered, this, [this, i] { sortItemChosen(i); });
        m_sortItems.append(a);
    }
    m_sortMenu->addSeparator();
    m_reverseItem = m_sortMenu->addAction(Strings::text(u"NOTE_LIST_ORDER_REVERSE_SORT"_s));
    m_reverseItem->setObjectName(u"sortItemReverse"_s);
    m_reverseItem->setCheckable(true);
    m_reverseItem->setChecked(prefs.boolForKey(settings::kNoteSortByReverse));
    connect(m_reverseItem, &QAction::triggered, this,
            [this] { sortItemChosen(kReverseItemPosition); });
    // Encodes the index as a negative position so that sortItemChosen can tell the start-up call
    // from a user's choice; for example, index 2 is passed as -3, and sortItemChosen turns it back
    // into 2.
    sortItemChosen(-int(index) - 1); // marks the stored order without storing it
}

// Handles every menu choice: positions below kSortItemCount are sort orders, kReverseItemPosition
// is the reverse toggle, and negative positions are the start-up mark from initNoteOrderMenu. Only
// user choices are stored and followed by a rebuild, which keeps the last selected note.
void NoteListViewController::sortItemChosen(int position) {
    Preferences& prefs = Preferences::standard();
    const bool initial = position < 0;
    const int sortIndex = initial ? -position - 1 : position;
    if (sortIndex < kSortItemCount) {
        // Rechecks every item by hand, because a checkable action clicked while already checked
        // would otherwise be left unchecked.
        for (int i = 0; i < kSortItemCount; ++i)
            m_sortItems[i]->setChecked(i == sortIndex);
        // The second title order is the same as the first: offered only while it is chosen.
        m_sortItems[1]->setVisible(sortIndex == 1);
        m_sortButton->setText(Strings::format(u"PREFIX_NOTE_BY"_s, m_sortItems[sortIndex]->text()));
        // Resizes the button to fit the new label, which can change width with each order.
        m_sortButton->adjustSize();
        if (!initial)
            prefs.setObject(sortIndex, settings::kNoteSortIndex);
    } else if (position == kReverseItemPosition) {
        // Qt has already flipped the checkable action's state before triggered fires, so isChecked
        // is the new value to store.
        prefs.setObject(m_reverseItem->isChecked(), settings::kNoteSortByReverse);
    }
    if (!initial)
        reloadNoteTableView(selectedLasetNote() ? selectedLasetNote()->id() : 0);
}

void NoteListViewController::setSource(NoteFilter::Node node, const QVariant& argument) {
    m_query.node = node;
    // The argument is read as a notebook id only for a Notebook node and as a tag name only for a
    // Tag node; for any other node both are cleared.
    m_query.notebookId = node == NoteFilter::Node::Notebook ? argument.toLongLong() : 0;
    m_query.tagName = node == NoteFilter::Node::Tag ? argument.toString() : QString();
}

void NoteListViewController::toggleTrashView(bool trash) {
    m_trashMode = trash;
    m_trashBar->setVisible(trash);
}

// Returns the selected notes' ids in row order, not in the order they were selected, with header
// rows dropped, so the last id is the lowest selected note in the list.
QList<qint64> NoteListViewController::selectedIds() const {
    QList<int> rows;
    for (const QModelIndex& i : m_table->selectionModel()->selectedRows())
        if (!m_model->isHeader(i.row()))
            rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    QList<qint64> ids;
    for (int r : std::as_const(rows))
        ids.append(m_model->noteId(r));
    return ids;
}

void NoteListViewController::selectRows(const QList<int>& rows) {
    QItemSelection selection;
    // Each row is selected as a one-cell range; the Rows flag below widens each range to the full
    // row.
    for (int r : rows)
        selection.select(m_model->index(r), m_model->index(r));
    QItemSelectionModel* sm = m_table->selectionModel();
    if (!rows.isEmpty())
        sm->setCurrentIndex(m_model->index(rows.last()), QItemSelectionModel::NoUpdate);
    sm->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Without a store context for this thread, nothing is rebuilt and no signals are sent.
void NoteListViewController::reloadNoteTableView(qint64 shownNoteId) {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (!ctx)
        return;
    // The selection, scroll offset and focus are read before setRows, because replacing the rows
    // resets the view.
    const QList<qint64> before = selectedIds();
    const int scroll = m_table->verticalScrollBar()->value();
    const bool hadFocus = m_table->hasFocus();

    // Keeps tableViewSelectionDidChange quiet while the selection is rebuilt, so listeners hear
    // only the final selection from announceSelection below.
    m_reloading = true;
    m_query.loadSortPreferences();
    // Reads the field again so the query matches the visible text even when clearSearchText or a
    // blocked signal left the two apart.
    m_query.search = m_search->text();
    m_model->setRows(m_query.fetchRows(*ctx));

    QList<int> kept;
    for (qint64 id : before)
        if (const int row = m_model->rowOfNote(id); row >= 0)
            kept.append(row);
    if (!kept.isEmpty()) {
        selectRows(kept);
        // The old offset is restored first and scrollTo then brings the last kept row into view
        // only if the new rows moved it off screen.
        m_table->verticalScrollBar()->setValue(scroll);
        m_table->scrollTo(m_model->index(kept.last()));
    } else {
        // When no earlier selection survives, the shown note is tried first, then the first note
        // row. A pending restore takes precedence over the first-note fallback and leaves nothing
        // selected, and it is cleared after this one rebuild.
        const bool found = shownNoteId > 0 && selectRowByNote(shownNoteId);
        if (m_restoring)
            m_restoring = false; // the restored note is selected next
        else if (!found && m_model->firstNoteRow() >= 0)
            selectRowByNote(m_model->noteId(m_model->firstNoteRow()));
    }
    if (hadFocus)
        m_table->setFocus();
    m_reloading = false;
    updateEmptyState();
    announceSelection();
    emit reloaded();
}

void NoteListViewController::updateEmptyState() {
    // A model holding only header rows still counts as not empty and keeps the table on screen.
    const bool empty = m_model->rowCount() == 0;
    m_stack->setCurrentWidget(empty ? m_emptyView : static_cast<QWidget*>(m_table));
    m_sortButton->setVisible(!empty);
    // The trash buttons are disabled rather than hidden, since the trash bar's visibility belongs
    // to toggleTrashView.
    m_emptyTrashButton->setEnabled(!empty);
    m_restoreTrashButton->setEnabled(!empty);
    if (!empty)
        return;
    // A search made of spaces and tabs only is treated as no search, so the trash or plain message
    // is shown instead; a real search wins over trash mode.
    if (!trimSpacesAndTabs(m_search->text()).isEmpty())
        m_emptyLabel->setText(Strings::format(u"NOTE_LIST_EMPTY_SEARCH"_s, m_search->text()));
    else if (m_trashMode)
        m_emptyLabel->setText(Strings::text(u"NOTE_LIST_EMPTY_TRASH"_s));
    else
        m_emptyLabel->setText(Strings::text(u"NOTE_LIST_EMPTY"_s));
}

bool NoteListViewController::selectRowByNote(qint64 noteId) {
    const int row = m_model->rowOfNote(noteId);
    if (row < 0)
        return false;
    // When the note is already the only selection, it is neither reselected nor scrolled, so no
    // selection signals are emitted.
    if (selectedIds() == QList<qint64>{noteId})
        return true;
    return scrollToRowByNote(noteId);
}

bool NoteListViewController::scrollToRowByNote(qint64 noteId) {
    const int row = m_model->rowOfNote(noteId);
    if (row < 0)
        return false;
    selectRows({row});
    m_table->scrollTo(m_model->index(row));
    return true;
}

std::optional<Note> NoteListViewController::entityForRow(int row) const {
    // A negative row, a row past the end and a header row all yield nothing; rowOfNote's -1 for an
    // unlisted note falls into the first case.
    if (row < 0 || row >= m_model->rowCount() || m_model->isHeader(row))
        return std::nullopt;
    return m_model->note(row);
}

std::optional<Note> NoteListViewController::selectedLasetNote() const {
    const QList<qint64> ids = selectedIds();
    if (ids.isEmpty())
        return std::nullopt;
    // In row order, so with several notes selected this is the lowest one listed.
    return entityForRow(m_model->rowOfNote(ids.last()));
}

int NoteListViewController::selectedNoteCount() const {
    return int(selectedIds().size());
}

QList<Note> NoteListViewController::selectedNotes() const {
    QList<Note> out;
    for (qint64 id : selectedIds())
        if (auto n = entityForRow(m_model->rowOfNote(id)))
            out.append(*n);
    return out;
}

QList<Note> NoteListViewController::listedNotes() const {
    QList<Note> out;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (!m_model->isHeader(r))
            out.append(m_model->note(r));
    return out;
}

void NoteListViewController::tableViewSelectionDidChange() {
    // Ignored during a rebuild; reloadNoteTableView announces once after it ends.
    if (m_reloading)
        return;
    announceSelection();
}

void NoteListViewController::announceSelection() {
    const QList<qint64> ids = selectedIds();
    // Repeats of the last announced selection are dropped. m_announcedOnce makes the very first
    // call emit even when nothing is selected, since the empty list equals the initial
    // m_announced.
    if (m_announcedOnce && ids == m_announced)
        return;
    m_announcedOnce = true;
    m_announced = ids;
    // Exactly one note opens in the editor; zero or several notes report only their count.
    // restorableStateChanged is emitted for every new selection either way.
    if (ids.size() == 1) {
        if (auto n = entityForRow(m_model->rowOfNote(ids.first())))
            emit noteSelected(*n);
    } else {
        emit noteSelectionCleared(int(ids.size()));
    }
    emit restorableStateChanged();
}

void NoteListViewController::startSearchAction() {
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
}

void NoteListViewController::resetSearchAction() {
    startSearchAction();
    // The cleared text reaches the textChanged handler, which rebuilds the list.
    m_search->clear(); // rebuilds
}

void NoteListViewController::clearSearchText() {
    // Blocks textChanged so clearing the field does not rebuild; m_query.search is then cleared by
    // hand because the handler that would copy it did not run.
    const QSignalBlocker block(m_search);
    m_search->clear();
    m_query.search.clear();
}

void NoteListViewController::encodeRestorableState(QVariantMap& state) const {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    const QList<qint64> ids = selectedIds();
    // With zero or several notes selected, nothing is written and any value already in the map is
    // kept.
    if (ctx && ids.size() == 1)
        state.insert(kStateNoteObjectId,
                     PendraStorage::uriRepresentation(u"Note"_s, ids.first(), *ctx));
}

void NoteListViewController::emptyTrashAction() {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (!ctx || !m_trashMode)
        return;
    // Refetches through the query instead of reading the model, so the command acts on every note
    // the current query matches, search text included.
    QList<Note> notes = NoteListQuery::notesOf(m_query.fetchNotes(*ctx));
    if (notes.isEmpty())
        return;
    // The sheet of deleting from the trash, worded for the number of notes.
    const QString message = notes.size() == 1
                                ? Strings::text(u"ALERT_DELTER_NOTE_TRASH"_s)
                                : Strings::format(u"ALERT_DELTER_NOTES_TRASH"_s, notes.size());
    QMessageBox box(QMessageBox::Warning, Strings::text(u"APP_NAME"_s), message,
                    QMessageBox::NoButton, window());
    box.setObjectName(u"emptyTrashAlert"_s);
    box.setInformativeText(Strings::text(u"ALERT_UNDONE_TIP"_s));
    QPushButton* remove = box.addButton(Strings::text(u"DELETE"_s), QMessageBox::DestructiveRole);
    box.addButton(Strings::text(u"CANCEL"_s), QMessageBox::RejectRole);
    // Delete is the default button; closing the box any other way counts as a cancel.
    box.setDefaultButton(remove);
    box.exec();
    if (box.clickedButton() != remove)
        return;
    NoteOps::purge(notes, *ctx);
    // No note id is passed, because the purged notes are gone; the rebuild selects the first
    // remaining note, if any.
    reloadNoteTableView();
    emit notesChanged();
}

void NoteListViewController::restoreTrashAction() {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (!ctx || !m_trashMode)
        return;
    QList<Note> notes = NoteListQuery::notesOf(m_query.fetchNotes(*ctx));
    if (notes.isEmpty())
        return;
    // Restores without asking, into the notebook chosen as the default.
    NoteOps::restore(notes, settings::chosenDefaultNotebook(), *ctx);
    reloadNoteTableView();
    emit notesChanged();
}

} // namespace pendra
