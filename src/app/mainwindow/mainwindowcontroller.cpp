#include "mainwindowcontroller.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "common/noteeditor.h"
#include "common/strings.h"
#include "session/accountops.h"
#include "session/ileaf.h"
#include "session/notelistquery.h"
#include "store/pendrastorage.h"
#include "syncbutton.h"
#include "widgets/panesplitter.h"
#include "widgets/titlebarview.h"
#include "widgets/toolbaricons.h"
#include "widgets/userpicture.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSizeGrip>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pendra {

namespace {
const QColor kButtonTitleColor(89, 65, 38);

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
    setObjectName(QStringLiteral("MainWindowV1"));
    setWindowTitle(Strings::text(QStringLiteral("APP_NAME")));

    m_titleBar = new TitleBarView(kTitleBarHeight, this);
    QPalette titlePalette = m_titleBar->palette();
    titlePalette.setColor(QPalette::ButtonText, kButtonTitleColor);
    titlePalette.setColor(QPalette::WindowText, kButtonTitleColor);
    m_titleBar->setPalette(titlePalette);

    m_syncButton = new SyncButton(m_titleBar);
    auto* newNote =
        toolbarButton(QStringLiteral("newNoteButton"), QStringLiteral("TOOLBAR_NEW_NOTE"),
                      toolbarIcon(ToolbarIcon::NewNote));
    auto* deleteNote =
        toolbarButton(QStringLiteral("deleteNoteButton"), QStringLiteral("TOOLBAR_DELETE_NOTE"),
                      toolbarIcon(ToolbarIcon::Delete));
    auto* mailNote =
        toolbarButton(QStringLiteral("mailNoteButton"), QStringLiteral("TOOLBAR_MAIL_NOTE"),
                      toolbarIcon(ToolbarIcon::Mail));
    // The note commands act on the note list and editor, which fill the panes later.
    newNote->setEnabled(false);
    deleteNote->setEnabled(false);
    mailNote->setEnabled(false);

    m_accountMenu = new QMenu(this);
    m_accountMenu->setObjectName(QStringLiteral("accountMenu"));
    m_accountButton = new QToolButton(m_titleBar);
    m_accountButton->setObjectName(QStringLiteral("accountButton"));
    m_accountButton->setPopupMode(QToolButton::InstantPopup);
    m_accountButton->setAutoRaise(true);
    m_accountButton->setIconSize(QSize(32, 32));
    m_accountButton->setMenu(m_accountMenu);
    m_accountButton->setIcon(QIcon(userPicture(32)));
    connect(m_accountMenu, &QMenu::aboutToShow, this, [this] {
        if (m_accountMenuStale)
            rebuildAccountMenu();
    });

    QHBoxLayout* bar = m_titleBar->contentLayout();
    bar->addWidget(m_syncButton);
    bar->addWidget(newNote);
    bar->addWidget(deleteNote);
    bar->addWidget(mailNote);
    bar->addStretch();
    bar->addWidget(m_accountButton);

    m_splitter = new PaneSplitter({kSourceListMinWidth, kNoteListMinWidth, kEditorMinWidth}, this);
    m_splitter->setObjectName(QStringLiteral("paneSplitter"));
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(pane(QStringLiteral("sourceListPane"), kSourceListMinWidth,
                               QColor(238, 233, 222), m_splitter));
    m_splitter->addWidget(
        pane(QStringLiteral("noteListPane"), kNoteListMinWidth, QColor(250, 248, 244), m_splitter));
    m_editorPane =
        pane(QStringLiteral("editorPane"), kEditorMinWidth, QColor(255, 255, 255), m_splitter);
    m_splitter->addWidget(m_editorPane);
    m_splitter->setSizes({240, 300, 520});

    // The frameless window resizes from its bottom-right corner.
    m_grip = new QSizeGrip(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_titleBar);
    outer->addWidget(m_splitter, 1);
    resize(1080, 700);

    connect(m_syncButton, &QToolButton::clicked, this, &MainWindowController::syncActionHandler);

    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, notifications::kSyncStart, [this](const Notification&) {
        if (m_syncButton->isEnabled() && !m_syncButton->isBusy())
            m_syncButton->enterBusy();
    });
    center.addObserver(this, notifications::kSyncAllFinish, [this](const Notification&) {
        m_syncButton->leaveBusy();
        reloadOutlineView();
    });
    refreshAccountMenu();
    // The web engine starts only after the window's first paint, so the window shows at once.
    installEventFilter(this);
}

MainWindowController::~MainWindowController() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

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
    if (box.clickedButton() != signOut)
        return;
    AccountOps::signOut();
    close();
}

void MainWindowController::addUserAction() {
    emit addUserRequested();
}

void MainWindowController::userChangeAction(const QString& loginName) {
    NotificationCenter::defaultCenter().post(notifications::kUserChangeOperationFinish,
                                             {{notifications::kKeyUserName, loginName}});
}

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

    QList<UserInfo> accounts;
    if (StoreContext* ctx = PendraStorage::managedObjectContextByThread())
        accounts = PendraStorage::getAllUserInfo(*ctx);
    auto addEntry = [&](const QString& login, bool isCurrent) {
        QAction* a = m_accountMenu->addAction(entryIcon, login);
        a->setCheckable(true);
        a->setChecked(isCurrent);
        a->setObjectName(QStringLiteral("account:") + login);
        connect(a, &QAction::triggered, this, [this, login] { userChangeAction(login); });
    };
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
    // The source list pane is filled by its own controller; until then there is nothing to
    // rebuild beyond the window title.
    setWindowTitle(Strings::text(QStringLiteral("APP_NAME")) + QStringLiteral(" — ") +
                   iLeaf::currentUserLoginName());
    // After an account switch the editor shows a note of the new account.
    if (m_editor &&
        (!m_editor->selectNote() || m_editor->selectNote()->uid() != iLeaf::currentUserID()))
        showLatestNote();
}

void MainWindowController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_grip->move(width() - m_grip->width(), height() - m_grip->height());
    m_grip->raise();
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Paint && !m_editor) {
        removeEventFilter(this);
        QTimer::singleShot(0, this, &MainWindowController::createEditor);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindowController::createEditor() {
    if (m_editor)
        return;
    auto* layout = new QVBoxLayout(m_editorPane);
    layout->setContentsMargins(0, 0, 0, 0);
    EditorModule* module = EditorModule::instance();
    if (!module) {
        auto* missing =
            new QLabel(Strings::text(QStringLiteral("EDITOR_UNAVAILABLE")), m_editorPane);
        missing->setAlignment(Qt::AlignCenter);
        missing->setWordWrap(true);
        layout->addWidget(missing);
        return;
    }
    m_editor = module->createEditor(m_editorPane);
    layout->addWidget(m_editor);
    showLatestNote();
    emit editorCreated();
}

void MainWindowController::showLatestNote() {
    if (!m_editor)
        return;
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (!ctx || !iLeaf::shareInstance().currentUser()) {
        m_editor->clearNote();
        return;
    }
    NoteListQuery query;
    query.node = NoteListQuery::Node::All;
    query.sortIndex = NoteListQuery::SortUpdated;
    query.reverse = true;
    const NoteListQuery::Rows rows = query.fetchRows(*ctx);
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (!rows.isHeader(row)) {
            m_editor->beginEditNoteAction(rows.note(row));
            return;
        }
    }
    m_editor->clearNote();
}

void MainWindowController::closeEvent(QCloseEvent* event) {
    if (m_editor)
        m_editor->saveNoteAction();
    event->accept();
    emit windowClosed();
}

} // namespace pendra
