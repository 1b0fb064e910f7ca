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

class Panes : public GuiTest {
protected:
    // An account stored as signed in and made current, so notes made before the start are its.
    void signIn(const QString& login) {
        const auto [uid, token] = s_service->addAccount(login, u"pw"_s, login);
        m_token = token;
        iLeaf::shareInstance().setCurrentUser(storeSignedIn(login, uid, token));
        setSyncMode(0);
    }
    PDCategory notebook(const QString& name, int accessLevel = 0) {
        return *PendraStorage::addCategory(name, accessLevel, QString(), nullptr, ctx());
    }
    // A note with the given title, tags and times (updated = created unless given).
    Note note(PDCategory& book, const QString& title, const QString& content = u"<p>text</p>"_s,
              const QString& tags = {}, const QDateTime& created = {},
              const QDateTime& updated = {}) {
        Note n = *PendraStorage::addNote(book, content, tags, title, ctx());
        n.setTitle(title); // as given, even empty
        if (!tags.isEmpty())
            for (const QString& t : tags.split(u','))
                PendraStorage::addTag(t, ctx());
        if (created.isValid()) {
            n.setCreatetime(created);
            n.setOrdercreatedatemonth(PendraStorage::monthOf(created));
            const QDateTime u = updated.isValid() ? updated : created;
            n.setUpdatetime(u);
            n.setOrderupdatedatemonth(PendraStorage::monthOf(u));
        }
        ctx().save(n);
        return n;
    }
    // Starts the program and waits for the filled panes and the editor.
    MainWindowController* start() {
        auto& app = launch();
        EXPECT_TRUE(waitUntil([&] { return app.mainWindowController() != nullptr; }));
        MainWindowController* w = app.mainWindowController();
        EXPECT_TRUE(waitUntil([&] { return w->panesFilled() && w->editor() != nullptr; }, 30000));
        m_window = w;
        return w;
    }
    SourceListViewController* sources() const { return m_window->sourceList(); }
    NoteListViewController* list() const { return m_window->noteList(); }

    // The source list as its rows show: "<name> <count>", groups as "[NAME]".
    QStringList sourceRows() const {
        QStringList out;
        const SourceListModel* m = sources()->model();
        for (QModelIndex i = m->index(0, 0); i.isValid();
             i = sources()->outlineView()->indexBelow(i)) {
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
        const TreeNodeEntity* n = sources()->itemOfOutlineSelectRow();
        return n ? SourceListModel::displayName(*n) : QString();
    }
    QString uri(const Record& r) { return PendraStorage::uriRepresentation(r, ctx()); }
    // A note's row as a rectangle of the list's viewport.
    QRect rowRect(qint64 noteId) const {
        return list()->tableView()->visualRect(
            list()->model()->index(list()->model()->rowOfNote(noteId)));
    }
    void clickNote(const Note& note, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(list()->tableView()->viewport(), Qt::LeftButton, modifiers,
                          rowRect(note.id()).center());
    }
    void clickNode(const TreeNodeEntity* node) {
        SourceListView* v = sources()->outlineView();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                          v->visualRect(sources()->model()->indexOf(node)).center());
    }
    // Rebuilds are queued: a turn of the event loop lets them run.
    static void settle() { idle(80); }
    Note stored(const Note& note) { return *ctx().fetchById<Note>(note.id()); }
    void shoot(const QString& name) {
        m_window->resize(1180, 720);
        idle(300);
        screenshot(m_window, name);
    }

    QString m_token;
    MainWindowController* m_window = nullptr;
};

TEST_F(Panes, AnEmptyAccountShowsTheGroupsAndAnEmptyList) {
    signIn(u"empty"_s);
    start();
    EXPECT_EQ(sourceRows(),
              (QStringList{u"[Library]"_s, u"All Notes 0"_s, u"Starred 0"_s, u"Recently Viewed 0"_s,
                           u"Not Yet Synced 0"_s, u"Trash 0"_s, u"[Notebooks]"_s,
                           u"[Shared Notebooks]"_s, u"[Tags]"_s}));
    EXPECT_EQ(selectedNode(), u"All Notes"_s);
    EXPECT_EQ(m_window->windowTitle(), u"All Notes - 0 notes"_s);
    // The empty list hides the list, the sort button and the editor.
    EXPECT_TRUE(list()->emptyView()->isVisible());
    EXPECT_FALSE(list()->tableView()->isVisible());
    EXPECT_FALSE(list()->sortButton()->isVisible());
    EXPECT_FALSE(m_window->isEditorShown());
    EXPECT_EQ(list()->emptyView()->findChild<QLabel*>()->text(),
              Strings::text(u"NOTE_LIST_EMPTY"_s));
    shoot(u"panes-empty-account"_s);
}

// A small library of notes across notebooks and months, some tagged, one with an attachment and
// one encrypted.
class PanesWithNotes : public Panes {
protected:
    void SetUp() override {
        Panes::SetUp();
        signIn(u"reader"_s);
        m_recipes = notebook(u"Recipes"_s, 1);
        m_home = notebook(u"Home"_s);
        m_work = notebook(u"Work"_s);
        const auto at = [](int month, int day) {
            return QDateTime(QDate(2024, month, day), QTime(10, 0));
        };
        m_apple = note(m_recipes, u"apple pie"_s,
                       u"<p>Six apples, a lemon, cinnamon and a buttery crust. Bake for fifty "
                       "minutes until golden.</p>"_s,
                       u"baking,family"_s, at(3, 5), at(5, 2));
        m_avocado = note(m_recipes, u"Avocado toast"_s,
                         u"<p>Sourdough, ripe avocado, chilli flakes and a squeeze of lime.</p>"_s,
                         u"breakfast"_s, at(3, 20), at(3, 21));
        m_banana =
            note(m_home, u" banana bread"_s, u"<p>Use the brown bananas from the fruit bowl.</p>"_s,
                 u"baking"_s, at(4, 2));
        m_untitled =
            note(m_home, u""_s, u"<p>Call the plumber about the kitchen tap.</p>"_s, {}, at(4, 10));
        m_report = note(m_work, u"Quarterly report"_s,
                        u"<p>Revenue grew eleven percent; hiring plan for the second half is "
                        "attached.</p>"_s,
                        {}, at(2, 11), at(5, 10));
        m_meeting =
            note(m_work, u"meeting notes"_s,
                 u"<p>Agenda: roadmap, budget, the office move in June.</p>"_s, {}, at(5, 1));
        PendraStorage::addAttch(m_report, u"plan.pdf"_s, 1200, ctx());
        m_report.setEncrypted(0);
        m_meeting.setEncrypted(1);
        ctx().save(m_meeting);
    }
    // The list's headers only.
    QStringList headers() const {
        QStringList out;
        for (const QString& row : listRows())
            if (row.startsWith(u'['))
                out.append(row);
        return out;
    }

    PDCategory m_recipes, m_home, m_work;
    Note m_apple, m_avocado, m_banana, m_untitled, m_report, m_meeting;
};

TEST_F(PanesWithNotes, TheSourceListCountsEveryNodeAndTheTitleNamesTheSelectedOne) {
    start();
    EXPECT_EQ(sourceRows(),
              (QStringList{u"[Library]"_s, u"All Notes 6"_s, u"Starred 0"_s, u"Recently Viewed 1"_s,
                           u"Not Yet Synced 6"_s, u"Trash 0"_s, u"[Notebooks]"_s, u"Home 2"_s,
                           u"Work 2"_s, u"[Shared Notebooks]"_s, u"Recipes 2"_s, u"[Tags]"_s,
                           u"baking 2"_s, u"breakfast 1"_s, u"family 1"_s}));
    // The most recently changed note is selected and shown (and so recently viewed).
    EXPECT_EQ(selectedTitles(), QStringList{u"Quarterly report"_s});
    EXPECT_EQ(m_window->editor()->selectNote()->id(), m_report.id());
    EXPECT_TRUE(m_window->isEditorShown());

    clickNode(sources()->treeNodeByEntityID(uri(m_home)));
    EXPECT_EQ(selectedNode(), u"Home"_s);
    EXPECT_EQ(m_window->windowTitle(), u"Home - 2 notes"_s);
    EXPECT_EQ(listRows(), (QStringList{u"[2024-04]"_s, u""_s, u" banana bread"_s}));
    // The tag's list holds every note whose tags contain its name.
    clickNode(sources()->treeNodeByEntityID(uri(*TagOps::findByName(u"baking"_s, ctx()))));
    EXPECT_EQ(m_window->windowTitle(), u"baking - 2 notes"_s);
    EXPECT_EQ(listRows(),
              (QStringList{u"[2024-05]"_s, u"apple pie"_s, u"[2024-04]"_s, u" banana bread"_s}));
}

TEST_F(PanesWithNotes, TheSortMenuOrdersAndGroupsTheList) {
    start();
    QMenu* menu = list()->sortMenu();
    const auto item = [&](const QString& name) { return menu->findChild<QAction*>(name); };
    // Factory order: by update time, newest first.
    EXPECT_EQ(list()->sortButton()->text(), u"By Date Updated"_s);
    EXPECT_TRUE(item(u"sortItem4"_s)->isChecked());
    EXPECT_TRUE(item(u"sortItemReverse"_s)->isChecked());
    EXPECT_FALSE(item(u"sortItem1"_s)->isVisible()) << "the second title order is not offered";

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
    Preferences& prefs = Preferences::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item(QString::fromLatin1(c.action))->trigger();
        EXPECT_EQ(headers(), c.headers);
        EXPECT_EQ(list()->sortButton()->text(), c.button);
        EXPECT_EQ(prefs.integerForKey(settings::kNoteSortIndex), c.sortIndex);
        EXPECT_EQ(prefs.boolForKey(settings::kNoteSortByReverse), c.reverse);
        for (int i = 0; i < NoteListViewController::kSortItemCount; ++i)
            EXPECT_EQ(item(u"sortItem%1"_s.arg(i))->isChecked(), i == c.sortIndex) << i;
        // The selected note stays selected whatever the order.
        EXPECT_EQ(selectedTitles(), QStringList{u"Quarterly report"_s});
        shoot(u"panes-sort-"_s +
              QString::fromLatin1(c.name).replace(u", "_s, u"-"_s).replace(u' ', u'-'));
    }
    // Within a letter, notes keep the list's order; an empty title and one of spaces share the
    // empty header, a leading space is not a letter.
    item(u"sortItemReverse"_s)->trigger();
    item(u"sortItem0"_s)->trigger();
    EXPECT_EQ(listRows(), (QStringList{u"[]"_s, u""_s, u"[B]"_s, u" banana bread"_s, u"[A]"_s,
                                       u"Avocado toast"_s, u"apple pie"_s, u"[Q]"_s,
                                       u"Quarterly report"_s, u"[M]"_s, u"meeting notes"_s}));
}

TEST_F(PanesWithNotes, ExactlyOneSelectedNoteOpensInTheEditor) {
    start();
    NoteEditViewController* editor = m_window->editor();
    clickNote(m_apple);
    EXPECT_EQ(selectedTitles(), QStringList{u"apple pie"_s});
    EXPECT_TRUE(m_window->isEditorShown());
    EXPECT_EQ(editor->selectNote()->id(), m_apple.id());
    // The note just opened counts as recently viewed.
    EXPECT_EQ(sources()->model()->nodeOfType(T::RecentlyViewed)->nodeCount, 2);

    // Several: the editor gives way to a count of the selection.
    clickNote(m_banana, Qt::ControlModifier);
    EXPECT_EQ(list()->selectedNoteCount(), 2);
    EXPECT_FALSE(m_window->isEditorShown());
    EXPECT_EQ(m_window->emptyNoteView()->findChild<QLabel*>()->text(), u"2 notes selected"_s);
    shoot(u"panes-two-selected"_s);

    // None.
    list()->tableView()->clearSelection();
    EXPECT_EQ(list()->selectedNoteCount(), 0);
    EXPECT_FALSE(m_window->isEditorShown());

    // Back to one: the editor shows that note.
    clickNote(m_banana);
    EXPECT_TRUE(m_window->isEditorShown());
    EXPECT_EQ(editor->selectNote()->id(), m_banana.id());
    // Headers are never selected, and the arrow keys step over them.
    const int header = list()->model()->rowOfNote(m_banana.id()) + 1;
    ASSERT_TRUE(list()->model()->isHeader(header));
    list()->tableView()->setFocus();
    QTest::keyClick(list()->tableView(), Qt::Key_Down);
    EXPECT_EQ(selectedTitles(), QStringList{u"Avocado toast"_s});
    EXPECT_EQ(editor->selectNote()->id(), m_avocado.id());
}

TEST_F(PanesWithNotes, SearchFiltersAsYouTypeAndAnotherNodeEmptiesIt) {
    start();
    QLineEdit* field = list()->searchField();
    // Ctrl+F puts the focus in the search field, from the list as from the editor's fields.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    for (QWidget* from : {static_cast<QWidget*>(list()->tableView()),
                          static_cast<QWidget*>(m_window->editor()->titleField())}) {
        from->setFocus();
        QTest::keyClick(from, Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(field->hasFocus()) << from->objectName().toStdString();
    }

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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        field->clear();
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        QStringList titles;
        for (const Note& n : list()->listedNotes())
            titles.append(n.title());
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed)) << "typing is never disturbed";
    }
    EXPECT_TRUE(list()->emptyView()->isVisible());
    EXPECT_EQ(list()->emptyView()->findChild<QLabel*>()->text(),
              u"No notes match “nothing like this”."_s);

    field->clear();
    QTest::keyClicks(field, u"bread"_s);
    shoot(u"panes-search"_s);
    clickNode(sources()->treeNodeByEntityID(uri(m_work)));
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(listRows(), (QStringList{u"[2024-05]"_s, u"Quarterly report"_s, u"meeting notes"_s}));
}

TEST_F(PanesWithNotes, TheTrashHasItsBarToRestoreOrEmptyIt) {
    for (Note* n : {&m_avocado, &m_untitled})
        PendraStorage::deleteNoteByStatus(*n, ctx());
    Note purged = note(m_home, u"Gone for good"_s);
    purged.setIsDelete(1);
    purged.setRealdelete(1);
    ctx().save(purged);
    start();
    EXPECT_FALSE(list()->trashBar()->isVisible());

    clickNode(sources()->model()->nodeOfType(T::Trash));
    EXPECT_TRUE(list()->trashBar()->isVisible());
    // Deleted, but not deleted for good.
    EXPECT_EQ(listRows(), (QStringList{u"[2024-04]"_s, u""_s, u"[2024-03]"_s, u"Avocado toast"_s}));
    EXPECT_EQ(m_window->windowTitle(), u"Trash - 2 notes"_s);
    EXPECT_TRUE(m_window->editor()->isTrashMode()) << "the selected trashed note, read-only";
    shoot(u"panes-trash"_s);

    // A search narrows what the bar acts on.
    QTest::keyClicks(list()->searchField(), u"plumber"_s);
    list()->restoreTrashAction();
    settle();
    EXPECT_EQ(stored(m_untitled).isDelete(), 0);
    EXPECT_EQ(stored(m_avocado).isDelete(), 1);
    EXPECT_EQ(sources()->model()->nodeOfType(T::Trash)->nodeCount, 1);

    list()->searchField()->clear();
    // Emptying asks first; cancelling keeps the notes.
    for (const char* button : {"CANCEL", "DELETE"}) {
        QTimer::singleShot(100, [button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == Strings::text(QString::fromLatin1(button)))
                    b->click();
        });
        list()->emptyTrashAction();
        settle();
    }
    EXPECT_EQ(stored(m_avocado).realdelete().toInt(), 1);
    EXPECT_TRUE(list()->listedNotes().isEmpty());
    EXPECT_EQ(list()->emptyView()->findChild<QLabel*>()->text(), u"The trash is empty."_s);
    EXPECT_FALSE(m_window->isEditorShown());

    clickNode(sources()->model()->nodeOfType(T::AllNotes));
    EXPECT_FALSE(list()->trashBar()->isVisible());
}

TEST_F(PanesWithNotes, ANewNoteFollowsTheSelectedNode) {
    start();
    const PDTag baking = *TagOps::findByName(u"baking"_s, ctx());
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
    ctx().save(m_home);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clickNode(c.node());
        QTest::mouseClick(m_window->newNoteButton(), Qt::LeftButton);
        settle();
        ASSERT_EQ(list()->selectedNoteCount(), 1);
        const Note made = stored(*list()->selectedLasetNote());
        EXPECT_EQ(made.title(), u"Untitled"_s);
        EXPECT_EQ(made.category(), c.notebook->id());
        EXPECT_EQ(made.tag(), c.tags);
        EXPECT_EQ(made.pdimportance() == u"1"_s, c.starred);
        EXPECT_EQ(selectedNode(), c.notebook->name()) << "the list moves to the note's notebook";
        EXPECT_EQ(m_window->editor()->selectNote()->id(), made.id());
        EXPECT_TRUE(m_window->editor()->titleField()->hasFocus());
    }
    EXPECT_EQ(sources()->model()->nodeOfType(T::Starred)->nodeCount, 1);
}

TEST(NoteListText, DatesAreRelativeToTodayAndTheAbstractLeavesRoomForThem) {
    Strings::setLanguage(u"en"_s);
    const QDate today(2024, 6, 12);
    const auto at = [](const QDate& d, int h) { return QDateTime(d, QTime(h, 30)); };
    EXPECT_EQ(NoteListModel::relativeDateText(at(today, 9), today), u"Today"_s);
    EXPECT_EQ(NoteListModel::relativeDateText(at(today.addDays(-1), 23), today), u"Yesterday"_s);
    EXPECT_EQ(NoteListModel::relativeDateText(at(today.addDays(-2), 0), today), u"Jun 10, 2024"_s);
    EXPECT_EQ(NoteListModel::relativeDateText(QDateTime(), today), QString());
    Strings::setLanguage(u"zh_CN"_s);
    EXPECT_EQ(NoteListModel::relativeDateText(at(QDate(2023, 1, 5), 12), today), u"2023年1月5日"_s);
    Strings::setLanguage(u"en"_s);

    Note n;
    n.setAbstracts(u"Milk, eggs"_s);
    EXPECT_EQ(NoteListModel::abstractLine(n), QString(19, u' ') + u"Milk, eggs"_s);
    n.setEncrypted(1);
    EXPECT_EQ(NoteListModel::abstractLine(n), QString(19, u' ') + u"This note is encrypted."_s);
    EXPECT_EQ(NoteListModel::headerText(QVariant()), QString()) << "notes without a month";
}

} // namespace
} // namespace pendra::test
