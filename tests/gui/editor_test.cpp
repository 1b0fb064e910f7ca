// The note editor in the real program: the editor page in a web view, its load and save, outside
// changes, trashed and encrypted notes, hostile note HTML and note windows.
#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "common/strings.h"
#include "editor/editorpage.h"
#include "editor/editortoolbar.h"
#include "editor/lockpanel.h"
#include "editor/noteeditviewcontroller.h"
#include "editor/noteeditwindowcontroller.h"
#include "editor/trashbar.h"
#include "guitest.h"
#include "mainwindow/mainwindowcontroller.h"
#include "net/asihttprequest.h"
#include "servicetest.h"
#include "session/ileaf.h"
#include "session/noteedit.h"
#include "shell/appdelegate.h"
#include "store/pendrastorage.h"
#include "sync/pendrahttpapiv2.h"
#include "terminationsignals.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <csignal>

using namespace Qt::StringLiterals;
namespace n = pendra::notifications;

namespace pendra::test {
namespace {

// Fixture for the whole program's editor. A test calls launchWith first to make the account and
// its notebook, then addNote for each note it needs, then start, because start launches the
// program and waits for the editor to pick a note from what is already stored. The other helpers
// read the page's HTML, the stored record, and the service.
class Editor : public GuiTest {
protected:
    // An account with a notebook, stored as signed in; the program started with it.
    void launchWith(const QString& login) {
        // The account's uid and token are kept in the fields below; createProtectedNote later uses
        // the token to call the service directly.
        const auto [uid, token] = s_service->addAccount(login, u"pw"_s, login);
        m_uid = uid;
        m_token = token;
        // Current already, so the notes made before the start belong to the account.
        iLeaf::shareInstance().setCurrentUser(storeSignedIn(login, uid, token));
        setSyncMode(0);
        // Every note of a test goes into this one category. The dereference takes addCategory's
        // answer as present.
        m_book = *PendraStorage::addCategory(u"Inbox"_s, 0, QString(), nullptr, ctx());
    }
    // Stores the note in the fixture's category and returns the stored record. Tests compare its
    // id with the editor's selected note and read it back through stored().
    Note addNote(const QString& title, const QString& content) {
        Note note = *PendraStorage::addNote(m_book, content, QString(), title, ctx());
        // Strictly later update times, so the newest note is the one made last.
        idle(5);
        return note;
    }
    // Starts the program and waits until its editor shows a note in a ready page.
    NoteEditViewController* start() {
        // The waits below run in order because the main window controller and its editor appear at
        // different times after launch.
        auto& app = launch();
        EXPECT_TRUE(waitUntil([&] { return app.mainWindowController() != nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return app.mainWindowController()->editor() != nullptr; }));
        // The editor is reached through the main window controller's editor pointer and cast to
        // the concrete view controller that the tests drive.
        auto* editor = static_cast<NoteEditViewController*>(app.mainWindowController()->editor());
        // Ready means the page has loaded, a note is selected, and either the note is locked or
        // the page holds that note. A locked encrypted note never puts text into the page. The
        // timeout is 30 seconds because the web engine starts with the program.
        EXPECT_TRUE(waitUntil(
            [&] {
                return editor->isPageReady() && editor->selectNote() &&
                       (editor->isLocked() || editor->pageHoldsShownNote());
            },
            30000));
        return editor;
    }
    // True once the spy has seen at least count contentLoaded emissions within 20 seconds and the
    // page then holds the shown note. A test that already saw one load passes count 2 to wait for
    // the next one.
    static bool waitForLoad(NoteEditViewController* editor, QSignalSpy& loads, int count = 1) {
        return waitUntil([&] { return loads.size() >= count; }, 20000) &&
               editor->pageHoldsShownNote();
    }
    static QString pageHtml(NoteEditViewController* editor) {
        // Runs the page's saveNote() script only to read the HTML; nothing is stored. An
        // evaluation with no answer becomes an empty QVariant and so an empty string.
        return editor->evaluate(u"saveNote()"_s).value_or(QVariant()).toString();
    }
    // Reads the note back from the store by id, so assertions see what was written rather than the
    // test's own copy.
    Note stored(const Note& note) { return *ctx().fetchById<Note>(note.id()); }

    // A protected note made on the service directly, as another machine would; returns its id.
    static QString createProtectedNote(const QString& token, const QString& title,
                                       const QString& content, const QString& password) {
        // The note goes into the account's first remote category. With no category, an empty id is
        // returned and the caller's isEmpty check fails.
        const auto books = PendraHttpApiV2(token).getRemoteCategoryList();
        if (books.isEmpty())
            return {};
        // A synchronous POST to the service's note endpoint with the account token as
        // Authorization. Cookie persistence is off, so the request carries only the headers set
        // here.
        ASIHTTPRequest r(s_service->apiUrl(u"/v1/note"_s));
        r.setRequestMethod(u"POST"_s);
        r.setUseCookiePersistence(false);
        r.addRequestHeader(u"Authorization"_s, token);
        r.addRequestHeader(u"If-Match"_s, PendraHttpApiV2::ifMatchValue(QString()));
        r.addRequestHeader(u"Content-Type"_s, u"application/json"_s);
        // The password travels as base64 of its UTF-8 bytes; "right" is sent as "cmlnaHQ=".
        const QJsonObject body{{u"title"_s, title},
                               {u"content"_s, content},
                               {u"categoryId"_s, books.first().rid()},
                               {u"password"_s, QString::fromLatin1(password.toUtf8().toBase64())}};
        r.setPostBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
        // Blocks until the service answers. The id field of the JSON reply is returned, and it is
        // empty when the reply is not JSON or has no id.
        r.startSynchronous();
        return QJsonDocument::fromJson(r.responseData()).object().value(u"id"_s).toString();
    }

    qint64 m_uid = 0;
    // Kept for createProtectedNote, which acts on the service as another machine of the same
    // account.
    QString m_token;
    PDCategory m_book;
};

// Launches with two notes and checks that the editor opens the one added last. It then formats
// through script and the tool bar, and checks that a single save writes every change and announces
// it once.
TEST_F(Editor, OpensTheLatestNoteAndSavesTypedTextOnce) {
    launchWith(u"ed1"_s);
    addNote(u"Older"_s, u"<p>older</p>"_s);
    Note latest = addNote(u"Latest"_s, u"<p>first line</p>"_s);
    NoteEditViewController* editor = start();
    EXPECT_EQ(editor->selectNote()->id(), latest.id());
    EXPECT_EQ(editor->titleField()->text(), u"Latest"_s);
    // The page gives back the stored HTML unchanged when nothing has been edited.
    EXPECT_EQ(pageHtml(editor), u"<p>first line</p>"_s);

    // Records every kNoteEditSave notification from here on, so the count below covers only this
    // test's saves.
    NotificationRecorder saves({n::kNoteEditSave});
    // Quotes, a backslash and a script end tag reach the page as typed.
    editor->insertHtml(u"<p>it's \"quoted\" \\ </script>after</p>"_s);
    // Selects the whole editing area so that the bold command applies to all of its text, the
    // inserted paragraph included.
    editor->runEditorScript(
        u"document.getSelection().selectAllChildren(document.getElementById('content1'))"_s);
    editor->runEditorScript(u"KE.g['content1'].iframeDoc.execCommand('bold',false,true)"_s);
    // The page's state at the caret reaches the tool bar; the tool bar's choices reach the page.
    EditorToolBar* bar = editor->toolBar();
    // The bold button turns on only after the page reports its state at the selection. Waiting for
    // it proves the page-to-toolbar direction before the other direction is tried.
    ASSERT_TRUE(waitUntil([&] { return bar->button(EditorAction::Bold)->isChecked(); }));
    // The tool bar's signals are emitted directly, as a user's choices would be; they must reach
    // the page as formatting of the selection.
    emit bar->fontSizeChosen(u"24px"_s);
    emit bar->lineHeightChosen(u"2"_s);
    emit bar->actionTriggered(EditorAction::AlignCenter);
    ASSERT_TRUE(waitUntil([&] { return bar->button(EditorAction::AlignCenter)->isChecked(); }));
    // saveNoteAction reads the page and writes the store. The checks after it read the stored
    // note, not the page.
    ASSERT_TRUE(editor->saveNoteAction());
    const Note after = stored(latest);
    EXPECT_TRUE(after.content().contains(u"font-size: 24px"_s)) << after.content().toStdString();
    EXPECT_TRUE(after.content().contains(u"line-height: 2"_s)) << after.content().toStdString();
    EXPECT_TRUE(after.content().contains(u"center"_s)) << after.content().toStdString();
    EXPECT_TRUE(after.content().contains(u"<b>"_s) || after.content().contains(u"<strong>"_s))
        << after.content().toStdString();
    // The quotes and backslash survive the trip into the page script and back unescaped, and the
    // text after the script end tag is kept.
    EXPECT_TRUE(after.content().contains(u"it's \"quoted\" \\"_s) &&
                after.content().contains(u"after"_s))
        << after.content().toStdString();
    // The saved record is marked as changed, with isUpdate 1.
    EXPECT_EQ(after.isUpdate(), 1);
    // Exactly one notification, and its object id is the URI of the note the editor shows.
    ASSERT_EQ(saves.received.size(), 1);
    EXPECT_EQ(saves.received[0].userInfo->value(n::kKeyObjectId).toString(),
              editor->shownNoteUri());
    screenshot(editor->window(), u"editor-formatted-text"_s);

    // A second save without edits writes and announces nothing.
    const QDateTime updated = after.updatetime();
    ASSERT_TRUE(editor->saveNoteAction());
    EXPECT_EQ(saves.received.size(), 1);
    EXPECT_EQ(stored(latest).updatetime(), updated);
}

// A note whose title is the placeholder string from Strings takes a title from its body when
// saved.
TEST_F(Editor, PlaceholderTitleIsTakenFromTheBody) {
    launchWith(u"ed2"_s);
    Note note = addNote(Strings::text(u"UNDEFINE_TITLE"_s), u"<p>&nbsp;</p>"_s);
    NoteEditViewController* editor = start();
    // The body is replaced by script inside the page, so the editor meets the new text only when
    // it reads the page at save.
    editor->runEditorScript(
        u"document.getElementById('content1').innerHTML = '<p>Shopping list for Saturday and Sunday morning</p>'"_s);
    ASSERT_TRUE(editor->saveNoteAction());
    // The HTML's first 39 characters are "<p>" plus 36 characters of text. Stripping the tag
    // leaves "Shopping list for Saturday and Sunda".
    EXPECT_EQ(stored(note).title(), u"Shopping list for Saturday and Sunda"_s)
        << "the first 39 characters of the HTML, as plain text";
    // The title field is updated to the derived title as well.
    EXPECT_EQ(editor->titleField()->text(), stored(note).title());
}

TEST_F(Editor, OutsideChangeReloadsAndKeepsTypedTextAsACopy) {
    launchWith(u"ed3"_s);
    Note note = addNote(u"Shared"_s, u"<p>v1</p>"_s);
    NoteEditViewController* editor = start();
    // Counts contentLoaded emissions; the first part of the test expects none.
    QSignalSpy loads(editor, &NoteEditViewController::contentLoaded);

    // The editor's own save does not reload the page.
    editor->insertHtml(u"<p>mine</p>"_s);
    // After the editor's own save, 300 ms gives any reload it caused time to arrive before the
    // count is checked.
    ASSERT_TRUE(editor->saveNoteAction());
    idle(300);
    EXPECT_EQ(loads.size(), 0);

    // A change from elsewhere (a sync) reloads the page with the new text.
    Note other = stored(note);
    // NoteEdit applied to a freshly read record changes the store without going through the
    // editor, as a sync would.
    NoteEdit theirs;
    theirs.content = u"<p>v2 from elsewhere</p>"_s;
    ASSERT_EQ(theirs.apply(other, ctx()), NoteEdit::Result::Saved);
    // Default count of 1: the first reload this spy sees.
    ASSERT_TRUE(waitForLoad(editor, loads));
    EXPECT_EQ(pageHtml(editor), u"<p>v2 from elsewhere</p>"_s);

    // Text typed and not yet saved when another version arrives becomes a copy.
    editor->insertHtml(u"<p>typed, unsaved</p>"_s);
    // Gives the page time to take the insertion before the next outside change arrives.
    idle(100);
    // Read again so the edit applies to the record as it stands after the first outside change.
    other = stored(note);
    theirs.content = u"<p>v3</p>"_s;
    ASSERT_EQ(theirs.apply(other, ctx()), NoteEdit::Result::Saved);
    // Count 2: this is the second reload the spy has seen.
    ASSERT_TRUE(waitForLoad(editor, loads, 2));
    EXPECT_EQ(pageHtml(editor), u"<p>v3</p>"_s);
    // The unsaved text must be in exactly one note, found by the title the copy is given.
    const QList<Note> copies = ctx().fetch<Note>("title = ?", {u"Shared 复件"_s});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies[0].content().contains(u"typed, unsaved"_s));
}

// Opens a second note while the page is gone, then saves. The second note's stored body must stay
// its own.
TEST_F(Editor, AFailedLoadNeverWritesThePreviousNoteIntoTheNewOne) {
    launchWith(u"ed4"_s);
    Note second = addNote(u"Second"_s, u"<p>second</p>"_s);
    // Added last, so "First" is the note start() shows.
    addNote(u"First"_s, u"<p>first shown</p>"_s);
    NoteEditViewController* editor = start();
    // The page goes away: both tries of the next load find no page to take the note.
    editor->evaluate(u"location.href = 'about:blank'"_s);
    idle(300);
    // The spy is made after the page was navigated away, so it counts only the load of the second
    // note.
    QSignalSpy loads(editor, &NoteEditViewController::contentLoaded);
    editor->beginEditNoteAction(second);
    ASSERT_TRUE(waitUntil([&] { return !loads.isEmpty(); }));
    // The first argument of contentLoaded is false for this load, which found no page.
    EXPECT_FALSE(loads.first().first().toBool());
    // Without a page holding the note, a save must not take the body from the page.
    EXPECT_FALSE(editor->pageHoldsShownNote());
    editor->titleField()->setText(u"Second"_s);
    // The save may write the title, but the stored body must stay exactly as it was.
    ASSERT_TRUE(editor->saveNoteAction());
    EXPECT_EQ(stored(second).content(), u"<p>second</p>"_s);
}

TEST_F(Editor, TrashedNoteIsReadOnly) {
    launchWith(u"ed5"_s);
    Note note = addNote(u"Gone"_s, u"<p>old text</p>"_s);
    // deleteNoteByStatus puts the note in the trash. "Kept" is added after it, so start() shows
    // "Kept" and the trashed note is opened explicitly.
    PendraStorage::deleteNoteByStatus(note, ctx());
    addNote(u"Kept"_s, u"<p>kept</p>"_s);
    NoteEditViewController* editor = start();
    QSignalSpy loads(editor, &NoteEditViewController::contentLoaded);
    editor->beginEditNoteAction(note);
    ASSERT_TRUE(waitForLoad(editor, loads));
    EXPECT_TRUE(editor->isTrashMode());
    EXPECT_TRUE(editor->trashBar()->isVisible());
    EXPECT_FALSE(editor->toolBar()->isVisible());
    screenshot(editor->window(), u"editor-trashed-note"_s);
    EXPECT_TRUE(editor->titleField()->isReadOnly());
    EXPECT_TRUE(editor->tagField()->isReadOnly());
    // The editing area itself is not editable, not only the native title and tag fields.
    EXPECT_EQ(editor->evaluate(u"document.getElementById('content1').isContentEditable"_s)
                  .value_or(QVariant())
                  .toBool(),
              false);
    // An insert and a save on the trashed note leave its stored body unchanged.
    editor->insertHtml(u"<p>typed into the trash</p>"_s);
    ASSERT_TRUE(editor->saveNoteAction());
    EXPECT_EQ(stored(note).content(), u"<p>old text</p>"_s);
}

TEST_F(Editor, HostileNotesRunNoScriptAndReachNothingNative) {
    launchWith(u"ed6"_s);
    // Six notes, each trying a different way to run script: an inline script, an error handler, a
    // javascript: link, a framed script, an SVG load handler, and markup that tries to close the
    // surrounding context. Each sets window.__pwned to its own number, so a failure shows which
    // one ran.
    const QStringList hostile = {
        u"<script>window.__pwned = 1; document.title = 'pwned';</script><p>a</p>"_s,
        u"<img src=\"x:\" onerror=\"window.__pwned = 2; document.title = 'pwned'\">"_s,
        u"<a id=\"js\" href=\"javascript:window.__pwned = 3\">click</a>"_s,
        u"<iframe srcdoc=\"<script>parent.__pwned = 4; parent.document.title = 'pwned'</script>\"></iframe>"_s,
        u"<svg onload=\"window.__pwned = 5\"></svg>"_s,
        u"<p>x</p></textarea></script><script>window.__pwned = 6</script>"_s,
    };
    QList<Note> notes;
    for (const QString& html : hostile)
        notes.append(addNote(u"Hostile"_s, html));
    NoteEditViewController* editor = start();
    // Any attachment request from the page would appear here; none is expected over all six notes.
    QSignalSpy attachmentCalls(editor, &NoteEditViewController::attachmentOpenRequested);
    QSignalSpy loads(editor, &NoteEditViewController::contentLoaded);
    for (const Note& note : notes) {
        editor->beginEditNoteAction(note);
        // Waits until the editor shows this note, whose URI ends in "/p" plus its id (id 7 gives a
        // URI ending in "/p7"), and the page holds it.
        ASSERT_TRUE(waitUntil([&] {
            return editor->shownNoteUri().endsWith(u"/p"_s + QString::number(note.id())) &&
                   editor->pageHoldsShownNote();
        }));
        // A click on the script link and a moment for anything to run.
        editor->evaluate(u"var l = document.getElementById('js'); if (l) l.click();"_s);
        idle(300);
        // String() turns an undefined __pwned into the text "undefined", so the check works on the
        // string that comes back.
        EXPECT_EQ(editor->evaluate(u"String(window.__pwned)"_s).value_or(QVariant()).toString(),
                  u"undefined"_s)
            << note.content().toStdString();
        EXPECT_NE(editor->webView()->page()->title(), u"pwned"_s);
    }
    EXPECT_TRUE(attachmentCalls.isEmpty());
}

// Checks EditorPage's three URL classifiers directly, without starting the program.
TEST_F(Editor, NavigationPolicy) {
    // Each row gives the expected answers of isOwnPage, noteLinkId (percent-encoded here) and
    // isExternalUrl for one URL.
    struct Case {
        const char* url;
        bool own;
        const char* noteId;
        bool external;
    } cases[] = {
        {"qrc:/editor/editer.html", true, "", false},
        {"qrc:/editor/editer_window.html#x", true, "", false},
        {"file:///tmp/attachments/editer.html", false, "", false},
        {"qrc:/other/editer.html", false, "", false},
        {"pendra:///view/note/abc123/", false, "abc123", false},
        {"PENDRA:///view/note/r%2F1/", false, "r%2F1", false},
        {"https://example.org/", false, "", true},
        {"mailto:a@example.org", false, "", true},
        {"javascript:alert(1)", false, "", false},
        {"file:///etc/passwd", false, "", false},
        {"ftp://example.org/", false, "", false},
    };
    // Only the two qrc:/editor pages count as the editor's own, not the same file name elsewhere.
    // Note links give their id with the scheme in either case. Only https and mailto count as
    // external, while javascript:, file: and ftp: are none of the three.
    for (const Case& c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(EditorPage::isOwnPage(url), c.own) << c.url;
        // The expected id is percent-decoded before the comparison, so "r%2F1" is compared as
        // "r/1".
        EXPECT_EQ(EditorPage::noteLinkId(url), QUrl::fromPercentEncoding(c.noteId)) << c.url;
        EXPECT_EQ(EditorPage::isExternalUrl(url), c.external) << c.url;
    }
}

TEST_F(Editor, NoteLinksOpenTheirNoteInTheSameEditor) {
    launchWith(u"ed7"_s);
    Note target = addNote(u"Target"_s, u"<p>target text</p>"_s);
    // A remote id is set and saved so that the inserted link names "rid-target".
    target.setRid(u"rid-target"_s);
    ctx().save(target);
    Note source = addNote(u"Source"_s, u"<p>see</p>"_s);
    NoteEditViewController* editor = start();
    // The source note, added last, is the one shown.
    ASSERT_EQ(editor->selectNote()->id(), source.id());
    editor->insertNoteLinks({target});
    EXPECT_TRUE(pageHtml(editor).contains(u"pendra:///view/note/rid-target/"_s));
    // A plain click in the editing area only places the caret; a Ctrl-click follows the link.
    const QRect link =
        editor
            ->evaluate(u"(function () { var r = document.querySelector('#content1 a')"
                       u".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()"_s)
            .value_or(QVariant())
            .toList()
            .size() == 4
            ? [&] {
                  // The script runs again only when the first run returned four numbers. The
                  // client rectangle is in page coordinates, which are used here as coordinates on
                  // the view's input surface.
                  const QVariantList r =
                      editor
                          ->evaluate(u"(function () { var r = document.querySelector('#content1 a')"
                                     u".getBoundingClientRect(); return [r.left, r.top, r.width, "
                                     u"r.height]; })()"_s)
                          ->toList();
                  return QRect(int(r[0].toDouble()), int(r[1].toDouble()), int(r[2].toDouble()),
                               int(r[3].toDouble()));
              }()
            : QRect();
    // An empty rectangle means the script found no link.
    ASSERT_FALSE(link.isEmpty());
    // Mouse events go to the view's focus proxy, the widget that receives input for the web view.
    QWidget* surface = editor->webView()->focusProxy();
    ASSERT_TRUE(surface);
    // Clicks reach the page only when its window is active.
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, link.center());
    idle(300);
    // A plain click leaves the same note shown.
    EXPECT_EQ(editor->selectNote()->id(), source.id());
    QTest::mouseClick(surface, Qt::LeftButton, Qt::ControlModifier, link.center());
    // A Ctrl-click opens the target note in this same editor.
    ASSERT_TRUE(waitUntil([&] { return editor->selectNote()->id() == target.id(); }));
    EXPECT_TRUE(stored(source).content().contains(u"rid-target"_s)) << "the source was saved";
}

// Checks that the note stays locked on a blank or wrong password, with the event loop running
// during the slow check, and opens on the right one.
TEST_F(Editor, EncryptedNoteUnlocksOnlyWithThePasswordAndStaysResponsive) {
    launchWith(u"ed8"_s);
    // A protected note on the service, and its local record without the text.
    const QString rid =
        createProtectedNote(m_token, u"Secret"_s, u"<p>hidden text</p>"_s, u"right"_s);
    ASSERT_FALSE(rid.isEmpty());
    // The local record holds no text. Only the service has it, under the id returned above.
    Note note = addNote(u"Secret"_s, QString());
    note.setRid(rid);
    note.setEncrypted(1);
    note.setPasswordhint(u"the usual"_s);
    ctx().save(note);

    NoteEditViewController* editor = start();
    ASSERT_EQ(editor->selectNote()->id(), note.id());
    // start() already accepted a locked editor as ready.
    EXPECT_TRUE(editor->isLocked());
    screenshot(editor->window(), u"editor-locked-note"_s);
    QSignalSpy failures(editor, &NoteEditViewController::unlockFailed);
    QSignalSpy busy(editor, &NoteEditViewController::unlockBusy);

    EXPECT_TRUE(editor->lockPanel()->isVisible());
    EXPECT_FALSE(editor->webView()->isVisible()) << "no text of a locked note shows";
    EXPECT_EQ(editor->lockPanel()->hintText().contains(u"the usual"_s), true);
    // Two spaces count as blank. The failure is counted synchronously, the panel shakes, and no
    // busy signal is sent.
    editor->enterNotePwdAction(u"  "_s);
    EXPECT_EQ(failures.size(), 1) << "a blank password is refused at once";
    EXPECT_TRUE(editor->lockPanel()->isShaking());
    EXPECT_TRUE(busy.isEmpty());

    // A slow service: the window keeps handling events while the password is checked.
    s_service->control(u"/_control/faults"_s, QJsonObject{{u"latencyMs"_s, 800}});
    // A 50 ms timer counts event-loop turns during the check. Over 800 ms about 16 ticks can
    // arrive if the check does not block the loop, and at least 8 are required.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    editor->enterNotePwdAction(u"wrong"_s);
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 2; }));
    EXPECT_GE(ticks, 8) << "the event loop ran while the service was asked";
    EXPECT_TRUE(editor->isLocked());
    EXPECT_TRUE(stored(note).password().isEmpty()) << "a wrong password is never stored";

    QSignalSpy loads(editor, &NoteEditViewController::contentLoaded);
    // The right password unlocks the note and loads its text from the service into the page.
    editor->enterNotePwdAction(u"right"_s);
    ASSERT_TRUE(waitForLoad(editor, loads));
    EXPECT_FALSE(editor->isLocked());
    EXPECT_EQ(pageHtml(editor), u"<p>hidden text</p>"_s);
}

TEST_F(Editor, NoteWindowsFollowTheTitleSaveOnCloseAndComeBack) {
    launchWith(u"ed9"_s);
    Note note = addNote(u"Windowed"_s, u"<p>in a window</p>"_s);
    addNote(u"Main"_s, u"<p>main</p>"_s);
    start();
    // Opening the note's URI makes one separate note window with its own editor.
    ASSERT_TRUE(m_app->openNoteReference(PendraStorage::uriRepresentation(note, ctx())));
    ASSERT_EQ(m_app->noteWindows().size(), 1);
    auto* window = static_cast<NoteEditWindowController*>(m_app->noteWindows().first());
    NoteEditViewController* editor = window->editor();
    ASSERT_TRUE(waitUntil([&] { return editor->pageHoldsShownNote(); }, 30000));
    EXPECT_EQ(window->windowTitle(), u"Windowed"_s);
    // Opening it again brings the same window forward.
    m_app->showEditWindowByNote(note);
    EXPECT_EQ(m_app->noteWindows().size(), 1);

    // setText does not emit textEdited, so the signal is emitted by hand, as typing would; the
    // window title follows it.
    editor->titleField()->setText(u"Renamed"_s);
    emit editor->titleField()->textEdited(u"Renamed"_s);
    EXPECT_EQ(window->windowTitle(), u"Renamed"_s);
    editor->insertHtml(u"<p>more</p>"_s);
    // Focus moves to the web view, and the idle gives the title change and the insert time to take
    // effect.
    editor->webView()->setFocus();
    idle(500);
    screenshot(window, u"note-window"_s);

    // Quitting with the window open brings it back at the next start.
    m_app->applicationShouldTerminate();
    EXPECT_EQ(Preferences::standard()
                  .objectForKey(Pendra_MacV3AppDelegate::kOpenNoteWindowsKey)
                  .toStringList(),
              QStringList{window->noteUri()});
    // Closing the window saves it; the stored title and body then carry the edits.
    window->close();
    idle(50);
    EXPECT_EQ(stored(note).title(), u"Renamed"_s);
    EXPECT_TRUE(stored(note).content().contains(u"more"_s));

    // The app is destroyed and the current user cleared, so the next launch must restore the user
    // on its own and reopen the window from the preferences.
    m_app.reset();
    iLeaf::shareInstance().setCurrentUser(std::nullopt);
    auto& again = launch();
    ASSERT_TRUE(waitUntil([&] { return again.noteWindows().size() == 1; }, 30000));
    EXPECT_EQ(again.noteWindows().first()->editor()->selectNote()->id(), note.id());
}

TEST_F(Editor, TerminationSignalSavesEveryEditor) {
    launchWith(u"ed10"_s);
    Note note = addNote(u"Unsaved"_s, u"<p>before</p>"_s);
    NoteEditViewController* editor = start();
    // TerminationSignals turns the signal into terminationRequested, which is connected to the
    // delegate's terminate.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, m_app.get(),
                     &Pendra_MacV3AppDelegate::terminate);
    editor->insertHtml(u"<p>typed before SIGTERM</p>"_s);
    idle(100);
    // std::raise delivers SIGTERM to this process. The test then waits until the stored note
    // carries the typed text.
    std::raise(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return stored(note).content().contains(u"SIGTERM"_s); }));
}

} // namespace
} // namespace pendra::test
