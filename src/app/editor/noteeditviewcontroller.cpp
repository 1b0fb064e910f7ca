#include "noteeditviewcontroller.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/settingskeys.h"
#include "common/strings.h"
#include "editorbridge.h"
#include "editorpage.h"
#include "session/editorsave.h"
#include "session/ileaf.h"
#include "store/notevalues.h"
#include "store/pendrastorage.h"
#include "sync/pendrahttpapiv2.h"
#include "text/stringutil.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

// The editor page lives in this library's resources, which a static library must register.
static void initEditorResources() {
    Q_INIT_RESOURCE(editor);
}

namespace pendra {

namespace n = notifications;

namespace {

StoreContext* mainContext() {
    return PendraStorage::managedObjectContextByThread();
}

QString call(const QString& function, const QString& argument) {
    return function + u'(' + scriptStringLiteral(argument) + u')';
}

} // namespace

QWebEngineProfile* NoteEditViewController::profile() {
    // One private profile for every editor: nothing of a note's page is kept on disk, and the
    // pages never share storage with the sign-in page.
    static QPointer<QWebEngineProfile> shared;
    if (!shared) {
        initEditorResources();
        shared = new QWebEngineProfile(QCoreApplication::instance());
        shared->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        shared->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    return shared;
}

NoteEditViewController::NoteEditViewController(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"NoteEditViewController"_s);
    m_titleField = new QLineEdit(this);
    m_titleField->setObjectName(u"titleField"_s);
    m_titleField->setMaxLength(kTitleMaxLength);
    m_titleField->setFrame(false);
    QFont titleFont = m_titleField->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    m_titleField->setFont(titleFont);
    m_titleField->setPlaceholderText(Strings::text(u"UNDEFINE_TITLE"_s));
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
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    m_bridge = new EditorBridge([this] { pageReady(); },
                                [this](int index) { emit attachmentOpenRequested(index); }, this);
    auto* channel = new QWebChannel(m_page);
    channel->registerObject(u"NoteEditer"_s, m_bridge);
    m_page->setWebChannel(channel);
    // Followed once the navigation has been refused: opening a note saves the shown one, which
    // needs an answer from the page.
    connect(m_page, &EditorPage::noteLinkClicked, this, &NoteEditViewController::followNoteLink,
            Qt::QueuedConnection);
    connect(m_page, &EditorPage::externalLinkClicked, this,
            [](const QUrl& url) { QDesktopServices::openUrl(url); });
    connect(m_page, &QWebEnginePage::selectionChanged, this,
            &NoteEditViewController::refreshEditorStatus);

    m_webView = new QWebEngineView(this);
    m_webView->setObjectName(u"editorWebView"_s);
    m_webView->setPage(m_page);
    m_webView->setContextMenuPolicy(Qt::DefaultContextMenu);

    m_lockPanel = new QWidget(this);
    m_lockPanel->setObjectName(u"lockPanel"_s);

    auto* body = new QWidget(this);
    m_bodyStack = new QStackedLayout(body);
    m_bodyStack->setStackingMode(QStackedLayout::StackAll);
    m_bodyStack->addWidget(m_webView);
    m_bodyStack->addWidget(m_lockPanel);
    m_bodyStack->setCurrentWidget(m_webView);
    m_lockPanel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 0);
    layout->setSpacing(4);
    layout->addWidget(m_titleField);
    layout->addWidget(m_tagField);
    layout->addWidget(body, 1);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, n::kNoteSaveNote, [this](const Notification&) { saveNoteAction(); });
    // Announced while the account being left is still current: the shown note is saved for it.
    center.addObserver(this, n::kUserChangeEvent,
                       [this](const Notification&) { saveNoteAction(); });
    center.addObserver(this, n::kNoteChangeFinish,
                       [this](const Notification& note) { noteChanged(note); });

    m_page->load(QUrl(EditorPage::kPageUrl));
    applyEditableState();
}

NoteEditViewController::~NoteEditViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

// --- opening ---

void NoteEditViewController::pageReady() {
    m_pageReady = true;
    if (m_note)
        reloadNoteContent(false);
}

void NoteEditViewController::beginEditNoteAction(const Note& note) {
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    const QString uri = PendraStorage::uriRepresentation(note, *ctx);
    if (m_note && uri == m_noteUri)
        return;
    // The shown note's edits are never dropped: when the page cannot be read back, it stays.
    if (m_note && !saveNoteAction()) {
        qWarning() << "the shown note could not be saved; it stays open";
        return;
    }
    auto fresh = ctx->fetchById<Note>(note.id());
    if (!fresh)
        return;
    m_lastNotePwd = QString();
    m_note = fresh;
    m_noteUri = uri;
    m_loadedChecksum = fresh->checksum();
    if (!m_isLock && m_note->encrypted() == 1)
        showLockView();
    m_isDelete = m_note->isDelete() == 1;
    PendraStorage::updateNoteLastOpenDate(*m_note, *ctx);
    beginFillEditorContent();
}

void NoteEditViewController::clearNote() {
    if (m_note)
        saveNoteAction();
    m_note.reset();
    m_noteUri.clear();
    m_pageNoteUri.clear();
    m_titleField->clear();
    m_tagField->clear();
    hideLockView();
    if (m_pageReady)
        m_page->runJavaScript(call(u"reload"_s, QString()));
    applyEditableState();
}

void NoteEditViewController::beginFillEditorContent() {
    m_isDelete = m_note && m_note->isDelete() == 1;
    reloadNoteView();
    applyEditableState();
}

void NoteEditViewController::reloadNoteView() {
    if (!m_note)
        return;
    m_page->history()->clear();
    NotificationCenter::defaultCenter().post(n::kNoteViewUpdateSelectItem,
                                             {{n::kKeyObjectId, m_noteUri}});
    m_selectCategory =
        m_note->category() != 0 ? std::optional<qint64>(m_note->category()) : std::nullopt;
    m_tagField->setText(m_note->tag());
    m_titleField->setText(m_note->title());
    emit titleChanged(m_note->title());
    if (m_pageReady)
        reloadNoteContent(false);
}

void NoteEditViewController::reloadNoteContent(bool isRetry) {
    if (!m_note)
        return;
    if (m_note->encrypted() == 1 && m_lastNotePwd.isNull())
        return; // the lock panel stays up; the page keeps what it had
    hideLockView();
    const quint64 generation = ++m_loadGeneration;
    const QString uri = m_noteUri;
    const bool readOnly = m_isDelete;
    // Until this load answers, the page holds no note that a save could write to.
    m_pageNoteUri.clear();
    m_page->runJavaScript(call(u"reload"_s, m_note->content()), [this, generation, uri, readOnly,
                                                                 isRetry](const QVariant& answer) {
        if (generation != m_loadGeneration)
            return; // another load followed
        const bool took = answer.toString() == "ok"_L1;
        if (!took && !isRetry) {
            reloadNoteContent(true);
            return;
        }
        m_page->runJavaScript(readOnly ? u"KE.readonly('content1',true)"_s
                                       : u"KE.readonly('content1',false)"_s);
        m_page->runJavaScript(u"addCheckListEventHandler()"_s);
        if (took) {
            m_pageNoteUri = uri;
            m_page->runJavaScript(u"saveNote()"_s, [this, generation](const QVariant& html) {
                if (generation == m_loadGeneration)
                    m_pageHtmlAtLoad = html.toString();
            });
        }
        emit contentLoaded(took);
    });
}

void NoteEditViewController::becomeAddAction() {
    m_titleField->setFocus();
    m_titleField->selectAll();
}

// --- saving ---

std::optional<QVariant> NoteEditViewController::evaluate(const QString& script, int msecs) {
    std::optional<QVariant> result;
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    m_page->runJavaScript(script, [&result, guard](const QVariant& value) {
        if (!guard)
            return; // the wait is over
        result = value;
        guard->quit();
    });
    if (!result) {
        QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return result;
}

bool NoteEditViewController::saveNoteAction() {
    if (!m_note || m_saving)
        return true;
    QScopedValueRollback<bool> saving(m_saving, true);
    // A page that holds another note's text, or none, is never written into this note.
    if (!pageHoldsShownNote())
        return true;
    const auto answer = evaluate(u"saveNote()"_s);
    if (!answer)
        return false;
    if (!answer->isValid() || answer->isNull())
        return true; // not ready: nothing to write
    if (m_note->encrypted() == 1 && m_lastNotePwd.isNull())
        return true; // a locked page is never saved
    StoreContext* ctx = mainContext();
    if (!ctx)
        return false;

    EditorSave::Input in;
    in.pageHtml = answer->toString();
    in.titleText = m_titleField->text();
    in.tagText = m_tagField->text();
    in.notebook = m_selectCategory;
    if (auto fallback = PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), *ctx))
        in.defaultNotebook = fallback->id();
    in.placeholderTitle = Strings::text(u"UNDEFINE_TITLE"_s);
    in.attachments = NoteValues::allAttachs(*m_note, *ctx);
    std::optional<NoteEdit> edit = EditorSave::changes(*m_note, in);
    if (!edit) {
        m_titleField->setText(m_note->title());
        return true;
    }
    edit->baseChecksum = m_loadedChecksum;
    Note saved = *m_note;
    m_isChangeBySelf = true;
    const NoteEdit::Result result = edit->apply(saved, *ctx);
    m_isChangeBySelf = false;
    switch (result) {
    case NoteEdit::Result::Saved:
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
        if (auto fresh = ctx->fetchById<Note>(m_note->id())) {
            m_note = fresh;
            m_loadedChecksum = fresh->checksum();
            reloadNoteView();
        }
        return true;
    case NoteEdit::Result::TooLarge:
        QMessageBox::warning(window(), Strings::text(u"EDITOR_SAVE_FAILED_TITLE"_s),
                             Strings::text(u"EDITOR_NOTE_TOO_LARGE"_s));
        return false;
    case NoteEdit::Result::StoreFailed:
        return false;
    }
    return false;
}

void NoteEditViewController::keepAsConflictCopy(const QString& html) {
    StoreContext* ctx = mainContext();
    if (!ctx || !m_note)
        return;
    auto category = ctx->fetchById<PDCategory>(m_note->category());
    if (!category)
        category = PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), *ctx);
    if (!category)
        return;
    PendraStorage::addNote(*category, html, m_note->tag(),
                           PendraHttpApiV2::kConflictTitleFormat.arg(m_note->title()), *ctx);
}

// --- outside changes ---

void NoteEditViewController::noteChanged(const Notification& notice) {
    if (!notice.userInfo || !m_note)
        return;
    if (notice.userInfo->value(n::kKeyNote).toString() != m_noteUri)
        return;
    if (m_isChangeBySelf) {
        m_isChangeBySelf = false;
        return;
    }
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    auto fresh = ctx->fetchById<Note>(m_note->id());
    if (!fresh || fresh->encrypted() == 1)
        return;
    if (fresh->checksum() == m_loadedChecksum && fresh->title() == m_note->title() &&
        fresh->tag() == m_note->tag() && fresh->category() == m_note->category() &&
        fresh->isDelete() == m_note->isDelete())
        return; // nothing the editor shows has changed
    // Text typed since the page was loaded is kept before the page shows the new version.
    if (pageHoldsShownNote() && fresh->checksum() != m_loadedChecksum) {
        const auto typed = evaluate(u"saveNote()"_s);
        if (typed && typed->isValid() && typed->toString().trimmed() != m_pageHtmlAtLoad.trimmed())
            keepAsConflictCopy(typed->toString());
    }
    m_note = fresh;
    m_loadedChecksum = fresh->checksum();
    beginFillEditorContent();
}

// --- trash and lock ---

void NoteEditViewController::applyEditableState() {
    const bool editable = m_note && !m_isDelete && !m_isLock;
    m_titleField->setReadOnly(!editable);
    m_tagField->setReadOnly(!editable);
}

void NoteEditViewController::showLockView() {
    m_isLock = true;
    m_webView->hide();
    m_lockPanel->show();
    if (m_pageReady)
        m_page->runJavaScript(u"KE.readonly('content1',true)"_s);
    applyEditableState();
    emit lockChanged(true);
}

void NoteEditViewController::hideLockView() {
    if (!m_isLock)
        return;
    m_isLock = false;
    m_lockPanel->hide();
    m_webView->show();
    applyEditableState();
    emit lockChanged(false);
}

void NoteEditViewController::enterNotePwdAction(const QString& password) {
    if (!m_note || m_unlocking)
        return;
    if (EditorSave::isBlank(password)) {
        emit unlockFailed();
        return;
    }
    // The typed password goes to the service on a copy; the note takes it only once the service
    // has returned the note for it.
    Note probe = *m_note;
    probe.setPassword(password);
    const QString uri = m_noteUri;
    const QString token = iLeaf::currentToken();
    QPointer<NoteEditViewController> self(this);
    m_unlocking = true;
    emit unlockBusy(true);
    QThreadPool::globalInstance()->start([self, probe, token, uri, password] {
        const std::optional<QJsonObject> answer =
            PendraHttpApiV2(token).getTempRemoteNoteByRid(probe);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, answer, uri, password] {
                if (!self)
                    return;
                self->m_unlocking = false;
                emit self->unlockBusy(false);
                if (self->m_noteUri != uri || !self->m_note)
                    return; // another note is shown now
                if (!answer ||
                    stringValue(answer->value(u"id"_s).toVariant()) != self->m_note->rid()) {
                    emit self->unlockFailed();
                    return;
                }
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
    if (!m_note || m_note->isDelete() != 1)
        return;
    const auto choice = QMessageBox::question(
        window(), Strings::text(u"ALERT_DELTER_NOTE_TRASH"_s),
        Strings::text(u"ALERT_DELTER_NOTE_TRASH"_s) + u"\n\n"_s +
            Strings::text(u"ALERT_UNDONE_TIP"_s),
        QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::Cancel), QMessageBox::Cancel);
    if (choice != QMessageBox::Yes)
        return;
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    QList<Note> list{*m_note};
    PendraStorage::deleteNoteFromTrash(list, *ctx);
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
    PendraStorage::restoreNoteFromTrash(list, settings::chosenDefaultNotebook(), *ctx);
    NotificationCenter::defaultCenter().post(n::kNoteViewDeleteOrChangeEditItem);
}

// --- formatting and links ---

void NoteEditViewController::runEditorScript(const QString& script) {
    if (!m_pageReady || m_isLock || m_isDelete)
        return;
    m_page->runJavaScript(script);
    refreshEditorStatus();
}

void NoteEditViewController::insertHtml(const QString& html) {
    runEditorScript(u"KE.insertHtml('content1',"_s + scriptStringLiteral(html) + u')');
}

void NoteEditViewController::createLink(const QString& address) {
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
        if (note.rid().isEmpty())
            continue;
        const QString href = u"pendra:///view/note/"_s +
                             QString::fromLatin1(QUrl::toPercentEncoding(note.rid())) + u'/';
        insertHtml(u"<span style=\"font-family:Arial;line-height:normal;font-size:medium;\">"
                   u"<a href=\""_s +
                   href.toHtmlEscaped() + u"\" style=\"color:#69aa35;\">"_s +
                   note.title().toHtmlEscaped() + u"</a></span>"_s);
    }
}

QString NoteEditViewController::colorScriptValue(const QColor& color) {
    const QColor rgb = color.toRgb();
    return QString::asprintf("#%02X%02X%02X", int(rgb.redF() * 255), int(rgb.greenF() * 255),
                             int(rgb.blueF() * 255));
}

void NoteEditViewController::refreshEditorStatus() {
    if (!m_pageReady)
        return;
    m_page->runJavaScript(u"status()"_s, [this](const QVariant& status) {
        if (status.isValid() && !status.isNull())
            emit statusChanged(status.toString());
    });
}

void NoteEditViewController::followNoteLink(const QString& rid) {
    StoreContext* ctx = mainContext();
    if (!ctx)
        return;
    // Only a note of the current account opens.
    if (auto note = PendraStorage::getNoteByEntityID(rid, *ctx))
        beginEditNoteAction(*note);
}

} // namespace pendra
