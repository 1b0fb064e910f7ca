/*
 * Runs a note editor: title and tag fields, a formatting toolbar and a web page hosting the
 * rich-text editor, with a lock panel stacked with the page for encrypted notes and bars for trash
 * and search. Opening fetches the note from the store and, once the page has reported ready
 * through the web channel, sends its content with reload(); each load carries a generation number
 * so stale answers are dropped. Saving reads the page back with saveNote() and hands it to
 * EditorSave with the load-time checksum. Store notifications trigger saves and reloads; unlocking
 * asks the service on a worker thread.
 */
#include "noteeditviewcontroller.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "common/strings.h"
#include "editorbridge.h"
#include "editorpage.h"
#include "editorsearchbar.h"
#include "editortoolbar.h"
#include "linkeditdialog.h"
#include "lockpanel.h"
#include "noteinfopopover.h"
#include "session/editorsave.h"
#include "session/ileaf.h"
#include "store/notevalues.h"
#include "store/pendrastorage.h"
#include "sync/pendrahttpapiv2.h"
#include "text/htmltext.h"
#include "text/stringutil.h"
#include "trashbar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

// The editor page lives in this library's resources, which a static library must register.
static void initEditorResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this is a free function
    // declared before the pendra namespace opens.
    Q_INIT_RESOURCE(editor);
}

namespace pendra {

namespace n = notifications;

namespace {

// The store context of the calling thread; every caller here treats a null context as "do
// nothing".
StoreContext* mainContext() {
    return PendraStorage::managedObjectContextByThread();
}

QString call(const QString& function, const QString& argument) {
    // Builds function(literal), with the argument quoted by scriptStringLiteral; an empty argument
    // still gives a one-argument call, as clearNote sends.
    return function + u'(' + scriptStringLiteral(argument) + u')';
}

} // namespace

QWebEngineProfile* NoteEditViewController::profile() {
    // One private profile for every editor: nothing of a note's page is kept on disk, and the
    // pages never share storage with the sign-in page.
    static QPointer<QWebEngineProfile> shared;
    // The QPointer turns null if the profile is deleted, and the next call then builds a new one.
    if (!shared) {
        // The resources are registered before the first page that loads from them is made.
        initEditorResources();
        shared = new QWebEngineProfile(QCoreApplication::instance());
        shared->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        shared->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    return shared;
}

NoteEditViewController::NoteEditViewController(QWidget* parent)
    : NoteEditor(parent) {
    setObjectName(u"NoteEditViewController"_s);
    m_titleField = new QLineEdit(this);
    m_titleField->setObjectName(u"titleField"_s);
    // Typing past kTitleMaxLength is refused by the field itself.
    m_titleField->setMaxLength(kTitleMaxLength);
    m_titleField->setFrame(false);
    QFont titleFont = m_titleField->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    m_titleField->setFont(titleFont);
    m_titleField->setPlaceholderText(Strings::text(u"UNDEFINE_TITLE"_s));
    // textEdited fires only for user edits, not for setText, so reloadNoteView and savePageHtml
    // emit titleChanged themselves.
    connect(m_titleField, &QLineEdit::textEdited, this, &NoteEditViewController::titleChanged);

    m_tagField = new QLineEdit(this);
    m_tagField->setObjectName(u"tagField"_s);
    m_tagField->setFrame(false);
    m_tagField->setPlaceholderText(Strings::text(u"EDITOR_TAG_PLACEHOLDER"_s));

    m_page = new EditorPage(profile(), this);
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Loading the page does not pull focus from the title or tag field.
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    // The bridge is the page's way back in: one callback when the editor page is ready, one with
    // the index of an attachment to open.
    m_bridge = new EditorBridge([this] { pageReady(); },
                                [this](int index) { emit attachmentOpenRequested(index); }, this);
    auto* channel = new QWebChannel(m_page);
    // The page script reaches the bridge under this name through the web channel.
    channel->registerObject(u"NoteEditer"_s, m_bridge);
    m_page->setWebChannel(channel);
    // Queued, so followNoteLink runs after the page has finished handling the click.
    connect(m_page, &EditorPage::noteLinkClicked, this, &NoteEditViewController::followNoteLink,
            Qt::QueuedConnection);
    // Addresses outside the note links open in the desktop's default handler.
    connect(m_page, &EditorPage::externalLinkClicked, this,
            [](const QUrl& url) { QDesktopServices::openUrl(url); });
    connect(m_page, &QWebEnginePage::selectionChanged, this,
            &NoteEditViewController::refreshEditorStatus);

    m_webView = new QWebEngineView(this);
    m_webView->setObjectName(u"editorWebView"_s);
    m_webView->setPage(m_page);
    m_webView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_webView, &QWidget::customContextMenuRequested, this,
            &NoteEditViewController::showContextMenu);

    // Keys of the editor: links wherever the focus is in it, finding in the note from the page
    // (elsewhere Ctrl-F belongs to the main window's search).
    auto addKey = [this](QWidget* scope, const QKeySequence& keys, auto slot) {
        auto* action = new QAction(scope);
        action->setShortcut(keys);
        // Each key works only while the focus is inside its scope widget, so Find belongs to the
        // page and Ctrl-K to the whole editor.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, slot);
        scope->addAction(action);
    };
    addKey(this, QKeySequence(Qt::CTRL | Qt::Key_K), [this] { editLinkAction(); });
    addKey(this, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), [this] { unlink(); });
    addKey(m_webView, QKeySequence::Find, [this] { toggleSearchBarViewAction(); });
    addKey(m_webView, QKeySequence::FindNext, [this] { findNextItem(); });
    addKey(m_webView, QKeySequence::FindPrevious, [this] { findPrevItem(); });
    // Clicks on links are seen on the view's render widget, which exists once a page shows.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        // Installing the same filter again on a later load does not add a second copy; Qt keeps
        // one per object.
        if (QWidget* proxy = m_webView->focusProxy())
            proxy->installEventFilter(this);
    });

    m_lockPanel = new LockPanel(this);
    m_lockPanel->setObjectName(u"lockPanel"_s);
    connect(m_lockPanel, &LockPanel::passwordEntered, this,
            &NoteEditViewController::enterNotePwdAction);
    // A rejected password is selected for retyping and the panel shakes.
    connect(this, &NoteEditViewController::unlockFailed, m_lockPanel, [this] {
        m_lockPanel->selectPasswordText();
        m_lockPanel->shake();
    });
    // unlockBusy(true) turns the panel's input off for the duration of the service check;
    // unlockBusy(false) turns it back on.
    connect(this, &NoteEditViewController::unlockBusy, m_lockPanel, &LockPanel::setBusy);

    // The tag box and the tool box share one place: the tags while a field has the focus, the
    // formatting tools while the page has it.
    m_toolBar = new EditorToolBar(this);
    m_toolBar->setObjectName(u"editorToolBar"_s);
    m_tagBox = new QWidget(this);
    auto* tagLayout = new QVBoxLayout(m_tagBox);
    tagLayout->setContentsMargins(0, 0, 0, 0);
    tagLayout->addWidget(m_tagField);
    tagLayout->addStretch();
    // The stacked widget shows one of the two boxes at a time; showTagBox switches them as the
    // focus moves.
    m_boxes = new QStackedWidget(this);
    m_boxes->addWidget(m_toolBar);
    m_boxes->addWidget(m_tagBox);
    m_boxes->setCurrentWidget(m_toolBar);
    m_trashBar = new TrashBar(this);
    m_trashBar->setObjectName(u"trashBar"_s);
    m_trashBar->hide();
    connect(m_trashBar, &TrashBar::deleteForeverRequested, this,
            &NoteEditViewController::deleteRealNoteAction);
    connect(m_trashBar, &TrashBar::restoreRequested, this,
            &NoteEditViewController::restoreNoteAction);
    m_searchBar = new EditorSearchBar(this);
    m_searchBar->setObjectName(u"editorSearchBar"_s);
    m_searchBar->hide();
    connect(m_searchBar, &EditorSearchBar::findRequested, this,
            [this](const QString& text, bool forward) {
                // Finding is always case-sensitive; only the direction changes.
                QWebEnginePage::FindFlags flags = QWebEnginePage::FindCaseSensitively;
                if (!forward)
                    flags |= QWebEnginePage::FindBackward;
                m_page->findText(text, flags);
            });
    connect(m_searchBar, &EditorSearchBar::closeRequested, this,
            &NoteEditViewController::hideSearchBar);

    connect(m_toolBar, &EditorToolBar::actionTriggered, this,
            &NoteEditViewController::performAction);
    connect(m_toolBar, &EditorToolBar::fontFamilyChosen, this,
            [this](const QString& family) { applyStyle(u"font-family"_s, family); });
    connect(m_toolBar, &EditorToolBar::fontPanelFontChosen, this,
            [this](const QFont& font) { applyStyle(u"font-family"_s, font.family()); });
    connect(m_toolBar, &EditorToolBar::fontSizeChosen, this,
            [this](const QString& size) { applyStyle(u"font-size"_s, size); });
    connect(m_toolBar, &EditorToolBar::lineHeightChosen, this,
            [this](const QString& height) { applyStyle(u"line-height"_s, height); });
    // The chosen notebook is only held here; it reaches the store with the next save.
    connect(m_toolBar, &EditorToolBar::notebookChosen, this,
            [this](qint64 id) { m_selectCategory = id; });
    // The colour goes to execCommand on the editor's inner document, through the same gate as
    // every editing script.
    connect(m_toolBar, &EditorToolBar::fontColorChosen, this, [this](const QString& color) {
        runEditorScript(u"KE.g['content1'].iframeDoc.execCommand('forecolor',false,"_s +
                        scriptStringLiteral(color) + u')');
    });
    connect(m_toolBar, &EditorToolBar::backgroundColorChosen, this, [this](const QString& color) {
        runEditorScript(u"KE.g['content1'].iframeDoc.execCommand('hilitecolor',false,"_s +
                        scriptStringLiteral(color) + u')');
    });
    connect(this, &NoteEditViewController::statusChanged, m_toolBar, &EditorToolBar::applyStatus);
    // The signal covers every widget of the application; focusChanged ignores those outside this
    // editor.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusChanged(now); });

    auto* body = new QWidget(this);
    m_bodyStack = new QStackedLayout(body);
    // StackAll leaves both children managed together; which one shows is decided by show and hide
    // in showLockView and hideLockView.
    m_bodyStack->setStackingMode(QStackedLayout::StackAll);
    m_bodyStack->addWidget(m_webView);
    m_bodyStack->addWidget(m_lockPanel);
    m_bodyStack->setCurrentWidget(m_webView);
    // The panel stays hidden until an encrypted note is opened.
    m_lockPanel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 0);
    layout->setSpacing(4);
    layout->addWidget(m_titleField);
    layout->addWidget(m_boxes);
    layout->addWidget(m_trashBar);
    layout->addWidget(m_searchBar);
    layout->addWidget(body, 1);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // A save request from elsewhere writes the shown note through the normal save path.
    center.addObserver(this, n::kNoteSaveNote, [this](const Notification&) { saveNoteAction(); });
    // Announced while the account being left is still current: the shown note is saved for it.
    center.addObserver(this, n::kUserChangeEvent,
                       [this](const Notification&) { saveNoteAction(); });
    center.addObserver(this, n::kNoteChangeFinish,
                       [this](const Notification& note) { noteChanged(note); });
    // Notes dropped on an editor: only the editor of the window they were dropped on takes them.
    center.addObserver(this, n::kNoteAddNoteHrefLink, [this](const Notification& notice) {
        // Both userInfo and an active window are required; otherwise nothing is inserted.
        if (!notice.userInfo || !window()->isActiveWindow())
            return;
        StoreContext* ctx = mainContext();
        if (!ctx)
            return;
        QList<Note> notes;
        // Each URI is looked up in the store; any that no longer exists is skipped, and an empty
        // list inserts nothing.
        for (const QVariant& uri : notice.userInfo->value(n::kKeyList).toList())
            if (auto note = PendraStorage::existingObject<Note>(uri.toString(), *ctx))
                notes.append(*note);
        insertNoteLinks(notes);
    });

    // The page announces itself through the bridge once loaded, which calls pageReady.
    m_page->load(QUrl(EditorPage::kPageUrl));
    // With no note yet, the fields are read-only and the toolbar is disabled.
    applyEditableState();
}

NoteEditViewController::~NoteEditViewController() {
    // Observers are removed first so no notification reaches an editor being torn down.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The page goes first, while the editor is whole: it answers its pending calls as it goes.
    m_destroying = true;
    // The view is deleted before the page it displays.
    delete m_webView;
    delete m_page;
}

bool NoteEditViewController::eventFilter(QObject* watched, QEvent* event) {
    // Only left-button releases on the view's render widget are handed to the page.
    if (event->type() == QEvent::MouseButtonRelease && watched == m_webView->focusProxy()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The last argument passes the same editable test that applyEditableState uses.
        if (mouse->button() == Qt::LeftButton)
            m_page->clickLink(mouse->position().toPoint(), mouse->modifiers(),
                              m_note && !m_isDelete && !m_isLock);
    }
    return NoteEditor::eventFilter(watched, event);
}

// --- opening ---

void NoteEditViewController::pageReady() {
    m_pageReady = true;
    // A note opened before the page was ready was not loaded into it; reloadNoteView skipped that
    // step, so it happens here.
    if (m_note)
        reloadNoteContent(false);
}

void NoteEditViewController::beginEditNoteAction(const Note& note) {
    openNote(note, true);
}

// saveShown is false from followNoteLink, which has already saved the page itself before calling.
void NoteEditViewController::openNote(const Note& note, bool saveShown) {
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    const QString uri = PendraStorage::uriRepresentation(note, *ctx);
    // Opening the shown note again does nothing, so its page is not reloaded over unsaved text.
    if (m_note && uri == m_noteUri)
        return;
    // The shown note's edits are never dropped: when the page cannot be read back, it stays.
    if (saveShown && m_note && !saveNoteAction()) {
        qWarning() << "the shown note could not be saved; it stays open";
        return;
    }
    // The note is fetched again by id, so the editor works from the stored version rather than the
    // caller's copy.
    auto fresh = ctx->fetchById<Note>(note.id());
    if (!fresh)
        return;
    // A null password marks the note as not unlocked; reloadNoteContent and savePageHtml test
    // isNull, not isEmpty.
    m_lastNotePwd = QString();
    m_note = fresh;
    m_noteUri = uri;
    // Recorded so a later save or an outside change can be told apart from the version the page
    // was loaded with.
    m_loadedChecksum = fresh->checksum();
    // A lock panel already up stays up; reloadNoteContent takes it down once a note needs no
    // password.
    if (!m_isLock && m_note->encrypted() == 1)
        showLockView();
    m_isDelete = m_note->isDelete() == 1;
    // The note's last open date is updated in the store on every open.
    PendraStorage::updateNoteLastOpenDate(*m_note, *ctx);
    beginFillEditorContent();
}

void NoteEditViewController::clearNote() {
    // The shown note is saved before it is dropped.
    if (m_note)
        saveNoteAction();
    m_note.reset();
    m_noteUri.clear();
    m_pageNoteUri.clear();
    m_titleField->clear();
    m_tagField->clear();
    hideLockView();
    // The page gets reload with an empty argument, and only once it has reported ready.
    if (m_pageReady)
        m_page->runJavaScript(call(u"reload"_s, QString()));
    applyEditableState();
}

void NoteEditViewController::beginFillEditorContent() {
    // Recomputed here because noteChanged also comes through this path with a fresh note.
    m_isDelete = m_note && m_note->isDelete() == 1;
    reloadNoteView();
    applyEditableState();
}

void NoteEditViewController::reloadNoteView() {
    if (!m_note)
        return;
    // Navigation history from the previous note is dropped.
    m_page->history()->clear();
    // The main window's list follows its own editor, not the note windows'.
    if (m_announcesSelection)
        NotificationCenter::defaultCenter().post(n::kNoteViewUpdateSelectItem,
                                                 {{n::kKeyObjectId, m_noteUri}});
    // Category 0 becomes no choice, so a save falls back to the default notebook passed in
    // EditorSave::Input.
    m_selectCategory =
        m_note->category() != 0 ? std::optional<qint64>(m_note->category()) : std::nullopt;
    m_toolBar->resetFontSize();
    m_tagField->setText(m_note->tag());
    m_titleField->setText(m_note->title());
    // setText does not emit textEdited, so the new title is announced here.
    emit titleChanged(m_note->title());
    reloadCategoryMenu();
    // Before the page is ready, pageReady performs this load later.
    if (m_pageReady)
        reloadNoteContent(false);
}

void NoteEditViewController::reloadNoteContent(bool isRetry) {
    if (!m_note)
        return;
    // An empty password is never stored, since enterNotePwdAction rejects blanks; so a null
    // password here means still locked.
    if (m_note->encrypted() == 1 && m_lastNotePwd.isNull())
        return; // the lock panel stays up; the page keeps what it had
    hideLockView();
    // Each load takes a new number: if loads 1 and 2 are sent quickly, the answer for 1 finds
    // m_loadGeneration at 2 and is dropped.
    const quint64 generation = ++m_loadGeneration;
    const QString uri = m_noteUri;
    // The URI and read-only state are captured now, so the answer applies what held when this load
    // was sent.
    const bool readOnly = m_isDelete;
    // Until this load answers, the page holds no note that a save could write to.
    m_pageNoteUri.clear();
    // Answers may come while the editor is being destroyed (the page answers pending calls as it
    // goes): every one checks that the editor is still there.
    QPointer<NoteEditViewController> self(this);
    m_page->runJavaScript(call(u"reload"_s, m_note->content()),
                          [self, generation, uri, readOnly, isRetry](const QVariant& answer) {
                              // The lambda holds only a QPointer and plain values, never a raw
                              // this.
                              if (!self || self->m_destroying)
                                  return;
                              NoteEditViewController* const me = self;
                              me->loadAnswered(answer, generation, uri, readOnly, isRetry);
                          });
}

void NoteEditViewController::loadAnswered(const QVariant& answer, quint64 generation,
                                          const QString& uri, bool readOnly, bool isRetry) {
    {
        if (generation != m_loadGeneration)
            return; // another load followed
        // Only the string "ok" counts as taken; any other answer, including none, counts as a
        // failure.
        const bool took = answer.toString() == "ok"_L1;
        // The first failure retries once; a second failure continues with took false, so the page
        // is made read-only or editable but no note URI is recorded.
        if (!took && !isRetry) {
            reloadNoteContent(true);
            return;
        }
        m_page->runJavaScript(readOnly ? u"KE.readonly('content1',true)"_s
                                       : u"KE.readonly('content1',false)"_s);
        m_page->runJavaScript(u"addCheckListEventHandler()"_s);
        // Only a successful load lets saves write to this note, and its HTML right after loading
        // becomes the baseline noteChanged compares typed text against.
        if (took) {
            m_pageNoteUri = uri;
            QPointer<NoteEditViewController> self(this);
            // The baseline is kept only if no newer load has started by the time the answer comes.
            m_page->runJavaScript(u"saveNote()"_s, [self, generation](const QVariant& html) {
                if (self && !self->m_destroying && generation == self->m_loadGeneration)
                    self->m_pageHtmlAtLoad = html.toString();
            });
        }
        emit contentLoaded(took);
    }
}

void NoteEditViewController::becomeAddAction() {
    // Puts the cursor in the title with its text selected, so a new note's title can be typed
    // over.
    m_titleField->setFocus();
    m_titleField->selectAll();
}

// --- saving ---

std::optional<QVariant> NoteEditViewController::evaluate(const QString& script, int msecs) {
    // Runs a script and waits for its answer in a nested event loop for at most msecs, returning
    // nothing on timeout.
    std::optional<QVariant> result;
    QEventLoop loop;
    // The guard turns null when the loop is destroyed at return, so an answer arriving later does
    // not write into the gone result.
    QPointer<QEventLoop> guard(&loop);
    m_page->runJavaScript(script, [&result, guard](const QVariant& value) {
        if (!guard)
            return; // the wait is over
        result = value;
        guard->quit();
    });
    // If the answer arrived before runJavaScript returned, no loop is started.
    if (!result) {
        // The timer is parented to the loop, so it dies with it when the answer comes first.
        QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
        // Keyboard and mouse input wait until the loop ends, but timers, notifications and other
        // slots can still run during the wait.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return result;
}

bool NoteEditViewController::saveNoteAction() {
    // With no note there is nothing to save, and a save already running counts as done, so nested
    // saves during evaluate's wait return at once.
    if (!m_note || m_saving)
        return true;
    // The flag is restored on every return path below.
    QScopedValueRollback<bool> saving(m_saving, true);
    // A page that holds another note's text, or none, is never written into this note.
    if (!pageHoldsShownNote())
        return true;
    const auto answer = evaluate(u"saveNote()"_s);
    // A timeout returns false, which makes openNote keep the current note open.
    if (!answer)
        return false;
    return savePageHtml(*answer);
}

bool NoteEditViewController::savePageHtml(const QVariant& answer) {
    // Returns true for every case with nothing to write and false only when writing failed;
    // callers treat false as "keep the note open".
    if (!m_note || !pageHoldsShownNote())
        return true;
    // An invalid or null answer means the page gave no content.
    if (!answer.isValid() || answer.isNull())
        return true; // not ready: nothing to write
    if (m_note->encrypted() == 1 && m_lastNotePwd.isNull())
        return true; // a locked page is never saved
    StoreContext* ctx = mainContext();
    if (!ctx)
        return false;

    EditorSave::Input in;
    in.pageHtml = answer.toString();
    in.titleText = m_titleField->text();
    in.tagText = m_tagField->text();
    in.notebook = m_selectCategory;
    // The default notebook from the settings is the fallback for a note with no notebook chosen.
    if (auto fallback = PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), *ctx))
        in.defaultNotebook = fallback->id();
    in.placeholderTitle = Strings::text(u"UNDEFINE_TITLE"_s);
    in.attachments = NoteValues::allAttachs(*m_note, *ctx);
    std::optional<NoteEdit> edit = EditorSave::changes(*m_note, in);
    // When EditorSave reports no change, the title field is set back to the stored title, undoing
    // any edit that did not count as one.
    if (!edit) {
        m_titleField->setText(m_note->title());
        return true;
    }
    // The edit carries the checksum of the version the page was loaded from.
    edit->baseChecksum = m_loadedChecksum;
    Note saved = *m_note;
    // If apply's own change notice reaches noteChanged while apply runs, this flag makes
    // noteChanged skip it.
    m_isChangeBySelf = true;
    const NoteEdit::Result result = edit->apply(saved, *ctx);
    m_isChangeBySelf = false;
    switch (result) {
    case NoteEdit::Result::Saved:
        // The saved note becomes the new base: its checksum, and its content as the baseline for
        // later comparisons in noteChanged.
        m_note = saved;
        m_loadedChecksum = saved.checksum();
        if (edit->content)
            m_pageHtmlAtLoad = *edit->content;
        m_titleField->setText(saved.title());
        emit titleChanged(saved.title());
        NotificationCenter::defaultCenter().post(n::kNoteEditSave, {{n::kKeyObjectId, m_noteUri}});
        return true;
    case NoteEdit::Result::ChangedMeanwhile:
        // Another version arrived since the page was loaded: the typed text becomes a note of its
        // own and the page shows the stored version.
        keepAsConflictCopy(in.pageHtml);
        // The page is then reloaded with the stored version, so the typed text lives on only in
        // the copy.
        if (auto fresh = ctx->fetchById<Note>(m_note->id())) {
            m_note = fresh;
            m_loadedChecksum = fresh->checksum();
            reloadNoteView();
        }
        return true;
    // A note too large for the store is reported and kept open, since false stops openNote from
    // switching notes.
    case NoteEdit::Result::TooLarge:
        QMessageBox::warning(window(), Strings::text(u"EDITOR_SAVE_FAILED_TITLE"_s),
                             Strings::text(u"EDITOR_NOTE_TOO_LARGE"_s));
        return false;
    case NoteEdit::Result::StoreFailed:
        return false;
    }
    // Reached only if the result is none of the cases above.
    return false;
}

void NoteEditViewController::keepAsConflictCopy(const QString& html) {
    StoreContext* ctx = mainContext();
    if (!ctx || !m_note)
        return;
    // The copy goes into the note's own notebook, else the default one; with neither, nothing is
    // kept.
    auto category = ctx->fetchById<PDCategory>(m_note->category());
    if (!category)
        category = PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), *ctx);
    if (!category)
        return;
    // The copy keeps the tag, and its title is the conflict format filled with the note's title.
    PendraStorage::addNote(*category, html, m_note->tag(),
                           PendraHttpApiV2::kConflictTitleFormat.arg(m_note->title()), *ctx);
}

// --- outside changes ---

void NoteEditViewController::noteChanged(const Notification& notice) {
    if (!notice.userInfo || !m_note)
        return;
    // Only notices about the shown note, matched by URI, are handled.
    if (notice.userInfo->value(n::kKeyNote).toString() != m_noteUri)
        return;
    // A notice caused by this editor's own save is skipped once, and the flag is cleared.
    if (m_isChangeBySelf) {
        m_isChangeBySelf = false;
        return;
    }
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    auto fresh = ctx->fetchById<Note>(m_note->id());
    // A version that is encrypted is not loaded into the page from here.
    if (!fresh || fresh->encrypted() == 1)
        return;
    // Compares only what the editor shows; a notice that changed none of it leaves the page alone.
    if (fresh->checksum() == m_loadedChecksum && fresh->title() == m_note->title() &&
        fresh->tag() == m_note->tag() && fresh->category() == m_note->category() &&
        fresh->isDelete() == m_note->isDelete())
        return; // nothing the editor shows has changed
    // Text typed since the page was loaded is kept before the page shows the new version.
    if (pageHoldsShownNote() && fresh->checksum() != m_loadedChecksum) {
        const auto typed = evaluate(u"saveNote()"_s);
        // Typed text counts only if the page's HTML, trimmed, differs from the baseline taken at
        // load; a timeout or an invalid answer keeps nothing.
        if (typed && typed->isValid() && typed->toString().trimmed() != m_pageHtmlAtLoad.trimmed())
            keepAsConflictCopy(typed->toString());
    }
    m_note = fresh;
    m_loadedChecksum = fresh->checksum();
    beginFillEditorContent();
}

// --- trash and lock ---

void NoteEditViewController::applyEditableState() {
    // Editable means a note is shown that is neither in the trash nor locked.
    const bool editable = m_note && !m_isDelete && !m_isLock;
    m_titleField->setReadOnly(!editable);
    m_tagField->setReadOnly(!editable);
    m_toolBar->setReadOnly(!editable);
    // The toolbar stays enabled for any shown note, even read-only, so actions such as printing
    // and info stay reachable.
    m_toolBar->setEnabled(m_note.has_value());
    m_trashBar->setVisible(m_note && m_isDelete);
    // A trashed note shows the trash bar in place of the toolbar and tag box.
    m_boxes->setVisible(!(m_note && m_isDelete));
}

void NoteEditViewController::focusChanged(QWidget* now) {
    // Every editor receives the application's focus changes; those outside this one are ignored.
    if (!now || !isAncestorOf(now))
        return;
    // Focus on any other widget of the editor, such as the search bar, leaves the box as it is.
    if (now == m_titleField || now == m_tagField)
        showTagBox(true);
    else if (now == m_webView || m_webView->isAncestorOf(now))
        showTagBox(false);
}

void NoteEditViewController::showTagBox(bool show) {
    // The cast gives both sides of the conditional the same pointer type.
    m_boxes->setCurrentWidget(show ? m_tagBox : static_cast<QWidget*>(m_toolBar));
}

bool NoteEditViewController::isTagBoxShown() const {
    return m_boxes->currentWidget() == m_tagBox;
}

void NoteEditViewController::reloadCategoryMenu() {
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    // "CATEGORY_LIST_ORDER": true or absent orders by name, false by count.
    const QVariant byName = Preferences::standard().objectForKey(settings::kCategoryListOrder);
    // E.g. true or no stored value gives "name", a stored false gives "count".
    const QString order = (!byName.isValid() || byName.toBool()) ? u"name"_s : u"count"_s;
    // Notebooks come in two lists, access levels 0 and 1, with the shown note's notebook as the
    // current one, or 0 without a note.
    m_toolBar->setNotebooks(PendraStorage::getCategoryListByAccesslevel(0, order, *ctx),
                            PendraStorage::getCategoryListByAccesslevel(1, order, *ctx),
                            m_note ? m_note->category() : 0);
}

void NoteEditViewController::showLockView() {
    // Set before applyEditableState, so the fields turn read-only while the panel is up.
    m_isLock = true;
    m_webView->hide();
    m_lockPanel->setHint(m_note ? m_note->passwordhint() : QString());
    m_lockPanel->clearPassword();
    m_lockPanel->show();
    m_lockPanel->focusPassword();
    // The page is also made read-only, so keys reaching it cannot change the hidden text.
    if (m_pageReady)
        m_page->runJavaScript(u"KE.readonly('content1',true)"_s);
    applyEditableState();
    emit lockChanged(true);
}

void NoteEditViewController::hideLockView() {
    // Returning early keeps lockChanged(false) from being emitted when the panel was not up.
    if (!m_isLock)
        return;
    m_isLock = false;
    m_lockPanel->hide();
    m_webView->show();
    applyEditableState();
    emit lockChanged(false);
}

void NoteEditViewController::enterNotePwdAction(const QString& password) {
    // Only one service check runs at a time; further submits are ignored until it answers.
    if (!m_note || m_unlocking)
        return;
    // A blank password fails at once, without asking the service.
    if (EditorSave::isBlank(password)) {
        emit unlockFailed();
        return;
    }
    // The typed password goes to the service on a copy; the note takes it only once the service
    // has returned the note for it.
    Note probe = *m_note;
    // The password is set only on a copy, so the shown note gains it only after the service
    // accepts it.
    probe.setPassword(password);
    const QString uri = m_noteUri;
    // The token is read here on the GUI thread, before the work moves to a pool thread.
    const QString token = iLeaf::currentToken();
    QPointer<NoteEditViewController> self(this);
    m_unlocking = true;
    emit unlockBusy(true);
    // The pool thread only makes the request; the QPointer is copied there but dereferenced only
    // back on the main thread.
    QThreadPool::globalInstance()->start([self, probe, token, uri, password] {
        const std::optional<QJsonObject> answer =
            PendraHttpApiV2(token).getTempRemoteNoteByRid(probe);
        // Posted to the application object with a queued connection, so the answer is handled in
        // the main thread's event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, answer, uri, password] {
                if (!self)
                    return;
                // Busy is cleared even when another note is shown by now, so the panel never stays
                // disabled.
                self->m_unlocking = false;
                emit self->unlockBusy(false);
                if (self->m_noteUri != uri || !self->m_note)
                    return; // another note is shown now
                // The service must return this very note: no answer, or an id other than the
                // note's rid, counts as a wrong password.
                if (!answer ||
                    stringValue(answer->value(u"id"_s).toVariant()) != self->m_note->rid()) {
                    emit self->unlockFailed();
                    return;
                }
                // The content returned for this password fills the note, and the page is then
                // refilled from it.
                self->m_lastNotePwd = password;
                self->m_note->setPassword(password);
                self->m_note->setContent(answer->value(u"content"_s).toString());
                self->m_note->setVersion(stringValue(answer->value(u"version"_s).toVariant()));
                self->hideLockView();
                self->beginFillEditorContent();
            },
            Qt::QueuedConnection);
    });
}

void NoteEditViewController::deleteRealNoteAction() {
    // Only a note that is in the trash can be deleted for ever.
    if (!m_note || m_note->isDelete() != 1)
        return;
    QMessageBox ask(QMessageBox::Warning, Strings::text(u"ALERT_DELTER_NOTE_TRASH"_s),
                    Strings::text(u"ALERT_DELTER_NOTE_TRASH"_s), QMessageBox::NoButton, window());
    ask.setInformativeText(Strings::text(u"ALERT_UNDONE_TIP"_s));
    QPushButton* remove = ask.addButton(Strings::text(u"DELETE"_s), QMessageBox::DestructiveRole);
    ask.setDefaultButton(ask.addButton(Strings::text(u"CANCEL"_s), QMessageBox::RejectRole));
    // Window-modal, so only this window is blocked while the question is open.
    ask.setWindowModality(Qt::WindowModal);
    ask.exec();
    // Cancel, Escape or closing the box all leave clickedButton other than remove.
    if (ask.clickedButton() != remove)
        return;
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    QList<Note> list{*m_note};
    PendraStorage::deleteNoteFromTrash(list, *ctx);
    // The note is forgotten without saving, since it no longer exists in the store.
    m_note.reset();
    m_noteUri.clear();
    m_pageNoteUri.clear();
    emit noteDeletedForEver();
    NotificationCenter::defaultCenter().post(n::kNoteViewDeleteOrChangeEditItem);
}

void NoteEditViewController::restoreNoteAction() {
    if (!m_note || m_note->isDelete() != 1)
        return;
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    QList<Note> list{*m_note};
    // Restored notes go to the notebook chosen as default in the settings.
    PendraStorage::restoreNoteFromTrash(list, settings::chosenDefaultNotebook(), *ctx);
    NotificationCenter::defaultCenter().post(n::kNoteViewDeleteOrChangeEditItem);
}

// --- formatting and links ---

void NoteEditViewController::runEditorScript(const QString& script) {
    // Every editing script passes this gate: nothing runs before the page is ready, while the note
    // is locked or while it is in the trash.
    if (!m_pageReady || m_isLock || m_isDelete)
        return;
    m_page->runJavaScript(script);
    // The status is read back after each command so the toolbar follows the page.
    refreshEditorStatus();
}

void NoteEditViewController::insertHtml(const QString& html) {
    runEditorScript(u"KE.insertHtml('content1',"_s + scriptStringLiteral(html) + u')');
}

void NoteEditViewController::createLink(const QString& address) {
    // A blank address removes the link instead of creating one.
    if (EditorSave::isBlank(address)) {
        unlink();
        return;
    }
    runEditorScript(u"KE.g['content1'].iframeDoc.execCommand('CreateLink',false,"_s +
                    scriptStringLiteral(address) + u')');
}

void NoteEditViewController::unlink() {
    runEditorScript(u"KE.g['content1'].iframeDoc.execCommand('Unlink',false,null)"_s);
}

void NoteEditViewController::insertNoteLinks(const QList<Note>& notes) {
    for (const Note& note : notes) {
        // The link is built from the rid, so a note without one gets no link.
        if (note.rid().isEmpty())
            continue;
        const QString href = u"pendra:///view/note/"_s +
                             QString::fromLatin1(QUrl::toPercentEncoding(note.rid())) + u'/';
        // Both the address and the title are HTML-escaped before going into the markup.
        insertHtml(u"<span style=\"font-family:Arial;line-height:normal;font-size:medium;\">"
                   u"<a href=\""_s +
                   href.toHtmlEscaped() + u"\" style=\"color:#69aa35;\">"_s +
                   note.title().toHtmlEscaped() + u"</a></span>"_s);
    }
}

void NoteEditViewController::applyStyle(const QString& property, const QString& value) {
    // An empty value, e.g. from a cleared box, changes nothing.
    if (value.isEmpty())
        return;
    runEditorScript(u"KE.applyStyle('content1',"_s + scriptStringLiteral(property) + u',' +
                    scriptStringLiteral(value) + u')');
}

void NoteEditViewController::performAction(EditorAction action) {
    // Each simple command is execCommand on the editor's inner document with true as its value.
    auto command = [this](const char* name) {
        runEditorScript(u"KE.g['content1'].iframeDoc.execCommand('"_s + QLatin1String(name) +
                        u"',false,true)"_s);
    };
    switch (action) {
    case EditorAction::Bold:
        return command("bold");
    case EditorAction::Italic:
        return command("italic");
    case EditorAction::Underline:
        return command("underline");
    case EditorAction::AlignLeft:
        return command("justifyLeft");
    case EditorAction::AlignCenter:
        return command("justifyCenter");
    case EditorAction::AlignRight:
        return command("justifyRight");
    case EditorAction::AlignJustify:
        return command("justifyFull");
    case EditorAction::BulletedList:
        return command("insertunorderedlist");
    case EditorAction::NumberedList:
        return command("insertorderedlist");
    case EditorAction::Outdent:
        return command("outdent");
    case EditorAction::Indent:
        return command("indent");
    case EditorAction::CheckListItem:
        insertHtml(u"<input type=\"checkbox\"/><span class=\"listcontent\">"_s +
                   Strings::text(u"TODO_LIST_PREFIX"_s).toHtmlEscaped() + u"</span>"_s);
        // The same call loadAnswered makes after each load, made again for the newly inserted box.
        m_page->runJavaScript(u"addCheckListEventHandler()"_s);
        return;
    case EditorAction::Table:
        return runEditorScript(u"KE.plugin['advtable'].click('content1')"_s);
    case EditorAction::HorizontalRule:
        return insertHtml(u"<hr />"_s);
    case EditorAction::InsertTime: {
        // The stamp is the long date, a space and the short time, both in the default locale.
        const QLocale locale;
        const QDateTime now = QDateTime::currentDateTime();
        const QString stamp = locale.toString(now.date(), QLocale::LongFormat) + u' ' +
                              locale.toString(now.time(), QLocale::ShortFormat);
        return insertHtml(stamp.toHtmlEscaped());
    }
    case EditorAction::Undo:
        return m_page->triggerAction(QWebEnginePage::Undo);
    case EditorAction::Redo:
        return m_page->triggerAction(QWebEnginePage::Redo);
    case EditorAction::Print:
        return printAction();
    case EditorAction::ShowInfo:
        return showNoteInfoPopoverAction();
    case EditorAction::ShowAttachments:
        return; // the attachment list is not part of the editor yet
    }
}

void NoteEditViewController::editLinkAction(const QUrl& current) {
    if (!m_note || m_isDelete || m_isLock)
        return;
    // A file address is never offered for editing; a new link starts as "http://".
    const QString initial = current.isValid() && !current.isEmpty() && !current.isLocalFile()
                                ? current.toString()
                                : u"http://"_s;
    // Cancel gives no value and nothing happens; OK with a blank address reaches createLink, which
    // unlinks.
    if (const auto address = LinkEditDialog::ask(window(), initial))
        createLink(*address);
}

void NoteEditViewController::showContextMenu(const QPoint& at) {
    QMenu menu(this);
    const QWebEngineContextMenuRequest* request = m_webView->lastContextMenuRequest();
    const QUrl link = request ? request->linkUrl() : QUrl();
    const bool editable = m_note && !m_isDelete && !m_isLock;
    // Link items appear only when the note is editable and the click was not on media such as an
    // image.
    if (editable &&
        (!request || request->mediaType() == QWebEngineContextMenuRequest::MediaTypeNone)) {
        QMenu* links = menu.addMenu(Strings::text(u"EDITOR_MENU_LINK"_s));
        QAction* edit = links->addAction(
            Strings::text(link.isEmpty() ? u"EDITOR_MENU_LINK_ADD"_s : u"EDITOR_MENU_LINK_EDIT"_s),
            this, [this, link] { editLinkAction(link); });
        // The shortcut is shown as a hint; the key itself is served by the action made with
        // addKey.
        edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        if (!link.isEmpty()) {
            QAction* remove = links->addAction(Strings::text(u"EDITOR_MENU_LINK_REMOVE"_s), this,
                                               &NoteEditViewController::unlink);
            remove->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
        }
        menu.addSeparator();
    }
    for (QWebEnginePage::WebAction action :
         {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy,
          QWebEnginePage::Paste, QWebEnginePage::PasteAndMatchStyle, QWebEnginePage::SelectAll}) {
        QAction* item = m_page->action(action);
        // Only the page's standard actions that are currently enabled are listed.
        if (item->isEnabled())
            menu.addAction(item);
    }
    // The request point is in view coordinates and is mapped to the screen for the menu.
    menu.exec(m_webView->mapToGlobal(at));
}

void NoteEditViewController::toggleSearchBarViewAction() {
    if (m_searchBar->isVisible()) {
        hideSearchBar();
        return;
    }
    m_searchBar->show();
    // The selected text, converted to plain text and trimmed, prefills the bar; with no answer it
    // opens empty.
    const auto selected = evaluate(u"KE.selectedHtml('content1')"_s);
    const QString text =
        selected ? HtmlText::stringByConvertingHTMLToPlainText(selected->toString()).trimmed()
                 : QString();
    m_searchBar->showWithText(text);
}

void NoteEditViewController::hideSearchBar() {
    m_searchBar->hide();
    // An empty search string clears the page's find highlighting.
    m_page->findText(QString());
    m_webView->setFocus();
}

void NoteEditViewController::findNextItem() {
    // Find next and previous work only while the search bar is open.
    if (m_searchBar->isVisible())
        m_searchBar->findNext();
}

void NoteEditViewController::findPrevItem() {
    if (m_searchBar->isVisible())
        m_searchBar->findPrevious();
}

void NoteEditViewController::printAction() {
    if (!m_note || m_isLock)
        return;
    // Made on the heap because printing continues after this method returns.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setDocName(m_note->title());
    QPrintDialog dialog(printer, window());
    if (dialog.exec() != QDialog::Accepted) {
        delete printer;
        return;
    }
    // The printer lives until the page has been printed into it.
    auto* holder = new QObject(this);
    // The holder is parented to the editor and deleted after the first finish, so the printer is
    // freed once, and the connection goes with an editor destroyed first.
    connect(m_webView, &QWebEngineView::printFinished, holder, [printer, holder](bool) {
        delete printer;
        holder->deleteLater();
    });
    m_webView->print(printer);
}

void NoteEditViewController::showNoteInfoPopoverAction() {
    if (!m_note || m_isLock)
        return;
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    const auto category = ctx->fetchById<PDCategory>(m_note->category());
    auto* popover = new NoteInfoPopover(window());
    // The popover deletes itself when closed.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setInfo(NoteInfoPopover::infoFor(*m_note, category ? category->name() : QString(),
                                              int(NoteValues::existAttachCount(*m_note, *ctx))));
    // Falls back to the title field when the toolbar has no info button.
    QWidget* anchor = m_toolBar->button(EditorAction::ShowInfo);
    popover->showBelow(anchor ? anchor : m_titleField);
}

void NoteEditViewController::refreshEditorStatus() {
    if (!m_pageReady)
        return;
    QPointer<NoteEditViewController> self(this);
    m_page->runJavaScript(u"status()"_s, [self](const QVariant& status) {
        // Only a valid, non-null status reaches the toolbar through statusChanged.
        if (self && !self->m_destroying && status.isValid() && !status.isNull())
            emit self->statusChanged(status.toString());
    });
}

void NoteEditViewController::followNoteLink(const QString& rid) {
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    // Only a note of the current account opens.
    const auto note = PendraStorage::getNoteByEntityID(rid, *ctx);
    if (!note)
        return;
    // The page is read without waiting: this runs while the page's own navigation is being
    // settled, when the page cannot answer a call that waits.
    const QString shown = m_noteUri;
    QPointer<NoteEditViewController> self(this);
    m_page->runJavaScript(u"saveNote()"_s, [self, note, shown](const QVariant& html) {
        if (!self || self->m_destroying)
            return;
        // Handled from the event loop: nothing is done from inside the page's answer.
        QTimer::singleShot(0, self, [self, note, shown, html] {
            if (!self || self->m_noteUri != shown)
                return; // another note was opened meanwhile
            // A failed save keeps the shown note and does not follow the link.
            if (!self->savePageHtml(html)) {
                qWarning() << "the shown note could not be saved; it stays open";
                return;
            }
            // saveShown is false because the page was saved just above.
            self->openNote(*note, false);
        });
    });
}

} // namespace pendra
