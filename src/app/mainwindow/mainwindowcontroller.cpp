/*
 * Builds the frameless main window: a title bar with tool buttons and an account menu, above a
 * three-pane splitter holding the source list, the note list and an editor stack. The constructor
 * builds only the bare frame. The first paint queues createPanes, fillPanes and createEditor, in
 * that order, for the next event-loop turn, and m_panesFilled holds back most handlers until
 * fillPanes has run. Notifications and pane signals that change notes funnel into scheduleRebuild,
 * which runs at most one rebuild per loop turn. Selection state goes to preferences through a 500
 * ms single-shot timer, on quit and on close, and is restored once in fillPanes.
 */
#include "mainwindowcontroller.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "common/noteeditor.h"
#include "common/strings.h"
#include "notelist/notelistmodel.h"
#include "notelist/notelistview.h"
#include "notelist/notelistviewcontroller.h"
#include "session/accountops.h"
#include "session/ileaf.h"
#include "session/noteops.h"
#include "sourcelist/sourcelistmodel.h"
#include "sourcelist/sourcelistview.h"
#include "sourcelist/sourcelistviewcontroller.h"
#include "sourcelist/treenodeentity.h"
#include "store/pendrastorage.h"
#include "syncbutton.h"
#include "widgets/panesplitter.h"
#include "widgets/titlebarview.h"
#include "widgets/toolbaricons.h"
#include "widgets/userpicture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pendra {

namespace {
const QColor kButtonTitleColor(89, 65, 38);
const QColor kEmptyNoteText(176, 162, 140);

// Fills a format written with "%@" (text) and "%d" (number) places, in order.
QString fillFormat(const QString& format, const QStringList& values) {
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A "%" not followed by "@" or "d", or at the very end, is copied as it is. A place past
        // the end of the values yields empty text. Example: "%@ (%d %@)" with {"Inbox", "3",
        // "notes"} gives "Inbox (3 notes)".
        if (format[i] == u'%' && i + 1 < format.size() &&
            (format[i + 1] == u'@' || format[i + 1] == u'd')) {
            out += next < values.size() ? values[next] : QString();
            ++next;
            // Skips the place letter as well, so it is not copied.
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Each pane paints its own solid background through autoFillBackground and keeps the minimum width
// the splitter was also given.
QWidget* pane(const QString& name, int minWidth, const QColor& background, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setMinimumWidth(minWidth);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    w->setPalette(p);
    return w;
}
} // namespace

MainWindowController::MainWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    // The start-up benchmark's paint filter in main.cpp finds this window by this object name.
    setObjectName(QStringLiteral("MainWindowV1"));
    setWindowTitle(Strings::text(QStringLiteral("APP_NAME")));

    m_titleBar = new TitleBarView(kTitleBarHeight, this);
    QPalette titlePalette = m_titleBar->palette();
    titlePalette.setColor(QPalette::ButtonText, kButtonTitleColor);
    titlePalette.setColor(QPalette::WindowText, kButtonTitleColor);
    m_titleBar->setPalette(titlePalette);

    m_syncButton = new SyncButton(m_titleBar);
    m_newNoteButton =
        toolbarButton(QStringLiteral("newNoteButton"), QStringLiteral("TOOLBAR_NEW_NOTE"),
                      toolbarIcon(ToolbarIcon::NewNote));
    auto* deleteNote =
        toolbarButton(QStringLiteral("deleteNoteButton"), QStringLiteral("TOOLBAR_DELETE_NOTE"),
                      toolbarIcon(ToolbarIcon::Delete));
    auto* mailNote =
        toolbarButton(QStringLiteral("mailNoteButton"), QStringLiteral("TOOLBAR_MAIL_NOTE"),
                      toolbarIcon(ToolbarIcon::Mail));
    // Deleting and mailing are commands of their own, not wired yet; a new note needs the panes.
    m_newNoteButton->setEnabled(false);
    deleteNote->setEnabled(false);
    mailNote->setEnabled(false);

    m_accountMenu = new QMenu(this);
    m_accountMenu->setObjectName(QStringLiteral("accountMenu"));
    m_accountButton = new QToolButton(m_titleBar);
    m_accountButton->setObjectName(QStringLiteral("accountButton"));
    m_accountButton->setAccessibleName(Strings::text(QStringLiteral("MAIN_WINDOW_ACCOUNTS")));
    m_accountButton->setPopupMode(QToolButton::InstantPopup);
    m_accountButton->setAutoRaise(true);
    m_accountButton->setIconSize(QSize(32, 32));
    m_accountButton->setMenu(m_accountMenu);
    m_accountButton->setIcon(QIcon(userPicture(32)));
    // The account menu is rebuilt lazily. refreshAccountMenu only marks it stale unless it is
    // open, and the stale menu is rebuilt here just before it shows.
    connect(m_accountMenu, &QMenu::aboutToShow, this, [this] {
        if (m_accountMenuStale)
            rebuildAccountMenu();
    });

    QHBoxLayout* bar = m_titleBar->contentLayout();
    bar->addWidget(m_syncButton);
    bar->addWidget(m_newNoteButton);
    bar->addWidget(deleteNote);
    bar->addWidget(mailNote);
    bar->addStretch();
    bar->addWidget(m_accountButton);

    // The splitter gets the three minimum widths in pane order. The sizes 240, 300 and 520 only
    // hold until the first showEvent recomputes them from the real width.
    m_splitter = new PaneSplitter({kSourceListMinWidth, kNoteListMinWidth, kEditorMinWidth}, this);
    m_splitter->setObjectName(QStringLiteral("paneSplitter"));
    m_splitter->setHandleWidth(1);
    m_sourcePane = pane(QStringLiteral("sourceListPane"), kSourceListMinWidth,
                        QColor(238, 233, 222), m_splitter);
    m_sourcePane->setAccessibleName(Strings::text(QStringLiteral("SOURCE_LIST_ACCESSIBLE_NAME")));
    m_listPane =
        pane(QStringLiteral("noteListPane"), kNoteListMinWidth, QColor(250, 248, 244), m_splitter);
    m_listPane->setAccessibleName(Strings::text(QStringLiteral("NOTE_LIST_ACCESSIBLE_NAME")));
    m_editorPane =
        pane(QStringLiteral("editorPane"), kEditorMinWidth, QColor(255, 255, 255), m_splitter);
    m_editorPane->setAccessibleName(Strings::text(QStringLiteral("EDITOR_ACCESSIBLE_NAME")));
    m_splitter->addWidget(m_sourcePane);
    m_splitter->addWidget(m_listPane);
    m_splitter->addWidget(m_editorPane);
    m_splitter->setSizes({240, 300, 520});

    // The editor pane shows the editor, or a quiet page while no single note is selected.
    m_editorStack = new QStackedWidget(m_editorPane);
    m_emptyNoteView = new QWidget(m_editorStack);
    m_emptyNoteView->setObjectName(QStringLiteral("emptyNoteView"));
    m_emptyNoteLabel = new QLabel(m_emptyNoteView);
    m_emptyNoteLabel->setAlignment(Qt::AlignCenter);
    m_emptyNoteLabel->setWordWrap(true);
    QPalette emptyPalette = m_emptyNoteLabel->palette();
    emptyPalette.setColor(QPalette::WindowText, kEmptyNoteText);
    m_emptyNoteLabel->setPalette(emptyPalette);
    QFont emptyFont = m_emptyNoteLabel->font();
    // The empty-page text is 15% larger than the label's default font.
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.15);
    m_emptyNoteLabel->setFont(emptyFont);
    auto* emptyLayout = new QVBoxLayout(m_emptyNoteView);
    emptyLayout->addWidget(m_emptyNoteLabel);
    m_editorStack->addWidget(m_emptyNoteView);
    auto* editorLayout = new QVBoxLayout(m_editorPane);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->addWidget(m_editorStack);

    // The frameless window resizes from its bottom-right corner.
    m_grip = new QSizeGrip(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_titleBar);
    outer->addWidget(m_splitter, 1);
    resize(1080, 700);

    // Each restorable-state change restarts this single-shot timer, so a burst of selection
    // changes is saved once, half a second after the last change.
    m_stateTimer = new QTimer(this);
    m_stateTimer->setSingleShot(true);
    m_stateTimer->setInterval(500);
    connect(m_stateTimer, &QTimer::timeout, this, &MainWindowController::saveRestorableState);
    // Quitting deletes the window without closing it.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindowController::saveRestorableState);

    connect(m_syncButton, &QToolButton::clicked, this, &MainWindowController::syncActionHandler);
    connect(m_newNoteButton, &QToolButton::clicked, this, &MainWindowController::addNewNoteAction);

    auto& center = NotificationCenter::defaultCenter();
    // A sync started elsewhere turns the button busy only if it is enabled and not busy already.
    center.addObserver(this, notifications::kSyncStart, [this](const Notification&) {
        if (m_syncButton->isEnabled() && !m_syncButton->isBusy())
            m_syncButton->enterBusy();
    });
    // Only the end of the whole sync clears the busy state and queues a rebuild of the panes.
    center.addObserver(this, notifications::kSyncAllFinish, [this](const Notification&) {
        m_syncButton->leaveBusy();
        scheduleRebuild();
    });
    // Whatever changed notes or notebooks rebuilds both panes, once per turn of the event loop.
    for (const QString& name :
         {notifications::kSyncCategoryFinish, notifications::kSyncCountPartFinish,
          notifications::kNoteEditSave, notifications::kNoteViewDeleteOrChangeEditItem})
        center.addObserver(this, name, [this](const Notification&) { scheduleRebuild(); });
    // The object id arrives as URI text and is turned into a store id before the row is selected.
    // Nothing happens without a store context or user info, or before the panes are filled.
    center.addObserver(this, notifications::kNoteViewUpdateSelectItem,
                       [this](const Notification& n) {
                           StoreContext* ctx = PendraStorage::managedObjectContextByThread();
                           if (!ctx || !n.userInfo || !m_panesFilled)
                               return;
                           const auto oid = PendraStorage::managedObjectIDForURIRepresentation(
                               n.userInfo->value(notifications::kKeyObjectId).toString(), *ctx);
                           if (oid)
                               m_noteList->selectRowByNote(oid->id);
                       });
    center.addObserver(this, notifications::kNewNote,
                       [this](const Notification& n) { addNoteHandler(n); });
    // The menu is only marked stale here and is built on first show. The current user's id is
    // remembered so reloadOutlineView can tell when the account has switched.
    refreshAccountMenu();
    m_accountUid = iLeaf::currentUserID();
    // The panes are made and filled, and the web engine starts, only after the window's first
    // paint, so the window shows at once.
    installEventFilter(this);
}

// Observers were added with this as their owner, so they are removed before the captured this goes
// away.
MainWindowController::~MainWindowController() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Tool buttons show their localised title under a 24-pixel icon and are parented to the title bar.
QToolButton* MainWindowController::toolbarButton(const QString& name, const QString& titleKey,
                                                 const QIcon& icon) {
    auto* b = new QToolButton(m_titleBar);
    b->setObjectName(name);
    b->setText(Strings::text(titleKey));
    b->setIcon(icon);
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    return b;
}

// A click while the button is busy is ignored. Otherwise the button goes busy before
// kSyncBeginManual is posted, so the kSyncStart observer then finds it busy and leaves it alone.
void MainWindowController::syncActionHandler() {
    if (m_syncButton->isBusy())
        return;
    m_syncButton->enterBusy();
    NotificationCenter::defaultCenter().post(notifications::kSyncBeginManual);
}

void MainWindowController::loginOutAction() {
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    Strings::format(QStringLiteral("ALTER_USER_LOGIN_OUT_TITLE"),
                                    iLeaf::currentUserLoginName()),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("loginOutAlert"));
    QPushButton* signOut = box.addButton(Strings::text(QStringLiteral("ALTER_USER_LOGIN_OUT_BTN")),
                                         QMessageBox::AcceptRole);
    box.addButton(Strings::text(QStringLiteral("CANCEL")), QMessageBox::RejectRole);
    box.setDefaultButton(signOut);
    box.exec();
    // Closing the box or pressing Cancel leaves the user signed in. Only the sign-out button signs
    // out, and then the window closes.
    if (box.clickedButton() != signOut)
        return;
    AccountOps::signOut();
    close();
}

void MainWindowController::addUserAction() {
    emit addUserRequested();
}

// Only posts kUserChangeOperationFinish with the login name; nothing here changes the current
// user.
void MainWindowController::userChangeAction(const QString& loginName) {
    NotificationCenter::defaultCenter().post(notifications::kUserChangeOperationFinish,
                                             {{notifications::kKeyUserName, loginName}});
}

// Callers always get a menu built from the current accounts, even if it was marked stale and never
// shown.
QMenu* MainWindowController::accountMenu() {
    if (m_accountMenuStale)
        rebuildAccountMenu();
    return m_accountMenu;
}

void MainWindowController::refreshAccountMenu() {
    m_accountMenuStale = true;
    if (m_accountMenu->isVisible())
        rebuildAccountMenu();
}

void MainWindowController::rebuildAccountMenu() {
    m_accountMenuStale = false;
    m_accountMenu->clear();
    const QIcon entryIcon(userPicture(42));
    const QString current = iLeaf::currentUserLoginName();

    // Without a store context, only the current login, if any, is listed.
    QList<UserInfo> accounts;
    if (StoreContext* ctx = PendraStorage::managedObjectContextByThread())
        accounts = PendraStorage::getAllUserInfo(*ctx);
    auto addEntry = [&](const QString& login, bool isCurrent) {
        QAction* a = m_accountMenu->addAction(entryIcon, login);
        a->setCheckable(true);
        a->setChecked(isCurrent);
        a->setObjectName(QStringLiteral("account:") + login);
        // The slot captures the login by value, so it still holds it after addEntry returns.
        connect(a, &QAction::triggered, this, [this, login] { userChangeAction(login); });
    };
    // The current login comes first and checked. Every other stored account with a non-empty login
    // that differs from it follows, so the current one never appears twice. The add-account item,
    // a disabled preferences item and sign-out come last.
    if (!current.isEmpty())
        addEntry(current, true);
    for (const UserInfo& u : std::as_const(accounts)) {
        if (u.loginname() != current && !u.loginname().isEmpty())
            addEntry(u.loginname(), false);
    }
    m_accountMenu->addSeparator();
    QAction* add = m_accountMenu->addAction(Strings::text(QStringLiteral("ADD_ACOUNT_MENUITEM")));
    add->setObjectName(QStringLiteral("addAccountItem"));
    connect(add, &QAction::triggered, this, &MainWindowController::addUserAction);
    m_accountMenu->addSeparator();
    QAction* prefs =
        m_accountMenu->addAction(Strings::text(QStringLiteral("ACOUNT_PREFERECES_TITLE")));
    prefs->setEnabled(false);
    QAction* signOut = m_accountMenu->addAction(
        Strings::format(QStringLiteral("LOGIN_OUT_MENU_ITEM_TITLE_PREFIX"), current));
    signOut->setObjectName(QStringLiteral("signOutItem"));
    connect(signOut, &QAction::triggered, this, &MainWindowController::loginOutAction);
}

void MainWindowController::reloadOutlineView() {
    // After an account switch the panes and the editor show the new account.
    const QString uid = iLeaf::currentUserID();
    // A changed user id means the account has switched. A note of another user is dropped from the
    // editor and the search is cleared. The panes are rebuilt only once they have been filled.
    if (uid != m_accountUid) {
        m_accountUid = uid;
        if (m_editor && m_editor->selectNote() && m_editor->selectNote()->uid() != uid)
            m_editor->clearNote();
        if (m_noteList)
            m_noteList->clearSearchText();
    }
    if (m_panesFilled)
        rebuildPanes();
}

// The first call sets m_rebuildPending and queues one zero-delay rebuild. Later calls before it
// runs return at once. Nothing is queued before the panes are filled, since fillPanes loads them
// itself.
void MainWindowController::scheduleRebuild() {
    if (m_rebuildPending || !m_panesFilled)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuildPanes();
    });
}

void MainWindowController::rebuildPanes() {
    // A node that went away moves the selection, which rebuilds the list by itself.
    m_sourceList->reloadOutlineView();
    // The selected node is applied again after the reload, and the list reload is passed the id of
    // the note shown in the editor.
    applySelectedSource();
    m_noteList->reloadNoteTableView(shownNoteId());
}

// Returns false when no node is selected, leaving the list as it was. Otherwise it switches the
// list into trash mode only for the Trash node and gives it the node's filter.
bool MainWindowController::applySelectedSource() {
    const TreeNodeEntity* node = m_sourceList->itemOfOutlineSelectRow();
    if (!node)
        return false;
    m_noteList->toggleTrashView(node->type == TreeNodeEntity::Trash);
    m_noteList->setSource(node->filterNode(), node->filterArgument());
    return true;
}

// A new source always clears the search, but the list is reloaded only when a node is selected.
void MainWindowController::sourceSelectionChanged() {
    m_noteList->clearSearchText();
    if (applySelectedSource())
        m_noteList->reloadNoteTableView(shownNoteId());
}

void MainWindowController::updateHeaderTitle() {
    const TreeNodeEntity* node = m_sourceList->itemOfOutlineSelectRow();
    if (!node) {
        setWindowTitle(Strings::text(QStringLiteral("APP_NAME")));
        return;
    }
    // The title is kHeaderTitleFormat filled with the node's display name, its note count and the
    // localised count word. For example, a format like "%@ (%d %@)" gives "Inbox (3 notes)". With
    // no node selected, the title falls back to the app name.
    setWindowTitle(fillFormat(
        kHeaderTitleFormat, {SourceListModel::displayName(*node), QString::number(node->nodeCount),
                             Strings::text(QStringLiteral("WINDOW_SHOW_NOTE_COUNT"))}));
}

// 0 when there is no editor or no note in it.
qint64 MainWindowController::shownNoteId() const {
    return m_editor && m_editor->selectNote() ? m_editor->selectNote()->id() : 0;
}

// The editor may exist and still be hidden behind the empty page.
bool MainWindowController::isEditorShown() const {
    return m_editor && m_editorStack->currentWidget() == m_editor;
}

void MainWindowController::showNote(const Note& note) {
    if (!m_editor)
        return; // opened once the editor exists
    // The editor page is brought to the front before the note is loaded into it, and the source
    // list's reloadRectViewTreeNode runs afterwards.
    m_editorStack->setCurrentWidget(m_editor);
    m_editor->beginEditNoteAction(note);
    m_sourceList->reloadRectViewTreeNode();
}

// No selection or a single one leaves the label blank, while more than one shows the count text.
// The note is saved only if the editor was the page on show.
void MainWindowController::showEmptyNoteView(int selectedCount) {
    m_emptyNoteLabel->setText(
        selectedCount > 1
            ? Strings::format(QStringLiteral("NOTE_VIEW_SEVERAL_SELECTED"), selectedCount)
            : QString());
    // What is typed in the hidden editor is kept.
    if (m_editor && m_editorStack->currentWidget() == m_editor)
        m_editor->saveNoteAction();
    m_editorStack->setCurrentWidget(m_emptyNoteView);
}

// Changes made while restoring, or before the panes are filled, start no save, so a half-restored
// state is never written.
void MainWindowController::markRestorableStateChanged() {
    if (m_panesFilled && !m_restoring)
        m_stateTimer->start();
}

// Stops a pending timer so the same state is not written twice. Both panes write into one map,
// stored under kRestorableStateKey.
void MainWindowController::saveRestorableState() {
    if (!m_panesFilled)
        return;
    m_stateTimer->stop();
    QVariantMap state;
    m_sourceList->encodeRestorableState(state);
    m_noteList->encodeRestorableState(state);
    Preferences::standard().setObject(state, kRestorableStateKey);
}

// Runs at most once; a second call finds m_sourceList set and returns.
void MainWindowController::createPanes() {
    if (m_sourceList)
        return;
    m_sourceList = new SourceListViewController(m_sourcePane);
    auto* sourceLayout = new QVBoxLayout(m_sourcePane);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->addWidget(m_sourceList);
    m_noteList = new NoteListViewController(m_listPane);
    auto* listLayout = new QVBoxLayout(m_listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(m_noteList);
    // The panes are already on screen: their new contents show now, not an event later.
    m_sourceList->show();
    m_noteList->show();

    // Keyboard: Tab walks source list, search field, sort button, note list, editor.
    setTabOrder(m_sourceList->outlineView(), m_noteList->searchField());
    // The platform's Find key starts the note list's search from anywhere in this window.
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, m_noteList, &NoteListViewController::startSearchAction);

    // A source selection clears the search and reloads the list, and a note selection or its
    // clearing picks the editor page. notesChanged goes through scheduleRebuild, and each list
    // reload refreshes the window title.
    connect(m_sourceList, &SourceListViewController::selectionDidChange, this,
            &MainWindowController::sourceSelectionChanged);
    connect(m_sourceList, &SourceListViewController::nodeRenamed, this, [this] {
        applySelectedSource(); // a renamed tag lists the notes of its new name
        m_noteList->reloadNoteTableView(shownNoteId());
    });
    connect(m_sourceList, &SourceListViewController::restorableStateChanged, this,
            &MainWindowController::markRestorableStateChanged);
    connect(m_noteList, &NoteListViewController::noteSelected, this,
            &MainWindowController::showNote);
    connect(m_noteList, &NoteListViewController::noteSelectionCleared, this,
            &MainWindowController::showEmptyNoteView);
    connect(m_noteList, &NoteListViewController::restorableStateChanged, this,
            &MainWindowController::markRestorableStateChanged);
    connect(m_noteList, &NoteListViewController::notesChanged, this,
            &MainWindowController::scheduleRebuild);
    connect(m_noteList, &NoteListViewController::reloaded, this,
            &MainWindowController::updateHeaderTitle);
}

void MainWindowController::fillPanes() {
    // Without a store context or a signed-in user it returns and can be called again later.
    // m_restoring keeps the state timer from starting while the saved selection is applied.
    if (m_panesFilled || !PendraStorage::managedObjectContextByThread() ||
        !iLeaf::shareInstance().currentUser())
        return;
    m_restoring = true;
    const QVariantMap state = Preferences::standard().objectForKey(kRestorableStateKey).toMap();
    m_sourceList->reloadOutlineAction();
    // The note list is in restoring mode only while the source list applies its saved node.
    m_noteList->setRestoring(true);
    m_sourceList->restoreStateWithCoder(state);
    if (!m_sourceList->itemOfOutlineSelectRow())
        m_sourceList->reloadOutlineView(); // the saved node is gone: All notes
    m_noteList->setRestoring(false);
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    // The saved note is looked up from its URI. If it is gone or not in the list, the first note
    // row is selected. When there are no rows, firstNoteRow is below 0 and nothing is selected.
    const auto saved = PendraStorage::managedObjectIDForURIRepresentation(
        state.value(NoteListViewController::kStateNoteObjectId).toString(), *ctx);
    if (!saved || !m_noteList->selectRowByNote(saved->id)) {
        if (const int first = m_noteList->model()->firstNoteRow(); first >= 0)
            m_noteList->selectRowByNote(m_noteList->model()->noteId(first));
    }
    m_restoring = false;
    m_panesFilled = true;
    // New notes take their place from the selected node, so the button is enabled only now.
    m_newNoteButton->setEnabled(true);
    updateHeaderTitle();
    emit panesReady();
}

void MainWindowController::addNewNoteAction() {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (!ctx || !m_panesFilled)
        return;
    const TreeNodeEntity* node = m_sourceList->itemOfOutlineSelectRow();
    NoteOps::NewNote spec;
    spec.title = Strings::text(QStringLiteral("UNDEFINE_TITLE"));
    // A notebook node gives the note its notebook, a tag node its tag name, and the starred node
    // marks it starred. The chosen default notebook is passed to create in every case. A failed
    // create only beeps.
    if (node && node->type == TreeNodeEntity::Notebook)
        spec.notebook = node->recordId;
    if (node && node->type == TreeNodeEntity::Tag)
        spec.tags = node->nodeName;
    spec.starred = node && node->type == TreeNodeEntity::Starred;
    const NoteOps::Result r = NoteOps::create(spec, settings::chosenDefaultNotebook(), *ctx);
    if (!r.ok()) {
        QApplication::beep();
        return;
    }
    const Note& note = *r.value;
    m_noteList->clearSearchText(); // the new note is listed whatever was searched
    m_sourceList->reloadOutlineView();
    selectNoteOfNotebook(note);
    // becomeAddAction runs only once the editor exists.
    if (m_editor)
        m_editor->becomeAddAction();
    raise();
    activateWindow();
}

void MainWindowController::selectNoteOfNotebook(const Note& note) {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    // The note's notebook is found by its URI and selected in the source list.
    const QString book = PendraStorage::uriRepresentation(
        QString::fromLatin1(PDCategory::entityInfo().name), note.category(), *ctx);
    // Selecting another node rebuilds the list; the same node is rebuilt here.
    const TreeNodeEntity* before = m_sourceList->itemOfOutlineSelectRow();
    m_sourceList->selectTreeNodeByEntityID(book);
    // Comparing the node pointers before and after the selection tells whether the selection
    // moved.
    if (m_sourceList->itemOfOutlineSelectRow() == before)
        m_noteList->reloadNoteTableView(shownNoteId());
    m_noteList->selectRowByNote(note.id());
}

void MainWindowController::addNoteHandler(const Notification& n) {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (!ctx || !n.userInfo || !m_panesFilled)
        return;
    const QString ref = n.userInfo->value(notifications::kKeyNoteId).toString();
    std::optional<Note> note = PendraStorage::existingObject<Note>(ref, *ctx);
    // Acts only on a note that exists in the store and belongs to the current user.
    if (!note || note->uid() != iLeaf::currentUserID())
        return;
    const TreeNodeEntity* node = m_sourceList->itemOfOutlineSelectRow();
    m_noteList->clearSearchText();
    m_sourceList->reloadOutlineAction();
    m_noteList->reloadNoteTableView(shownNoteId());
    // Shown where the list holds it; else in its notebook.
    const bool keepNode =
        node && (node->type == TreeNodeEntity::Notebook || node->type == TreeNodeEntity::Starred);
    // With a notebook or starred node, the note is selected in place if the list holds it. For any
    // other node, or when the list does not hold it, the note's notebook is selected instead.
    if (!keepNode || !m_noteList->selectRowByNote(note->id()))
        selectNoteOfNotebook(*note);
    m_sourceList->reloadTopTreeNodeItemCount();
    if (m_editor)
        m_editor->becomeAddAction();
    // Attachments sent with the note are posted on as kEditNoteAddAttach under the same key.
    if (n.userInfo->contains(notifications::kKeyList))
        NotificationCenter::defaultCenter().post(
            notifications::kEditNoteAddAttach,
            {{notifications::kKeyList, n.userInfo->value(notifications::kKeyList)}});
    // The window is shown and raised even if it was hidden.
    show();
    raise();
    activateWindow();
}

void MainWindowController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // m_panesSized makes this run once, so later shows keep the user's sizes. Example: a splitter
    // 1080 wide with 1-pixel handles gives total 1078, so the editor gets 1078 - 560 = 518, and
    // never less than kEditorMinWidth.
    if (m_panesSized)
        return;
    // The splitter has its width now: the note list gets room for titles and the sort button.
    m_panesSized = true;
    const int total = m_splitter->width() - 2 * m_splitter->handleWidth();
    m_splitter->setSizes({240, 320, std::max(kEditorMinWidth, total - 560)});
}

void MainWindowController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // After every resize the grip is moved to the bottom-right corner and raised above the
    // splitter.
    m_grip->move(width() - m_grip->width(), height() - m_grip->height());
    m_grip->raise();
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    // At the first paint the filter removes itself and queues the set-up for the next loop turn,
    // so that paint finishes first. !m_editor keeps it from acting once an editor exists.
    if (watched == this && event->type() == QEvent::Paint && !m_editor) {
        removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            createPanes();
            fillPanes();
            createEditor();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindowController::createEditor() {
    // Needs the note list for tab order and selection. Without an editor module, a label page is
    // shown instead, m_editor stays null and editorCreated is not emitted.
    if (m_editor || !m_noteList)
        return;
    EditorModule* module = EditorModule::instance();
    if (!module) {
        auto* missing =
            new QLabel(Strings::text(QStringLiteral("EDITOR_UNAVAILABLE")), m_editorStack);
        missing->setAlignment(Qt::AlignCenter);
        missing->setWordWrap(true);
        m_editorStack->addWidget(missing);
        m_editorStack->setCurrentWidget(missing);
        return;
    }
    m_editor = module->createEditor(m_editorStack);
    m_editorStack->addWidget(m_editor);
    setTabOrder(m_noteList->tableView(), m_editor);
    // A note selected before the editor existed is opened now, but only when exactly one note is
    // selected.
    const QList<Note> selected = m_noteList->selectedNotes();
    if (selected.size() == 1)
        showNote(selected.first());
    emit editorCreated();
}

void MainWindowController::closeEvent(QCloseEvent* event) {
    // The editor's note and the restorable state are saved before the close is accepted and
    // windowClosed is emitted.
    if (m_editor)
        m_editor->saveNoteAction();
    saveRestorableState();
    event->accept();
    emit windowClosed();
}

} // namespace pendra
