// The main window's panes in the real program: the source list (groups, counts, renaming,
// rebuilds), the note list (grouping, sort menu, search, selection, trash), new notes, the
// editor showing the selected note, and the state restored at the next start.

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "common/strings.h"
#include "editor/noteeditviewcontroller.h"
#include "guitest.h"
#include "mainwindow/mainwindowcontroller.h"
#include "mainwindow/syncbutton.h"
#include "net/asihttprequest.h"
#include "notelist/notelistmodel.h"
#include "notelist/notelistview.h"
#include "notelist/notelistviewcontroller.h"
#include "servicetest.h"
#include "session/ileaf.h"
#include "session/tagops.h"
#include "shell/appdelegate.h"
#include "sourcelist/sourcelistmodel.h"
#include "sourcelist/sourcelistview.h"
#include "sourcelist/sourcelistviewcontroller.h"
#include "sourcelist/treenodeentity.h"
#include "store/pendrastorage.h"
#include "sync/pendrahttpapiv2.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
namespace n = pendra::notifications;

namespace pendra::test {
namespace {

using T = TreeNodeEntity;

// Fixture for the main window's panes: a test fills the store, calls start(), which keeps the
// window in m_window, and then reads the source list, note list and editor through that window's
// controllers. Every pane accessor below dereferences m_window, so it may only be used after
// start().
class Panes : public GuiTest {
protected:
    // An account stored as signed in and made current, so notes made before the start are its.
    void signIn(const QString& login) {
        // The service creates the account and hands back its uid and token; the token is kept
        // because serviceWrite sends it as the Authorization header.
        const auto [uid, token] = s_service->addAccount(login, u"pw"_s, login);
        m_token = token;
        // The signed-in record that storeSignedIn stores becomes the current user before launch,
        // so the program starts in this account.
        iLeaf::shareInstance().setCurrentUser(storeSignedIn(login, uid, token));
        setSyncMode(0);
    }
    PDCategory notebook(const QString& name, int accessLevel = 0) {
        // The pointer returned by addCategory is dereferenced as is, so a failed add is not
        // handled here. PanesWithNotes passes access level 1 for Recipes, which the source-list
        // test then expects under "[Shared Notebooks]".
        return *PendraStorage::addCategory(name, accessLevel, QString(), nullptr, ctx());
    }
    // A note with the given title, tags and times (updated = created unless given).
    Note note(PDCategory& book, const QString& title, const QString& content = u"<p>text</p>"_s,
              const QString& tags = {}, const QDateTime& created = {},
              const QDateTime& updated = {}) {
        // addNote already takes the title, but the next line sets it again.
        Note n = *PendraStorage::addNote(book, content, tags, title, ctx());
        n.setTitle(title); // as given, even empty
        // Each comma-separated tag also gets its own tag record, so the Tags group has a node for
        // it. For example, "baking,family" adds two tags.
        if (!tags.isEmpty())
            for (const QString& t : tags.split(u','))
                PendraStorage::addTag(t, ctx());
        // Without a created time, the store's own times and month fields stay. With one, the month
        // fields are set too, because the list's month headers come from them. For apple pie,
        // created on March 5 and updated on May 2, the months are 2024-03 and 2024-05, so under
        // the update-time order it sits under "[2024-05]".
        if (created.isValid()) {
            n.setCreatetime(created);
            n.setOrdercreatedatemonth(PendraStorage::monthOf(created));
            const QDateTime u = updated.isValid() ? updated : created;
            n.setUpdatetime(u);
            n.setOrderupdatedatemonth(PendraStorage::monthOf(u));
        }
        // All setters above change only the local copy; this single save writes the title, times
        // and months to the store.
        ctx().save(n);
        return n;
    }
    // Starts the program and waits for the filled panes and the editor.
    MainWindowController* start() {
        auto& app = launch();
        // Waits for the controller with waitUntil's default timeout before reading it on the next
        // line.
        EXPECT_TRUE(waitUntil([&] { return app.mainWindowController() != nullptr; }));
        MainWindowController* w = app.mainWindowController();
        // Filling the panes and making the editor can take longer than the default wait, so this
        // waits up to 30 seconds.
        EXPECT_TRUE(waitUntil([&] { return w->panesFilled() && w->editor() != nullptr; }, 30000));
        m_window = w;
        return w;
    }
    SourceListViewController* sources() const { return m_window->sourceList(); }
    // The editor the tests link in, with its fields.
    NoteEditViewController* editor() const {
        // The cast assumes the window's editor is a NoteEditViewController, the type whose fields
        // the tests read.
        return static_cast<NoteEditViewController*>(m_window->editor());
    }
    NoteListViewController* list() const { return m_window->noteList(); }

    // The source list as its rows show: "<name> <count>", groups as "[NAME]".
    QStringList sourceRows() const {
        // Rows are walked with indexBelow from the first index, so only rows the view shows are
        // visited. Children of collapsed nodes are left out, just as the eye would miss them.
        QStringList out;
        const SourceListModel* m = sources()->model();
        for (QModelIndex i = m->index(0, 0); i.isValid();
             i = sources()->outlineView()->indexBelow(i)) {
            // A group row appears as "[Library]"; any other row appears as its name plus its
            // count, for example "All Notes 6".
            if (i.data(SourceListModel::GroupRole).toBool())
                out.append(u"["_s + i.data().toString() + u"]"_s);
            else
                out.append(u"%1 %2"_s.arg(i.data().toString())
                               .arg(i.data(SourceListModel::CountRole).toLongLong()));
        }
        return out;
    }
    // The note list: headers as "[text]", notes as titles.
    QStringList listRows() const {
        QStringList out;
        // Header rows appear as "[2024-04]" and note rows as their plain title, so an empty title
        // shows as an empty string.
        const NoteListModel* m = list()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out.append(m->isHeader(r) ? u"["_s + m->index(r).data().toString() + u"]"_s
                                      : m->index(r).data().toString());
        return out;
    }
    QStringList selectedTitles() const {
        QStringList out;
        for (const Note& n : list()->selectedNotes())
            out.append(n.title());
        return out;
    }
    QString selectedNode() const {
        // The selected node can be null, and then the name is the empty string.
        const TreeNodeEntity* n = sources()->itemOfOutlineSelectRow();
        return n ? SourceListModel::displayName(*n) : QString();
    }
    // The URI of a record is the key that treeNodeByEntityID and editNodeName look nodes up by.
    QString uri(const Record& r) { return PendraStorage::uriRepresentation(r, ctx()); }
    // A note's row as a rectangle of the list's viewport.
    QRect rowRect(qint64 noteId) const {
        // The note's row number comes from the model, then its index, then its rectangle in
        // viewport coordinates, which is what QTest clicks need.
        return list()->tableView()->visualRect(
            list()->model()->index(list()->model()->rowOfNote(noteId)));
    }
    void clickNote(const Note& note, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Clicks the middle of the note's row. With Qt::ControlModifier the click adds the note to
        // the selection instead of replacing it.
        QTest::mouseClick(list()->tableView()->viewport(), Qt::LeftButton, modifiers,
                          rowRect(note.id()).center());
    }
    void clickNode(const TreeNodeEntity* node) {
        SourceListView* v = sources()->outlineView();
        // Clicks the middle of the node's row. The row must be visible, so a child node needs its
        // parent expanded first.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                          v->visualRect(sources()->model()->indexOf(node)).center());
    }
    // Rebuilds are queued: a turn of the event loop lets them run (and closed editors go).
    static void settle() {
        // About 80 ms of idling gives queued rebuilds time to run.
        idle(80);
        // Objects scheduled with deleteLater, such as a closed name editor, are deleted now. This
        // lets nameField() tell a closed editor from an open one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The source list's name field while a name is edited.
    QLineEdit* nameField() const {
        // Several editors may exist at once, so only the visible one with this object name counts.
        for (QLineEdit* f :
             sources()->outlineView()->findChildren<QLineEdit*>(u"sourceListNameEditor"_s))
            if (f->isVisible())
                return f;
        // A null result means no name is being edited. The renaming test compares this with the
        // field it typed into to tell whether editing stayed open.
        return nullptr;
    }
    // Fetches the note again from the store, so tests see saved changes rather than the copy they
    // hold.
    Note stored(const Note& note) { return *ctx().fetchById<Note>(note.id()); }
    void shoot(const QString& name) {
        // A fixed window size, plus 300 ms for the layout to settle, before the picture is taken.
        m_window->resize(1180, 720);
        idle(300);
        screenshot(m_window, name);
    }

    // Another machine writing to the account on the service; the HTTP status.
    int serviceWrite(const QString& method, const QString& path, const QString& version,
                     const QJsonObject& body = {}) {
        // A request straight to the service's API, bypassing the program, as another machine's
        // client would send it.
        ASIHTTPRequest r(s_service->apiUrl(path));
        r.setRequestMethod(method);
        // Cookies are not kept, so the request carries only the headers set here.
        r.setUseCookiePersistence(false);
        r.addRequestHeader(u"Authorization"_s, m_token);
        // The If-Match value is built from the note's version. New notes pass an empty version.
        r.addRequestHeader(u"If-Match"_s, PendraHttpApiV2::ifMatchValue(version));
        // A JSON body and its content type go only with a non-empty body; the DELETE call sends
        // none.
        if (!body.isEmpty()) {
            r.addRequestHeader(u"Content-Type"_s, u"application/json"_s);
            r.setPostBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
        }
        // Blocks until the service answers; the program under test does not take part.
        r.startSynchronous();
        // The tests expect 200 for each write.
        return r.responseStatusCode();
    }

    // The account's token, set by signIn and sent by serviceWrite.
    QString m_token;
    // Set by start(); null until then.
    MainWindowController* m_window = nullptr;
};

TEST_F(Panes, AnEmptyAccountShowsTheGroupsAndAnEmptyList) {
    // The account must be signed in before start(), because the program reads the current user
    // when it launches.
    signIn(u"empty"_s);
    start();
    EXPECT_EQ(sourceRows(),
              (QStringList{u"[Library]"_s, u"All Notes 0"_s, u"Starred 0"_s, u"Recently Viewed 0"_s,
                           u"Not Yet Synced 0"_s, u"Trash 0"_s, u"[Notebooks]"_s,
                           u"[Shared Notebooks]"_s, u"[Tags]"_s}));
    // With no notes, All Notes is still selected.
    EXPECT_EQ(selectedNode(), u"All Notes"_s);
    EXPECT_EQ(m_window->windowTitle(), u"All Notes - 0 notes"_s);
    // The empty list hides the list, the sort button and the editor.
    EXPECT_TRUE(list()->emptyView()->isVisible());
    // The table itself is hidden while the empty view shows.
    EXPECT_FALSE(list()->tableView()->isVisible());
    EXPECT_FALSE(list()->sortButton()->isVisible());
    EXPECT_FALSE(m_window->isEditorShown());
    EXPECT_EQ(list()->emptyView()->findChild<QLabel*>()->text(),
              Strings::text(u"NOTE_LIST_EMPTY"_s));
    // Screenshots are taken after the checks, at the size that shoot() sets.
    shoot(u"panes-empty-account"_s);
}

// A small library of notes across notebooks and months, some tagged, one with an attachment and
// one encrypted.
class PanesWithNotes : public Panes {
protected:
    // The base SetUp must run first so the store exists before the account and notes are added.
    void SetUp() override {
        Panes::SetUp();
        signIn(u"reader"_s);
        // Access level 1 puts Recipes under Shared Notebooks; Home and Work use the default level
        // 0.
        m_recipes = notebook(u"Recipes"_s, 1);
        m_home = notebook(u"Home"_s);
        m_work = notebook(u"Work"_s);
        // Every date falls in 2024 at 10:00, so only the month and day vary between notes.
        const auto at = [](int month, int day) {
            return QDateTime(QDate(2024, month, day), QTime(10, 0));
        };
        // Created in March and updated in May, so this note's header depends on which date the
        // list sorts by.
        m_apple = note(m_recipes, u"apple pie"_s,
                       u"<p>Six apples, a lemon, cinnamon and a buttery crust. Bake for fifty "
                       "minutes until golden.</p>"_s,
                       u"baking,family"_s, at(3, 5), at(5, 2));
        m_avocado = note(m_recipes, u"Avocado toast"_s,
                         u"<p>Sourdough, ripe avocado, chilli flakes and a squeeze of lime.</p>"_s,
                         u"breakfast"_s, at(3, 20), at(3, 21));
        // The leading space in this title is kept on purpose for the title-sort checks.
        m_banana =
            note(m_home, u" banana bread"_s, u"<p>Use the brown bananas from the fruit bowl.</p>"_s,
                 u"baking"_s, at(4, 2));
        // An empty title, which falls under the empty "[]" header when sorted by title.
        m_untitled =
            note(m_home, u""_s, u"<p>Call the plumber about the kitchen tap.</p>"_s, {}, at(4, 10));
        // Updated on May 10, the latest update of all six notes, so this note is selected and
        // opened at start.
        m_report = note(m_work, u"Quarterly report"_s,
                        u"<p>Revenue grew eleven percent; hiring plan for the second half is "
                        "attached.</p>"_s,
                        {}, at(2, 11), at(5, 10));
        // Only a creation date is given, so its update time is May 1 as well.
        m_meeting =
            note(m_work, u"meeting notes"_s,
                 u"<p>Agenda: roadmap, budget, the office move in June.</p>"_s, {}, at(5, 1));
        // The attachment is added through the store, not the editor.
        PendraStorage::addAttch(m_report, u"plan.pdf"_s, 1200, ctx());
        m_report.setEncrypted(0);
        // The encrypted flag is stored only for the meeting note, which this line and the next
        // save.
        m_meeting.setEncrypted(1);
        ctx().save(m_meeting);
    }
    // The list's headers only.
    QStringList headers() const {
        // Keeps only the bracketed header rows from listRows().
        QStringList out;
        for (const QString& row : listRows())
            if (row.startsWith(u'['))
                out.append(row);
        return out;
    }

    // Records as returned when made; use stored() to see later changes.
    PDCategory m_recipes, m_home, m_work;
    Note m_apple, m_avocado, m_banana, m_untitled, m_report, m_meeting;
};

TEST_F(PanesWithNotes, TheSourceListCountsEveryNodeAndTheTitleNamesTheSelectedOne) {
    start();
    // Recently Viewed is 1 because the report was opened at start, and Not Yet Synced counts all
    // six notes. Recipes, with access level 1, is listed under Shared Notebooks.
    EXPECT_EQ(sourceRows(),
              (QStringList{u"[Library]"_s, u"All Notes 6"_s, u"Starred 0"_s, u"Recently Viewed 1"_s,
                           u"Not Yet Synced 6"_s, u"Trash 0"_s, u"[Notebooks]"_s, u"Home 2"_s,
                           u"Work 2"_s, u"[Shared Notebooks]"_s, u"Recipes 2"_s, u"[Tags]"_s,
                           u"baking 2"_s, u"breakfast 1"_s, u"family 1"_s}));
    // The most recently changed note is selected and shown (and so recently viewed).
    EXPECT_EQ(selectedTitles(), QStringList{u"Quarterly report"_s});
    // The editor holds the same note the list selected.
    EXPECT_EQ(editor()->selectNote()->id(), m_report.id());
    EXPECT_TRUE(m_window->isEditorShown());

    // Looked up by the notebook's URI, then clicked like a user would.
    clickNode(sources()->treeNodeByEntityID(uri(m_home)));
    EXPECT_EQ(selectedNode(), u"Home"_s);
    EXPECT_EQ(m_window->windowTitle(), u"Home - 2 notes"_s);
    // Both Home notes fall in April. Untitled, updated April 10, comes before banana bread,
    // updated April 2, because the order is newest first.
    EXPECT_EQ(listRows(), (QStringList{u"[2024-04]"_s, u""_s, u" banana bread"_s}));
    // The tag's list holds every note whose tags contain its name.
    clickNode(sources()->treeNodeByEntityID(uri(*TagOps::findByName(u"baking"_s, ctx()))));
    EXPECT_EQ(m_window->windowTitle(), u"baking - 2 notes"_s);
    EXPECT_EQ(listRows(),
              (QStringList{u"[2024-05]"_s, u"apple pie"_s, u"[2024-04]"_s, u" banana bread"_s}));
}

TEST_F(PanesWithNotes, TheSortMenuOrdersAndGroupsTheList) {
    start();
    // Menu actions are found by object name, so the checks do not depend on their translated text.
    QMenu* menu = list()->sortMenu();
    const auto item = [&](const QString& name) { return menu->findChild<QAction*>(name); };
    // Factory order: by update time, newest first.
    EXPECT_EQ(list()->sortButton()->text(), u"By Date Updated"_s);
    // sortItem4 is the update-time order; the reverse item being checked means newest first.
    EXPECT_TRUE(item(u"sortItem4"_s)->isChecked());
    EXPECT_TRUE(item(u"sortItemReverse"_s)->isChecked());
    // sortItem1 exists but is hidden.
    EXPECT_FALSE(item(u"sortItem1"_s)->isVisible()) << "the second title order is not offered";

    // Each case adds one trigger to the state the case before it left behind.
    struct Case {
        const char* name;
        const char* action; // chosen in the menu
        int sortIndex;
        bool reverse;
        QString button;
        QStringList headers;
    } cases[] = {
        {"updated, oldest first",
         "sortItemReverse",
         4,
         false,
         u"By Date Updated"_s,
         {u"[2024-03]"_s, u"[2024-04]"_s, u"[2024-05]"_s}},
        {"title",
         "sortItem0",
         0,
         false,
         u"By Title"_s,
         {u"[]"_s, u"[B]"_s, u"[A]"_s, u"[Q]"_s, u"[M]"_s}},
        {"notebook",
         "sortItem2",
         2,
         false,
         u"By Notebook"_s,
         {u"[Home]"_s, u"[Recipes]"_s, u"[Work]"_s}},
        {"notebook, reversed",
         "sortItemReverse",
         2,
         true,
         u"By Notebook"_s,
         {u"[Work]"_s, u"[Recipes]"_s, u"[Home]"_s}},
        {"created, newest first",
         "sortItem3",
         3,
         true,
         u"By Date Created"_s,
         {u"[2024-05]"_s, u"[2024-04]"_s, u"[2024-03]"_s, u"[2024-02]"_s}},
    };
    // The chosen order must also be stored in the preferences, not just shown.
    Preferences& prefs = Preferences::standard();
    // The cases run in order. The first toggles reverse off, giving oldest first; title and
    // notebook keep it off; the next toggles it on; and the created order keeps it on, which is
    // why that case expects true and headers newest first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Triggering an action emits the same signal as a menu click.
        item(QString::fromLatin1(c.action))->trigger();
        EXPECT_EQ(headers(), c.headers);
        EXPECT_EQ(list()->sortButton()->text(), c.button);
        EXPECT_EQ(prefs.integerForKey(settings::kNoteSortIndex), c.sortIndex);
        EXPECT_EQ(prefs.boolForKey(settings::kNoteSortByReverse), c.reverse);
        // Exactly one sort item is checked at any time, the one matching the stored index.
        for (int i = 0; i < NoteListViewController::kSortItemCount; ++i)
            EXPECT_EQ(item(u"sortItem%1"_s.arg(i))->isChecked(), i == c.sortIndex) << i;
        // The selected note stays selected whatever the order.
        EXPECT_EQ(selectedTitles(), QStringList{u"Quarterly report"_s});
        // The case name becomes part of the file name: "notebook, reversed" becomes
        // "panes-sort-notebook-reversed".
        shoot(u"panes-sort-"_s +
              QString::fromLatin1(c.name).replace(u", "_s, u"-"_s).replace(u' ', u'-'));
    }
    // Within a letter, notes keep the list's order; an empty title and one of spaces share the
    // empty header, a leading space is not a letter.
    item(u"sortItemReverse"_s)->trigger();
    // After the cases reverse was on, so the trigger above turned it off. This then sorts by title
    // in ascending order.
    item(u"sortItem0"_s)->trigger();
    // The empty title comes first. "Avocado toast" comes before "apple pie" under [A] because,
    // inside a letter, the notes keep the order of the list.
    EXPECT_EQ(listRows(), (QStringList{u"[]"_s, u""_s, u"[B]"_s, u" banana bread"_s, u"[A]"_s,
                                       u"Avocado toast"_s, u"apple pie"_s, u"[Q]"_s,
                                       u"Quarterly report"_s, u"[M]"_s, u"meeting notes"_s}));
}

TEST_F(PanesWithNotes, ExactlyOneSelectedNoteOpensInTheEditor) {
    start();
    // A plain click replaces the selection and opens the note.
    clickNote(m_apple);
    EXPECT_EQ(selectedTitles(), QStringList{u"apple pie"_s});
    EXPECT_TRUE(m_window->isEditorShown());
    // The editor now shows apple pie instead of the report selected at start.
    EXPECT_EQ(editor()->selectNote()->id(), m_apple.id());
    // The note just opened counts as recently viewed.
    EXPECT_EQ(sources()->model()->nodeOfType(T::RecentlyViewed)->nodeCount, 2);

    // Several: the editor gives way to a count of the selection.
    clickNote(m_banana, Qt::ControlModifier);
    // A Control-click added banana bread to the selection, which gives two notes.
    EXPECT_EQ(list()->selectedNoteCount(), 2);
    EXPECT_FALSE(m_window->isEditorShown());
    // With more than one note selected, the empty-note view counts them instead of showing a note.
    EXPECT_EQ(m_window->emptyNoteView()->findChild<QLabel*>()->text(), u"2 notes selected"_s);
    shoot(u"panes-two-selected"_s);
    // A rebuild keeps both.
    NotificationCenter::defaultCenter().post(n::kSyncAllFinish);
    // kSyncAllFinish makes the panes rebuild; settle lets the queued rebuild run.
    settle();
    EXPECT_EQ(selectedTitles(), (QStringList{u"apple pie"_s, u" banana bread"_s}));
    EXPECT_FALSE(m_window->isEditorShown());

    // None.
    list()->tableView()->clearSelection();
    // Clearing the selection leaves the editor hidden.
    EXPECT_EQ(list()->selectedNoteCount(), 0);
    EXPECT_FALSE(m_window->isEditorShown());

    // Back to one: the editor shows that note.
    clickNote(m_banana);
    // A plain click on one note brings the editor back.
    EXPECT_TRUE(m_window->isEditorShown());
    EXPECT_EQ(editor()->selectNote()->id(), m_banana.id());
    // Headers are never selected, and the arrow keys step over them.
    const int header = list()->model()->rowOfNote(m_banana.id()) + 1;
    // In update order, banana bread (April) is followed by the "[2024-03]" header and then Avocado
    // toast.
    ASSERT_TRUE(list()->model()->isHeader(header));
    list()->tableView()->setFocus();
    // One Down press skips the header and lands on Avocado toast.
    QTest::keyClick(list()->tableView(), Qt::Key_Down);
    EXPECT_EQ(selectedTitles(), QStringList{u"Avocado toast"_s});
    EXPECT_EQ(editor()->selectNote()->id(), m_avocado.id());
}

TEST_F(PanesWithNotes, SearchFiltersAsYouTypeAndAnotherNodeEmptiesIt) {
    start();
    // The same field stays in use for the whole test; a rebuild does not replace it.
    QLineEdit* field = list()->searchField();
    // Ctrl+F puts the focus in the search field, from the list as from the editor's fields.
    m_window->activateWindow();
    // Key clicks only move focus in the active window, so the test waits for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    for (QWidget* from : {static_cast<QWidget*>(list()->tableView()),
                          static_cast<QWidget*>(editor()->titleField())}) {
        from->setFocus();
        // The shortcut must work from both the list and the editor's title field.
        QTest::keyClick(from, Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(field->hasFocus()) << from->objectName().toStdString();
    }

    // Expected titles are in list order, newest change first.
    struct Case {
        const char* typed;
        QStringList titles; // in list order (newest change first)
    } cases[] = {
        {"BAK", {u"apple pie"_s, u" banana bread"_s}}, // tags, any case
        {"lime", {u"Avocado toast"_s}},                // content
        {"Report", {u"Quarterly report"_s}},           // title
        {"   ",
         {u"Quarterly report"_s, u"apple pie"_s, u"meeting notes"_s, u""_s, u" banana bread"_s,
          u"Avocado toast"_s}}, // blank: no filter
        {"nothing like this", {}},
    };
    // Each case starts from an empty field.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        field->clear();
        // Keys are typed one at a time, so the list filters as each key arrives.
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        QStringList titles;
        // listedNotes holds only notes, never headers.
        for (const Note& n : list()->listedNotes())
            titles.append(n.title());
        EXPECT_EQ(titles, c.titles);
        // Filtering while typing must never change or reset the field's text.
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed)) << "typing is never disturbed";
    }
    // After the last case, no note matches, so the empty view shows the typed text.
    EXPECT_TRUE(list()->emptyView()->isVisible());
    EXPECT_EQ(list()->emptyView()->findChild<QLabel*>()->text(),
              u"No notes match “nothing like this”."_s);

    // A search is left in place, then another node is clicked.
    field->clear();
    QTest::keyClicks(field, u"bread"_s);
    shoot(u"panes-search"_s);
    clickNode(sources()->treeNodeByEntityID(uri(m_work)));
    EXPECT_EQ(field->text(), QString());
    // Selecting Work cleared the search, so both Work notes show under their May header.
    EXPECT_EQ(listRows(), (QStringList{u"[2024-05]"_s, u"Quarterly report"_s, u"meeting notes"_s}));
}

TEST_F(PanesWithNotes, TheTrashHasItsBarToRestoreOrEmptyIt) {
    for (Note* n : {&m_avocado, &m_untitled})
        PendraStorage::deleteNoteByStatus(*n, ctx());
    // A note marked deleted for good; it must not appear in the Trash or its count.
    Note purged = note(m_home, u"Gone for good"_s);
    purged.setIsDelete(1);
    purged.setRealdelete(1);
    ctx().save(purged);
    // The deletions above happen before launch, so the first fill already sees them.
    start();
    // The bar is hidden outside the Trash.
    EXPECT_FALSE(list()->trashBar()->isVisible());

    clickNode(sources()->model()->nodeOfType(T::Trash));
    EXPECT_TRUE(list()->trashBar()->isVisible());
    // Deleted, but not deleted for good.
    EXPECT_EQ(listRows(), (QStringList{u"[2024-04]"_s, u""_s, u"[2024-03]"_s, u"Avocado toast"_s}));
    // The count is 2 because the purged note is not included.
    EXPECT_EQ(m_window->windowTitle(), u"Trash - 2 notes"_s);
    // The selected trashed note opens read-only.
    EXPECT_TRUE(editor()->isTrashMode()) << "the selected trashed note, read-only";
    shoot(u"panes-trash"_s);

    // A search narrows what the bar acts on.
    QTest::keyClicks(list()->searchField(), u"plumber"_s);
    // Only untitled matches "plumber", so restoring acts on that note alone and Avocado toast
    // stays in the Trash.
    list()->restoreTrashAction();
    settle();
    EXPECT_EQ(stored(m_untitled).isDelete(), 0);
    EXPECT_EQ(stored(m_avocado).isDelete(), 1);
    // The Trash count drops from 2 to 1.
    EXPECT_EQ(sources()->model()->nodeOfType(T::Trash)->nodeCount, 1);

    // The search is cleared so emptying acts on all trashed notes.
    list()->searchField()->clear();
    // Emptying asks first; cancelling keeps the notes.
    for (const char* button : {"CANCEL", "DELETE"}) {
        // The timer fires once the alert is shown, since emptyTrashAction waits on it. The first
        // pass presses CANCEL, the second DELETE, each matched by its translated text.
        QTimer::singleShot(100, [button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == Strings::text(QString::fromLatin1(button)))
                    b->click();
        });
        // Returns only after the alert has been answered.
        list()->emptyTrashAction();
        settle();
    }
    // After DELETE, the remaining trashed note is marked deleted for good.
    EXPECT_EQ(stored(m_avocado).realdelete().toInt(), 1);
    EXPECT_TRUE(list()->listedNotes().isEmpty());
    EXPECT_EQ(list()->emptyView()->findChild<QLabel*>()->text(), u"The trash is empty."_s);
    EXPECT_FALSE(m_window->isEditorShown());

    // Leaving the Trash hides its bar again.
    clickNode(sources()->model()->nodeOfType(T::AllNotes));
    EXPECT_FALSE(list()->trashBar()->isVisible());
}

TEST_F(PanesWithNotes, ANewNoteFollowsTheSelectedNode) {
    start();
    // The tag record, whose URI finds its node.
    const PDTag baking = *TagOps::findByName(u"baking"_s, ctx());
    // Each case names the node to select before the new note and what the note must then hold.
    struct Case {
        const char* name;
        std::function<const TreeNodeEntity*()> node;
        PDCategory* notebook; // where the note goes, and the node then selected
        QString tags;
        bool starred;
    } cases[] = {
        {"notebook",
         [&] { return sources()->treeNodeByEntityID(uri(m_work)); },
         &m_work,
         {},
         false},
        {"tag", [&] { return sources()->treeNodeByEntityID(uri(baking)); }, &m_home, u"baking"_s,
         false},
        {"starred", [&] { return sources()->model()->nodeOfType(T::Starred); }, &m_home, {}, true},
    };
    // Outside a notebook new notes go to the account's default notebook.
    m_home.setNdefault(1);
    // Saved before the cases, so a new note made outside a notebook goes to Home.
    ctx().save(m_home);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The node is looked up on each pass, because a new note moves the selection.
        clickNode(c.node());
        QTest::mouseClick(m_window->newNoteButton(), Qt::LeftButton);
        // The new note and the switch of node happen in queued steps.
        settle();
        ASSERT_EQ(list()->selectedNoteCount(), 1);
        // Re-reads the new note from the store to check what was saved.
        const Note made = stored(*list()->selectedLasetNote());
        EXPECT_EQ(made.title(), u"Untitled"_s);
        // From a tag or Starred, the note goes to the default notebook, Home; from Work, it goes
        // to Work.
        EXPECT_EQ(made.category(), c.notebook->id());
        EXPECT_EQ(made.tag(), c.tags);
        // A stored importance of "1" marks a starred note.
        EXPECT_EQ(made.pdimportance() == u"1"_s, c.starred);
        EXPECT_EQ(selectedNode(), c.notebook->name()) << "the list moves to the note's notebook";
        EXPECT_EQ(editor()->selectNote()->id(), made.id());
        // The title field takes focus so the title can be typed at once.
        EXPECT_TRUE(editor()->titleField()->hasFocus());
    }
    // Only the note made from Starred is starred.
    EXPECT_EQ(sources()->model()->nodeOfType(T::Starred)->nodeCount, 1);
}

TEST_F(PanesWithNotes, ANoteMadeElsewhereIsShownWhereItIsListed) {
    start();
    struct Case {
        const char* name;
        std::function<const TreeNodeEntity*()> node; // selected when the note arrives
        QString shownIn;
    } cases[] = {
        {"All notes: its notebook", [&] { return sources()->model()->nodeOfType(T::AllNotes); },
         u"Home"_s},
        {"its notebook: stays", [&] { return sources()->treeNodeByEntityID(uri(m_home)); },
         u"Home"_s},
        // Another notebook does not list it: its own notebook is shown instead.
        {"another notebook: its notebook",
         [&] { return sources()->treeNodeByEntityID(uri(m_work)); }, u"Home"_s},
    };
    // Records each attach request sent with a note that arrives.
    NotificationRecorder attach({n::kEditNoteAddAttach});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The node chosen before the note arrives; each case starts from a different one.
        clickNode(c.node());
        // Typing "zzz" ensures the new note would not match the current search.
        QTest::keyClicks(list()->searchField(), u"zzz"_s);
        // The note is written straight to the store, as another process would write it.
        const Note made = note(m_home, u"From the helper"_s, u"<p></p>"_s);
        NotificationCenter::defaultCenter().post(
            n::kNewNote, {{n::kKeyNoteId, uri(made)}, {n::kKeyList, QStringList{u"/tmp/a.png"_s}}});
        // Lets the queued handling of kNewNote run.
        settle();
        EXPECT_EQ(selectedNode(), c.shownIn);
        EXPECT_EQ(selectedTitles(), QStringList{u"From the helper"_s});
        EXPECT_EQ(editor()->selectNote()->id(), made.id());
        // The note's arrival clears the search so the note is listed.
        EXPECT_EQ(list()->searchField()->text(), QString());
    }
    // One attach request per case, so three in all.
    ASSERT_EQ(attach.received.size(), 3);
    EXPECT_EQ(attach.received[0].userInfo->value(n::kKeyList).toStringList(),
              QStringList{u"/tmp/a.png"_s});
}

TEST(NoteListText, DatesAreRelativeToTodayAndTheAbstractLeavesRoomForThem) {
    // English date and abstract texts are expected first.
    Strings::setLanguage(u"en"_s);
    // Today is passed in explicitly, so the results do not depend on the clock.
    const QDate today(2024, 6, 12);
    const auto at = [](const QDate& d, int h) { return QDateTime(d, QTime(h, 30)); };
    EXPECT_EQ(NoteListModel::relativeDateText(at(today, 9), today), u"Today"_s);
    // Late on the day before still counts as Yesterday.
    EXPECT_EQ(NoteListModel::relativeDateText(at(today.addDays(-1), 23), today), u"Yesterday"_s);
    // Two days back already gets the full date.
    EXPECT_EQ(NoteListModel::relativeDateText(at(today.addDays(-2), 0), today), u"Jun 10, 2024"_s);
    // An invalid time gives an empty string.
    EXPECT_EQ(NoteListModel::relativeDateText(QDateTime(), today), QString());
    Strings::setLanguage(u"zh_CN"_s);
    // Chinese uses its own date format.
    EXPECT_EQ(NoteListModel::relativeDateText(at(QDate(2023, 1, 5), 12), today), u"2023年1月5日"_s);
    // English is set back for the abstract checks below.
    Strings::setLanguage(u"en"_s);

    Note n;
    n.setAbstracts(u"Milk, eggs"_s);
    // The abstract is preceded by 19 spaces, leaving room for the date.
    EXPECT_EQ(NoteListModel::abstractLine(n), QString(19, u' ') + u"Milk, eggs"_s);
    n.setEncrypted(1);
    // For an encrypted note, a fixed text replaces the abstract.
    EXPECT_EQ(NoteListModel::abstractLine(n), QString(19, u' ') + u"This note is encrypted."_s);
    // An empty header value gives an empty header.
    EXPECT_EQ(NoteListModel::headerText(QVariant()), QString()) << "notes without a month";
}

// Clicks a button of the next modal alert when it shows; tells what the alert said.
class AlertAnswer : public QObject {
public:
    // Polls every 30 ms for a modal QMessageBox. When one shows, it records the text, clicks the
    // button whose text matches the key's translation, and stops. If no alert appears, text stays
    // empty.
    explicit AlertAnswer(const QString& buttonKey) {
        // The timer is a child of this object, so it stops when the object is destroyed.
        auto* timer = new QTimer(this);
        timer->setInterval(30);
        connect(timer, &QTimer::timeout, this, [this, timer, buttonKey] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Keeps polling until an alert appears.
            if (!box)
                return;
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == Strings::text(buttonKey))
                    b->click();
            // Stops after the first alert, even when no button matched.
            timer->stop();
        });
        timer->start();
    }
    // Empty unless an alert was seen.
    QString text;
};

TEST_F(PanesWithNotes, RenamingInPlaceFollowsTheNotebookAndTagRules) {
    // Home is the default notebook in this test, which is why renaming it does not take.
    m_home.setNdefault(1);
    ctx().save(m_home);
    start();
    const PDTag baking = *TagOps::findByName(u"baking"_s, ctx());
    const PDTag family = *TagOps::findByName(u"family"_s, ctx());
    clickNode(sources()->treeNodeByEntityID(uri(m_work)));
    // The node pointer is kept to show later that renames do not rebuild the tree.
    TreeNodeEntity* workNode = sources()->treeNodeByEntityID(uri(m_work));

    // The cases run in order. Work becomes "Office " with its trailing space kept, so later cases
    // expect that name.
    struct Case {
        const char* name;
        QString record; // the node's record
        QString typed;
        bool staysOpen;
        QString alert; // the alert's text, if one shows
        QString shown; // the node's name afterwards
    } cases[] = {
        {"blank name", uri(m_work), u" \t "_s, true, {}, u"Work"_s},
        {"notebook renamed", uri(m_work), u"Office "_s, false, {}, u"Office "_s},
        {"notebook name taken", uri(m_work), u"Recipes"_s, true,
         Strings::text(u"ERROR_ALERT_SAME_NAME_NOTEBOOK"_s), u"Office "_s},
        {"default notebook snaps back", uri(m_home), u"Elsewhere"_s, false, {}, u"Home"_s},
        {"tag name taken", uri(baking), u"breakfast"_s, true,
         Strings::text(u"ERROR_ALERT_SAME_NAME_TAG"_s), u"baking"_s},
        {"tag to its own name", uri(baking), u"baking"_s, false, {}, u"baking"_s},
        {"tag renamed", uri(family), u"relatives"_s, false, {}, u"relatives"_s},
    };
    // Each case opens the name editor, types, and presses Return.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opens the name editor for the node of that record.
        ASSERT_TRUE(sources()->editNodeName(c.record));
        QLineEdit* field = nameField();
        ASSERT_NE(field, nullptr);
        // The text is set in one step; Return then commits it.
        field->setText(c.typed);
        // Created before Return, because the alert may block inside the key click.
        AlertAnswer answer(u"OK"_s);
        QTest::keyClick(field, Qt::Key_Return);
        // Deletes a closed editor, so nameField() no longer finds it.
        settle();
        EXPECT_EQ(answer.text, c.alert);
        // A blank or taken name leaves the field open; any other outcome closes it.
        EXPECT_EQ(nameField() == field, c.staysOpen);
        if (c.staysOpen) {
            // Escape discards the rejected name.
            QTest::keyClick(field, Qt::Key_Escape);
            settle();
        }
        EXPECT_EQ(sources()->treeNodeByEntityID(c.record)->nodeName, c.shown);
    }
    // The store has what the list shows; the renamed tag is renamed in its notes too.
    EXPECT_EQ(ctx().fetchById<PDCategory>(m_work.id())->name(), u"Office "_s);
    // The default notebook's name is unchanged in the store as well.
    EXPECT_EQ(ctx().fetchById<PDCategory>(m_home.id())->name(), u"Home"_s);
    // Renaming family to relatives also rewrites the tag string of the note that carries it.
    EXPECT_EQ(stored(m_apple).tag(), u"baking,relatives"_s);
    // The note is marked as changed, ready to be synced.
    EXPECT_EQ(stored(m_apple).isUpdate(), 1);
    // Renames keep the tree's nodes; the edited node is the selected one.
    EXPECT_EQ(sources()->treeNodeByEntityID(uri(m_work)), workNode);
    // The last renamed node, relatives, is the one selected.
    EXPECT_EQ(sources()->itemOfOutlineSelectRow(), sources()->treeNodeByEntityID(uri(family)));
    // Only apple pie carries the renamed tag.
    EXPECT_EQ(m_window->windowTitle(), u"relatives - 1 notes"_s);
    // (Renaming the tag changed the note: it is this month's now.)
    EXPECT_EQ(listRows(),
              (QStringList{u"["_s + QDate::currentDate().toString(u"yyyy-MM"_s) + u"]"_s,
                           u"apple pie"_s}));
}

TEST_F(PanesWithNotes, RebuildsKeepTheSelectionTheSearchAndATypedName) {
    // Hides tags no note uses, so the tree's shape can change at a rebuild.
    Preferences::standard().setObject(true, settings::kHideUnuseTag);
    start();
    // Work is selected, then a search and a note, all of which must survive the rebuilds below.
    clickNode(sources()->treeNodeByEntityID(uri(m_work)));
    QTest::keyClicks(list()->searchField(), u"e"_s);
    clickNote(m_meeting);
    // Kept to check that a rebuild which keeps the tree's shape reuses the same node.
    TreeNodeEntity* workNode = sources()->itemOfOutlineSelectRow();
    const PDTag family = *TagOps::findByName(u"family"_s, ctx());
    // The tag is shown while apple pie still carries it.
    ASSERT_NE(sources()->treeNodeByEntityID(uri(family)), nullptr);

    // Changes made elsewhere (a sync, the settings) that keep the tree's shape: a note added to
    // the shown notebook, the notebook renamed. The nodes stay, with the new name and count.
    note(m_work, u"Expenses"_s, u"<p>receipts</p>"_s);
    // The notebook is renamed straight in the store, as a sync would.
    PDCategory renamed = *ctx().fetchById<PDCategory>(m_work.id());
    renamed.setName(u"Office"_s);
    ctx().save(renamed);
    // A partial sync's end triggers a rebuild.
    NotificationCenter::defaultCenter().post(n::kSyncCountPartFinish);
    settle();
    EXPECT_EQ(sources()->itemOfOutlineSelectRow(), workNode);
    EXPECT_EQ(workNode->nodeName, u"Office"_s) << "a rebuild shows names changed elsewhere";
    // Work now holds the report, the meeting note and Expenses.
    EXPECT_EQ(workNode->nodeCount, 3);

    // The last note of a tag trashed: the unused tag goes, the tree is made anew, and the same
    // notebook stays selected.
    PendraStorage::deleteNoteByStatus(m_apple, ctx());
    // This rebuild builds the tree anew, so the checks below find Work by its URI rather than by
    // pointer.
    NotificationCenter::defaultCenter().post(n::kSyncCategoryFinish);
    settle();
    // Apple pie was the only note tagged family, so that tag is now unused and hidden.
    EXPECT_EQ(sources()->treeNodeByEntityID(uri(family)), nullptr)
        << "an unused tag is hidden at the next rebuild";
    ASSERT_NE(sources()->itemOfOutlineSelectRow(), nullptr);
    EXPECT_EQ(sources()->itemOfOutlineSelectRow()->objectIDURL, uri(m_work));
    // The search, the selection and the editor all survive the new tree.
    EXPECT_EQ(list()->searchField()->text(), u"e"_s);
    EXPECT_EQ(selectedTitles(), QStringList{u"meeting notes"_s});
    EXPECT_EQ(editor()->selectNote()->id(), m_meeting.id());
    // Expenses has no given date, so it falls in the current month. The report and the meeting
    // note both match "e".
    EXPECT_EQ(
        listRows(),
        (QStringList{u"["_s + QDate::currentDate().toString(u"yyyy-MM"_s) + u"]"_s, u"Expenses"_s,
                     u"[2024-05]"_s, u"Quarterly report"_s, u"meeting notes"_s}));

    // A name being typed survives a rebuild that changes its node's count.
    const PDTag baking = *TagOps::findByName(u"baking"_s, ctx());
    // Starts editing the baking tag's name.
    ASSERT_TRUE(sources()->editNodeName(uri(baking)));
    QLineEdit* field = nameField();
    ASSERT_NE(field, nullptr);
    field->setText(u"bak"_s);
    // After apple pie was trashed, baking had only banana bread; Scones brings it back to 2.
    note(m_home, u"Scones"_s, u"<p>x</p>"_s, u"baking"_s);
    NotificationCenter::defaultCenter().post(n::kNoteViewDeleteOrChangeEditItem);
    settle();
    // The rebuild updated the count while the name was being typed.
    EXPECT_EQ(sources()->treeNodeByEntityID(uri(baking))->nodeCount, 2);
    // The same editor stays open with its typed text.
    ASSERT_EQ(nameField(), field);
    EXPECT_EQ(field->text(), u"bak"_s);
    QTest::keyClick(field, Qt::Key_Escape);

    // The shown notebook goes away: the list moves on to another node.
    renamed = *ctx().fetchById<PDCategory>(m_work.id());
    // The notebook and its notes are removed from the store.
    PendraStorage::deleteCategoryAndNote(renamed, ctx());
    NotificationCenter::defaultCenter().post(n::kSyncAllFinish);
    settle();
    ASSERT_NE(sources()->itemOfOutlineSelectRow(), nullptr);
    // The selection moves to another node, and the search is cleared with it.
    EXPECT_NE(sources()->itemOfOutlineSelectRow()->objectIDURL, uri(m_work));
    EXPECT_EQ(list()->searchField()->text(), QString());
}

TEST_F(PanesWithNotes, TheSelectedNodeAndNoteComeBackAtTheNextStart) {
    // A notebook nested under Work, with a note, for the expanded-tree case.
    PDCategory sub = *PendraStorage::addCategory(u"Drafts"_s, 0, {}, &m_work, ctx());
    Note draft = note(sub, u"Draft"_s);
    // Trashes banana bread so the Trash case has a note to select.
    PendraStorage::deleteNoteByStatus(m_banana, ctx());
    const PDTag breakfast = *TagOps::findByName(u"breakfast"_s, ctx());
    // Each case chooses in one run, optionally changes the store between runs, and then checks the
    // next start.
    struct Case {
        const char* name;
        std::function<void()> choose;    // in the first run
        std::function<void()> meanwhile; // between the runs
        QString node;                    // selected at the next start
        QString note;                    // and the note selected then
    } cases[] = {
        {"notebook and note",
         [&] {
             // The same choice is used again in the case where the note goes away.
             clickNode(sources()->treeNodeByEntityID(uri(m_work)));
             clickNote(m_meeting);
         },
         {},
         u"Work"_s,
         u"meeting notes"_s},
        {"sub-notebook, expanded",
         [&] {
             // Work is expanded first, because clickNode needs Drafts' row to be visible.
             sources()->outlineView()->expand(
                 sources()->model()->indexOf(sources()->treeNodeByEntityID(uri(m_work))));
             clickNode(sources()->treeNodeByEntityID(uri(sub)));
         },
         {},
         u"Drafts"_s,
         u"Draft"_s},
        {"tag",
         [&] { clickNode(sources()->treeNodeByEntityID(uri(breakfast))); },
         {},
         u"breakfast"_s,
         u"Avocado toast"_s},
        {"trash",
         [&] { clickNode(sources()->model()->nodeOfType(T::Trash)); },
         {},
         u"Trash"_s,
         u" banana bread"_s},
        {"the note went away: the first one",
         [&] {
             // As in the first case, but the note is trashed before the next start.
             clickNode(sources()->treeNodeByEntityID(uri(m_work)));
             clickNote(m_meeting);
         },
         [&] { PendraStorage::deleteNoteByStatus(m_meeting, ctx()); }, u"Work"_s,
         u"Quarterly report"_s},
        // (The saved note, still listed in All notes, stays selected.)
        {"the notebook went away: All notes",
         [&] { clickNode(sources()->treeNodeByEntityID(uri(m_recipes))); },
         [&] {
             // Marks Recipes deleted, so the saved node cannot be restored.
             PDCategory gone = *ctx().fetchById<PDCategory>(m_recipes.id());
             gone.setIsDelete(1);
             ctx().save(gone);
         },
         u"All Notes"_s, u"apple pie"_s},
    };
    // Each round launches the program twice and closes it after each launch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        c.choose();
        m_window->close(); // writes the state
        // Drops the application, so the next start() launches a new one.
        m_app.reset();
        // Only two cases change the store between runs.
        if (c.meanwhile)
            c.meanwhile();
        start();
        EXPECT_EQ(selectedNode(), c.node);
        EXPECT_EQ(selectedTitles(), QStringList{c.note});
        EXPECT_EQ(editor()->selectNote()->title(), c.note);
        // The bar follows the restored node: it shows only in the Trash.
        EXPECT_EQ(list()->trashBar()->isVisible(), c.node == u"Trash"_s);
        if (c.node == u"Drafts"_s) {
            // The expanded parent of the restored child is restored as well.
            EXPECT_TRUE(sources()->outlineView()->isExpanded(
                sources()->model()->indexOf(sources()->treeNodeByEntityID(uri(m_work)))));
            shoot(u"panes-restored-sub-notebook"_s);
        }
        // Closing saves the state again, which the next case's first start then overwrites.
        m_window->close();
        m_app.reset();
    }
    // The state left by the last case is All Notes with no object id, and apple pie as the note.
    const QVariantMap state =
        Preferences::standard().objectForKey(MainWindowController::kRestorableStateKey).toMap();
    EXPECT_EQ(state.value(u"last_view_tree_type"_s).toInt(), T::AllNotes);
    EXPECT_FALSE(state.contains(u"last_view_tree_object_id"_s));
    EXPECT_EQ(state.value(u"last_view_note_object_id"_s).toString(), uri(m_apple));
}

TEST_F(PanesWithNotes, PanesListsAndButtonsAreNamedAndReachedWithTheKeyboard) {
    start();
    // Gives an empty name when the object has no accessible interface.
    const auto name = [](QObject* o) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
        return a ? a->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(m_window->findChild<QWidget*>(u"sourceListPane"_s)), u"Notebooks and tags"_s);
    EXPECT_EQ(name(sources()->outlineView()), u"Notebooks and tags"_s);
    EXPECT_EQ(name(list()->tableView()), u"Notes"_s);
    EXPECT_EQ(name(list()->searchField()), u"Search notes"_s);
    EXPECT_EQ(name(list()->sortButton()), u"Sort order"_s);
    EXPECT_EQ(name(m_window->newNoteButton()), u"New Note"_s);
    EXPECT_EQ(name(m_window->accountButton()), u"Accounts"_s);
    // Rows read out their name and count, notes their title and date.
    const QModelIndex all =
        sources()->model()->indexOf(sources()->model()->nodeOfType(T::AllNotes));
    // Rows give screen readers their name and count as one string.
    EXPECT_EQ(all.data(Qt::AccessibleTextRole).toString(), u"All Notes, 6 notes"_s);
    EXPECT_EQ(list()
                  ->model()
                  ->index(list()->model()->rowOfNote(m_avocado.id()))
                  .data(Qt::AccessibleTextRole)
                  .toString(),
              u"Avocado toast, Mar 21, 2024"_s);

    // Tab walks from the source list through the note list's controls to the editor.
    m_window->activateWindow();
    // Tab only moves focus in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    sources()->outlineView()->setFocus();
    QList<QWidget*> order;
    // Four presses, each recording where focus went.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget());
    }
    EXPECT_EQ(order[0], list()->searchField());
    EXPECT_EQ(order[1], list()->sortButton());
    EXPECT_EQ(order[2], list()->tableView());
    // Only the fourth stop's container is checked, not which editor field it is.
    EXPECT_TRUE(editor()->isAncestorOf(order[3])) << order[3]->objectName().toStdString();
    // The arrow keys move the source list's selection, and the list follows.
    sources()->outlineView()->setFocus();
    // The row after All Notes is Starred, which holds no notes, so the empty view shows.
    QTest::keyClick(sources()->outlineView(), Qt::Key_Down);
    EXPECT_EQ(selectedNode(), u"Starred"_s);
    EXPECT_TRUE(list()->emptyView()->isVisible());
}

TEST_F(Panes, TheListAndItsSelectionSurviveASyncThatAddsChangesAndRemovesNotes) {
    signIn(u"syncer"_s);
    // A local notebook and note, unknown to the service until the first sync.
    PDCategory inbox = notebook(u"Inbox"_s);
    Note mine = note(inbox, u"Mine"_s, u"<p>being written</p>"_s);
    // The service gets one notebook with three notes of its own for this account.
    s_service->control(u"/_control/seed"_s,
                       QJsonObject{{u"token"_s, m_token}, {u"notebooks"_s, 1}, {u"notes"_s, 3}});
    start();
    NotificationRecorder finished({n::kSyncAllFinish});
    // Records how many finishes came before the click, then waits for a new one. Returns false if
    // the button never becomes enabled or the sync does not finish within 30 seconds.
    const auto sync = [&] {
        const qsizetype before = finished.received.size();
        // The button takes clicks again once its spinner has finished its turn.
        if (!waitUntil([&] { return m_window->syncButton()->isEnabled(); }))
            return false;
        QTest::mouseClick(m_window->syncButton(), Qt::LeftButton);
        return waitUntil([&] { return finished.received.size() > before; }, 30000);
    };
    // The first sync brings the three seeded notes.
    ASSERT_TRUE(sync());
    settle();
    // Three seeded notes plus Mine.
    ASSERT_EQ(list()->listedNotes().size(), 4);
    clickNote(mine);
    ASSERT_EQ(editor()->selectNote()->id(), mine.id());
    // A blank search lists everything but must stay as typed after the sync.
    QTest::keyClicks(list()->searchField(), u" "_s); // blank: lists everything, kept as typed

    // Elsewhere: one note added, one renamed, one deleted.
    QList<Note> seeded;
    // The seeded notes are fetched again for their rid and version.
    for (const Note& n : list()->listedNotes())
        if (n.id() != mine.id())
            seeded.append(stored(n));
    ASSERT_EQ(seeded.size(), 3);
    // New and renamed notes go to the seeded notebook by its rid.
    const QString bookRid = ctx().fetchById<PDCategory>(seeded[0].category())->rid();
    // Creating a note sends no version.
    ASSERT_EQ(serviceWrite(u"POST"_s, u"/v1/note"_s, QString(),
                           {{u"title"_s, u"Added elsewhere"_s},
                            {u"content"_s, u"<p>new</p>"_s},
                            {u"categoryId"_s, bookRid}}),
              200);
    // The rename must carry the note's current version.
    ASSERT_EQ(serviceWrite(u"POST"_s, u"/v1/note/"_s + seeded[0].rid(), seeded[0].version(),
                           {{u"title"_s, u"Renamed elsewhere"_s},
                            {u"content"_s, u"<p>changed</p>"_s},
                            {u"categoryId"_s, bookRid}}),
              200);
    // Deleting sends no body, only the version.
    ASSERT_EQ(serviceWrite(u"DELETE"_s, u"/v1/note/"_s + seeded[1].rid(), seeded[1].version()),
              200);
    // The second sync brings the changes made on the service.
    ASSERT_TRUE(sync());
    settle();

    QStringList titles;
    for (const Note& n : list()->listedNotes())
        titles.append(n.title());
    EXPECT_TRUE(titles.contains(u"Added elsewhere"_s)) << titles.join(u", "_s).toStdString();
    EXPECT_TRUE(titles.contains(u"Renamed elsewhere"_s));
    EXPECT_FALSE(titles.contains(seeded[1].title()));
    EXPECT_TRUE(titles.contains(u"Mine"_s));
    // Three seeded notes plus one added, minus one deleted, plus Mine gives four.
    EXPECT_EQ(titles.size(), 4);
    // Mine stays selected and open through both syncs.
    EXPECT_EQ(selectedTitles(), QStringList{u"Mine"_s});
    EXPECT_EQ(editor()->selectNote()->id(), mine.id());
    EXPECT_EQ(list()->searchField()->text(), u" "_s);
    EXPECT_EQ(sources()->model()->nodeOfType(T::AllNotes)->nodeCount, 4);
    // After two syncs, no note is left waiting to sync, Mine included.
    EXPECT_EQ(sources()->model()->nodeOfType(T::Unsynced)->nodeCount, 0);
    shoot(u"panes-after-sync"_s);
}

} // namespace
} // namespace pendra::test
