// The editor's own widgets on their own: the formatting tool bar and its status, the lock panel,
// the link dialog, the information pop-over and the find bar.

#include "common/strings.h"
#include "editor/editorsearchbar.h"
#include "editor/editortoolbar.h"
#include "editor/linkeditdialog.h"
#include "editor/lockpanel.h"
#include "editor/noteinfopopover.h"
#include "editor/trashbar.h"
#include "servicetest.h"
#include "store/note.h"
#include "store/pdcategory.h"
#include "testenv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pendra::test {
namespace {

// Grabs the widget's current rendering into a PNG named after the case, in the directory fixed at
// build time. mkpath creates that directory if it is missing. A failed save is only an
// expectation, so the test goes on and the message names the file that failed.
void saveScreenshot(QWidget* w, const QString& name) {
    const QString dir = QStringLiteral(PENDRA_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + u"/"_s + name + u".png"_s)) << name.toStdString();
}

// A plain white backdrop; a style sheet would reach into the widgets themselves.
void paintWhite(QWidget* w) {
    // Without autoFillBackground a plain QWidget does not paint its Window palette role, so the
    // white set below would never appear behind the grabbed widgets.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
}

// QTest::qWait keeps the event loop turning while it waits, so queued layouts, paints and timers
// run before a size is measured or a screenshot is grabbed; callers that wait on a re-layout pass
// a longer time.
void settle(int msecs = 50) {
    QTest::qWait(msecs);
}

// Picks an item the way a user does: through the pop-up list, which reports "activated".
void chooseItem(QComboBox* combo, int index) {
    // Opening the pop-up first means the item is reached through the list view, so the combo box
    // reports the choice the same way a click would. An ASSERT failing here returns only from this
    // helper, and the calling test carries on with the failure recorded.
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    // The list appears through the event loop, so keys sent before it is visible would not reach
    // it.
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }, 3000));
    // Setting the view's current index only moves the highlight; the combo box's own current item
    // changes when Return is pressed on the list.
    list->setCurrentIndex(combo->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
    // Waiting for the list to close makes sure the activation has been handled before the caller
    // checks its signal spies.
    ASSERT_TRUE(waitUntil([&] { return !list->isVisible(); }, 3000));
}

// Collects every item's display text in order, with separators included as empty strings, so a
// whole pop-up can be compared with one expected list.
QStringList itemTexts(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// SetUp runs before every test, so each test starts in English. Strings looked up through
// Strings::text then compare against English literals, even after an earlier test such as the
// lock-panel hint switched language.
class EditorWidgets : public ::testing::Test {
protected:
    void SetUp() override { Strings::setLanguage(u"en"_s); }
};

// ---------------------------------------------------------------------------------------------
// Tool bar

TEST(EditorToolBarColorHex, WritesComponentsTimes255TruncatedGreysOnceAndOtherSpacesTransparent) {
    // Each case pairs a colour with the text colorHex must give: RGB colours, and greys given as
    // HSV, HSL or CMYK, come out as upper-case "#RRGGBB"; any other colour or an invalid one gives
    // "transparent". For the clamped case, 0.5 gives 7F, 1.5 clamps to 1.0 and gives FF, and -0.2
    // clamps to 0 and gives 00. For the CMYK grey, a black of 0.75 leaves 0.25, and 0.25 × 255 =
    // 63.75 truncates to 63, which is 3F.
    struct Case {
        const char* name;
        QColor color;
        QString expected;
    } cases[] = {
        {"black", QColor(0, 0, 0), u"#000000"_s},
        {"white", QColor(255, 255, 255), u"#FFFFFF"_s},
        {"8-bit colour", QColor(10, 200, 30), u"#0AC81E"_s},
        {"alpha is not written", QColor(18, 52, 86, 40), u"#123456"_s},
        // 0.5 * 255 = 127.5 and 0.25 * 255 = 63.75: truncated, not rounded.
        {"fractions truncate", QColor::fromRgbF(0.5f, 0.25f, 0.999f), u"#7F3FFE"_s},
        {"extended RGB is clamped", QColor::fromRgbF(0.5f, 1.5f, -0.2f), u"#7FFF00"_s},
        {"grey in HSV: its value three times", QColor::fromHsvF(0.3f, 0.0f, 0.5f), u"#7F7F7F"_s},
        {"grey in HSL: its lightness three times", QColor::fromHslF(0.7f, 0.0f, 0.25f),
         u"#3F3F3F"_s},
        {"grey in CMYK: its whiteness three times", QColor::fromCmykF(0, 0, 0, 0.75f),
         u"#3F3F3F"_s},
        {"coloured HSV", QColor::fromHsv(120, 255, 255), u"transparent"_s},
        {"barely coloured HSV is not a grey", QColor::fromHsvF(0.3f, 0.001f, 0.5f),
         u"transparent"_s},
        {"coloured HSL", QColor::fromHsl(300, 100, 120), u"transparent"_s},
        {"coloured CMYK", QColor::fromCmyk(0, 255, 0, 0), u"transparent"_s},
        {"invalid", QColor(), u"transparent"_s},
    };
    // SCOPED_TRACE attaches the case name to any failure inside this iteration, so a failing entry
    // in the table can be identified.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorToolBar::colorHex(c.color), c.expected);
    }
}

TEST(EditorToolBarColorHex, EveryEightBitComponentComesBackUnchanged) {
    // Components are stored as fractions; a product like 200/255 * 255 must not lose one.
    for (int v = 0; v < 256; ++v) {
        // Red runs through all 256 values and green through them in reverse. Blue also reaches
        // every value, in a scrambled order, since 7 and 256 share no factor: v = 37 gives (37,
        // 218, 3), because 259 mod 256 = 3. QColor::name() writes the lower-case "#rrggbb" form,
        // so upper-casing it gives the expected text.
        const QColor c(v, 255 - v, (v * 7) % 256);
        EXPECT_EQ(EditorToolBar::colorHex(c), c.name().toUpper()) << v;
    }
}

// Snapshot of what the tool bar displays for a status: the index shown in the family pop-up, the
// checked state of the three style toggles, the two colours and the four alignment toggles, in the
// order shownStatus fills them.
struct ShownStatus {
    int family;
    bool bold, italic, underline;
    QColor fg, bg;
    bool left, centre, right, justified;
};

// The braced return fills the fields in declaration order. This list must keep the same order as
// ShownStatus, or values would land in the wrong fields, since several of them are plain bools.
ShownStatus shownStatus(const EditorToolBar& bar) {
    auto checked = [&](EditorAction a) { return bar.button(a)->isChecked(); };
    return {bar.fontFamilyPopUp()->currentIndex(),
            checked(EditorAction::Bold),
            checked(EditorAction::Italic),
            checked(EditorAction::Underline),
            bar.fontColor(),
            bar.backgroundColor(),
            checked(EditorAction::AlignLeft),
            checked(EditorAction::AlignCenter),
            checked(EditorAction::AlignRight),
            checked(EditorAction::AlignJustify)};
}

void expectShown(const EditorToolBar& bar, const ShownStatus& want) {
    const ShownStatus got = shownStatus(bar);
    EXPECT_EQ(got.family, want.family);
    // Also requires the remembered font index to follow the shown one, because returning from the
    // font panel restores the pop-up to that remembered index.
    EXPECT_EQ(bar.oldFontIndex(), want.family);
    EXPECT_EQ(got.bold, want.bold);
    EXPECT_EQ(got.italic, want.italic);
    EXPECT_EQ(got.underline, want.underline);
    EXPECT_EQ(got.fg, want.fg) << got.fg.name().toStdString();
    EXPECT_EQ(got.bg, want.bg) << got.bg.name().toStdString();
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.centre, want.centre);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.justified, want.justified);
}

// A status is a string of fields joined by "--": size, family, bold, italic, underline, text
// colour, background colour, then the left, centre, right and justified toggles. The cases expect
// a missing field to leave its part of the display as it was. Each case is therefore checked
// against the baseline, changed only in the fields that case is about.
TEST_F(EditorWidgets, StatusFieldsDriveTheToolBar) {
    // Applied before every case, so a case that changes nothing shows this.
    const QString baseline =
        u"14px--Arial--true--false--true--rgb(1, 2, 3)--rgb(4, 5, 6)--false--true--false--false"_s;
    // The baseline's family is item 2 of the family pop-up, centre is the only alignment checked,
    // and the colours are the ones written in the baseline string.
    const ShownStatus base{2,     true, false, true, QColor(1, 2, 3), QColor(4, 5, 6),
                           false, true, false, false};
    // Copies the baseline and lets the lambda change only the fields a case is about, so unchanged
    // expectations need not be repeated.
    auto with = [&](auto change) {
        ShownStatus s = base;
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        QString status;
        ShownStatus expected;
    } cases[] = {
        {"no status (page not ready)", QString(), base},
        {"empty status", u""_s, base},
        {"one field", u"14px"_s, base},
        {"one field ending in a lone dash", u"14px-"_s, base},
        {"every field",
         u"16px--\"Times New Roman\", serif--false--true--false--rgb(255, 0, 128)--"
         "rgb(250, 240, 230)--true--false--false--false"_s,
         {8, false, true, false, QColor(255, 0, 128), QColor(250, 240, 230), true, false, false,
          false}},
        {"right and justified",
         u"16px--Verdana--true--true--true--rgb(0, 0, 0)--rgb(255, 255, 255)--false--false--"
         "true--true"_s,
         {11, true, true, true, Qt::black, Qt::white, false, false, true, true}},
        {"two fields: only the family changes", u"x--Tahoma"_s,
         with([](ShownStatus& s) { s.family = 10; })},
        {"single-quoted family, lower-cased prefix", u"x--'Courier New', monospace--false"_s,
         with([](ShownStatus& s) {
             // A single-quoted family with a list after it still matches item 9, and the third
             // field "false" clears the baseline's bold.
             s.family = 9;
             s.bold = false;
         })},
        {"family matched case-insensitively by prefix", u"x--MICROSOFT YAHEI UI"_s,
         with([](ShownStatus& s) { s.family = 7; })},
        {"first family in list order whose name starts the text", u"x--SimSun-ExtB"_s,
         with([](ShownStatus& s) { s.family = 3; })},
        {"a family is not matched inside another name", u"x--NSimSun"_s,
         with([](ShownStatus& s) { s.family = 5; })},
        {"no family matches: item 0", u"x--DejaVu Sans, sans-serif"_s,
         with([](ShownStatus& s) { s.family = 0; })},
        {"\"sans-serif\" is not \"Sans Serif\"", u"x--sans-serif"_s,
         with([](ShownStatus& s) { s.family = 0; })},
        {"empty family: item 0", u"x----true"_s, with([](ShownStatus& s) { s.family = 0; })},
        {"flags are set only by exactly \"true\"", u"x--Arial--TRUE-- true--1"_s,
         with([](ShownStatus& s) {
             // "TRUE", " true" and "1" are all rejected, so each of the three toggles ends
             // unchecked; italic was already unchecked in the baseline.
             s.bold = false;
             s.italic = false;
             s.underline = false;
         })},
        {"colours with spaces and without",
         u"x--Arial--true--false--true--rgb( 9 ,10,11)--rgb(12,13,14)"_s, with([](ShownStatus& s) {
             // Spaces around the numbers inside rgb( ) are tolerated, and both colours are read.
             s.fg = QColor(9, 10, 11);
             s.bg = QColor(12, 13, 14);
         })},
        {"rgba has four parts: colours unchanged",
         u"x--Arial--true--false--true--rgba(9, 9, 9, 0.5)--rgba(0, 0, 0, 0)"_s, base},
        {"two parts: unchanged", u"x--Arial--true--false--true--rgb(7, 8)--rgb(7,8,9,10)"_s, base},
        {"shorter than five characters: unchanged", u"x--Arial--true--false--true--rgb(--"_s, base},
        {"five characters, nothing inside: unchanged", u"x--Arial--true--false--true--rgb()"_s,
         base},
        {"out of range and non-numeric parts", u"x--Arial--true--false--true--rgb(300, -5, x)"_s,
         with([](ShownStatus& s) { s.fg = QColor(255, 0, 0); })},
        {"alignment fields alone",
         u"x--Arial--true--false--true--rgb(1, 2, 3)--rgb(4, 5, 6)--true--true--true--true"_s,
         with([](ShownStatus& s) {
             // The alignment toggles are set one by one from their own fields rather than as a
             // single choice, so several can be checked at once while centre keeps its baseline
             // state.
             s.left = true;
             s.right = true;
             s.justified = true;
         })},
    };
    // One tool bar serves every case, and applyStatus is exercised on a widget that was never
    // shown.
    EditorToolBar bar;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Applying the baseline first resets the display, so a case whose status changes nothing
        // is compared with the baseline and not with the previous case. In the out-of-range case,
        // rgb(300, -5, x) is expected as 255, 0, 0: 300 is held down to 255, -5 is held up to 0,
        // and the non-number counts as 0.
        bar.applyStatus(baseline);
        bar.applyStatus(c.status);
        expectShown(bar, c.expected);
    }
}

// The pop-up holds an empty entry, the eleven families, a separator and the font-panel entry. Its
// count is therefore the twelve expected texts plus two.
TEST_F(EditorWidgets, FontFamilyPopUpListsTheFamiliesThenTheFontPanel) {
    EditorToolBar bar;
    QComboBox* family = bar.fontFamilyPopUp();
    const QStringList expected{u""_s,
                               u"Hiragino Sans GB"_s,
                               u"Arial"_s,
                               u"SimSun"_s,
                               u"Sans Serif"_s,
                               u"NSimSun"_s,
                               u"SimHei"_s,
                               u"Microsoft YaHei"_s,
                               u"Times New Roman"_s,
                               u"Courier New"_s,
                               u"Tahoma"_s,
                               u"Verdana"_s};
    ASSERT_EQ(family->count(), expected.size() + 2);
    EXPECT_EQ(itemTexts(family).mid(0, expected.size()), expected);
    // QComboBox marks separator rows with the text "separator" in AccessibleDescriptionRole, which
    // is how the row right after the families is recognised.
    EXPECT_EQ(family->itemData(int(expected.size()), Qt::AccessibleDescriptionRole).toString(),
              u"separator"_s);
    // The English text for the three-dot key ends in a single ellipsis character. It is checked
    // both through the lookup and as a literal, so a change to either side shows up here.
    EXPECT_EQ(family->itemText(family->count() - 1), Strings::text(u"Font Panel..."_s));
    EXPECT_EQ(family->itemText(family->count() - 1), u"Font Panel…"_s);
}

TEST_F(EditorWidgets, ChoosingAFamilyReportsItAndTheFontPanelReturnsToThePreviousItem) {
    // The pop-up lists are opened for real, so the tool bar is placed in a shown window.
    QWidget window;
    auto* bar = new EditorToolBar(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(bar);
    window.resize(900, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QComboBox* family = bar->fontFamilyPopUp();
    QSignalSpy chosen(bar, &EditorToolBar::fontFamilyChosen);
    QSignalSpy panelFont(bar, &EditorToolBar::fontPanelFontChosen);

    // Item 8 is the ninth text of the expected list. Choosing it emits that family's name and
    // makes 8 the remembered index.
    chooseItem(family, 8);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), u"Times New Roman"_s);
    EXPECT_EQ(bar->oldFontIndex(), 8);

    // The empty entry does nothing.
    chooseItem(family, 0);
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(bar->oldFontIndex(), 8);

    chooseItem(family, 2);
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.at(1).at(0).toString(), u"Arial"_s);

    // The font panel opens and the pop-up shows the last family again.
    chooseItem(family, family->count() - 1);
    // The test waits for the pop-up to show item 2 again, the last family chosen, rather than
    // checking at once.
    ASSERT_TRUE(waitUntil([&] { return family->currentIndex() == 2; }, 3000));
    // The font panel is a QFontDialog child of the tool bar. Opening it does not count as choosing
    // a family, so fontFamilyChosen stays at two.
    auto* dialog = bar->findChild<QFontDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_EQ(bar->oldFontIndex(), 2);
    QFont picked(u"DejaVu Serif"_s, 20);
    dialog->setCurrentFont(picked);
    // Accepting the dialog emits fontPanelFontChosen, checked without waiting. The family pop-up
    // stays on item 2 instead of moving to the panel's font.
    dialog->accept();
    ASSERT_EQ(panelFont.size(), 1);
    EXPECT_EQ(panelFont.at(0).at(0).value<QFont>().family(), u"DejaVu Serif"_s);
    EXPECT_EQ(family->currentIndex(), 2);
}

// The size pop-up keeps item 0 in reserve. It is hidden and empty while the shown size matches one
// of the items, and it holds the bare number when no item matches.
TEST_F(EditorWidgets, FontSizeShowsTheMatchingItemOrTheNumberInItemZero) {
    EditorToolBar bar;
    auto* size = bar.fontSizePopUp();
    EXPECT_EQ(size->currentIndex(), EditorToolBar::kDefaultFontSizeItem);
    EXPECT_EQ(size->currentText(), u"14px"_s);
    // "Hidden" is tested as the model's ItemIsEnabled flag being off for item 0, which keeps the
    // user from picking it; visibility itself is not checked.
    auto item0Hidden = [&] {
        return !(size->model()->flags(size->model()->index(0, 0)) & Qt::ItemIsEnabled);
    };
    EXPECT_TRUE(item0Hidden());

    // One after another: the state of item 0 carries over.
    struct Step {
        const char* name;
        double points;
        QString shown;
        int index;
        bool item0Hidden;
    } steps[] = {
        {"matching size, truncated", 16.9, u"16px"_s, 4, true},
        {"no item: item 0 shows the number", 13.5, u"13"_s, 0, false},
        {"the same number again: item 0", 13.2, u"13"_s, 0, false},
        {"a matching size hides item 0 again", 24, u"24px"_s, 6, true},
        {"below one point", 0.7, u"0"_s, 0, false},
        {"a large size", 100, u"100"_s, 0, false},
        {"smallest item", 10, u"10px"_s, 1, true},
    };
    // Steps run in order on one tool bar. 16.9 truncates to 16 and selects the "16px" item at
    // index 4. 13.5 truncates to 13, which has no item, so item 0 is enabled and shows "13". 0.7
    // becomes "0".
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        bar.showFontSize(s.points);
        EXPECT_EQ(size->currentIndex(), s.index);
        EXPECT_EQ(size->currentText(), s.shown);
        EXPECT_EQ(item0Hidden(), s.item0Hidden);
        // Item 0's text is checked only while it is hidden, when it must have been emptied again.
        if (s.item0Hidden) {
            EXPECT_EQ(size->itemText(0), QString());
        }
    }
    // After showFontSize(11), resetFontSize returns to the default item, disables item 0 and
    // clears its text.
    bar.showFontSize(11);
    bar.resetFontSize();
    EXPECT_EQ(size->currentIndex(), EditorToolBar::kDefaultFontSizeItem);
    EXPECT_TRUE(item0Hidden());
    EXPECT_EQ(size->itemText(0), QString());
}

// A chosen title is emitted as the item text, unit included: item 5 gives "18px", and line-height
// item 3 gives "1.5".
TEST_F(EditorWidgets, SizeAndLineHeightTitlesAreReportedVerbatim) {
    QWidget window;
    auto* bar = new EditorToolBar(&window);
    (new QVBoxLayout(&window))->addWidget(bar);
    window.resize(900, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy sizes(bar, &EditorToolBar::fontSizeChosen);
    QSignalSpy heights(bar, &EditorToolBar::lineHeightChosen);
    chooseItem(bar->fontSizePopUp(), 5);
    chooseItem(bar->lineHeightPopUp(), 3);
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.at(0).at(0).toString(), EditorToolBar::fontSizeTitles().at(5));
    EXPECT_EQ(sizes.at(0).at(0).toString(), u"18px"_s);
    ASSERT_EQ(heights.size(), 1);
    EXPECT_EQ(heights.at(0).at(0).toString(), u"1.5"_s);
}

// The loop treats the actions as numbered from 0 up to ShowAttachments without gaps, each with its
// own button. The spy's i-th record must carry action i, so a button that reports another action,
// or reports twice, fails here.
TEST_F(EditorWidgets, EveryButtonReportsItsOwnAction) {
    EditorToolBar bar;
    QSignalSpy spy(&bar, &EditorToolBar::actionTriggered);
    for (int i = 0; i <= int(EditorAction::ShowAttachments); ++i) {
        const auto action = EditorAction(i);
        SCOPED_TRACE(i);
        QAbstractButton* b = bar.button(action);
        ASSERT_NE(b, nullptr);
        b->click();
        ASSERT_EQ(spy.size(), i + 1);
        EXPECT_EQ(spy.at(i).at(0).value<EditorAction>(), action);
    }
}

// Read-only leaves only Print, ShowInfo and ShowAttachments usable among the action buttons. It
// also turns off the family, size and line-height pop-ups, the notebook pop-up and both colour
// buttons. Clearing it turns every action button back on.
TEST_F(EditorWidgets, ReadOnlyDisablesWhatChangesTheNote) {
    EditorToolBar bar;
    bar.setReadOnly(true);
    for (int i = 0; i <= int(EditorAction::ShowAttachments); ++i) {
        const auto action = EditorAction(i);
        const bool staysOn = action == EditorAction::Print || action == EditorAction::ShowInfo ||
                             action == EditorAction::ShowAttachments;
        EXPECT_EQ(bar.button(action)->isEnabled(), staysOn) << i;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{
             bar.fontFamilyPopUp(), bar.fontSizePopUp(), bar.lineHeightPopUp(), bar.notebookPopUp(),
             bar.fontColorButton(), bar.backgroundColorButton()})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    bar.setReadOnly(false);
    for (int i = 0; i <= int(EditorAction::ShowAttachments); ++i)
        EXPECT_TRUE(bar.button(EditorAction(i))->isEnabled()) << i;
    // After read-only is cleared, only the notebook pop-up and the font colour button are checked
    // among the widgets that are not action buttons.
    EXPECT_TRUE(bar.notebookPopUp()->isEnabled());
    EXPECT_TRUE(bar.fontColorButton()->isEnabled());
}

TEST_F(EditorWidgets, ColourPanelsSetTheSwatchAndReportTheHexColour) {
    QWidget window;
    auto* bar = new EditorToolBar(&window);
    (new QVBoxLayout(&window))->addWidget(bar);
    window.resize(900, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy fg(bar, &EditorToolBar::fontColorChosen);
    QSignalSpy bg(bar, &EditorToolBar::backgroundColorChosen);

    // Clicks the trigger's centre, then polls for a visible QColorDialog child of the tool bar. On
    // time-out it returns whatever was last found, possibly null, and the caller's ASSERT_NE
    // reports that.
    auto openPanel = [&](QWidget* trigger) -> QColorDialog* {
        QTest::mouseClick(trigger, Qt::LeftButton, {}, trigger->rect().center());
        QColorDialog* d = nullptr;
        waitUntil(
            [&] {
                d = bar->findChild<QColorDialog*>();
                return d && d->isVisible();
            },
            3000);
        return d;
    };

    QColorDialog* d = openPanel(bar->fontColorButton());
    ASSERT_NE(d, nullptr);
    d->setCurrentColor(QColor(18, 52, 86));
    d->accept();
    ASSERT_EQ(fg.size(), 1);
    // 18, 52 and 86 are 0x12, 0x34 and 0x56, hence "#123456". The swatch keeps the exact colour,
    // and the background signal stays silent.
    EXPECT_EQ(fg.at(0).at(0).toString(), u"#123456"_s);
    EXPECT_EQ(bar->fontColor(), QColor(18, 52, 86));
    EXPECT_TRUE(bg.isEmpty());
    // Waiting until no QColorDialog child is left keeps the next findChild from returning this
    // finished panel instead of the new one.
    ASSERT_TRUE(waitUntil([&] { return bar->findChild<QColorDialog*>() == nullptr; }, 3000));

    // The swatch opens the background panel too; the panel starts at the current colour.
    d = openPanel(bar->findChild<QWidget*>(u"backgroundColorButtonSwatch"_s));
    ASSERT_NE(d, nullptr);
    // White is the background colour before any status was applied, and the panel opens on it.
    EXPECT_EQ(d->currentColor(), QColor(Qt::white));
    d->setCurrentColor(QColor(255, 238, 153));
    d->accept();
    ASSERT_EQ(bg.size(), 1);
    // 255, 238 and 153 are 0xFF, 0xEE and 0x99.
    EXPECT_EQ(bg.at(0).at(0).toString(), u"#FFEE99"_s);
    EXPECT_EQ(bar->backgroundColor(), QColor(255, 238, 153));
    ASSERT_TRUE(waitUntil([&] { return bar->findChild<QColorDialog*>() == nullptr; }, 3000));

    // Cancel changes nothing.
    d = openPanel(bar->fontColorButton());
    ASSERT_NE(d, nullptr);
    d->setCurrentColor(QColor(1, 1, 1));
    // Rejecting emits nothing, and the swatch keeps the colour accepted earlier.
    d->reject();
    EXPECT_EQ(fg.size(), 1);
    EXPECT_EQ(bar->fontColor(), QColor(18, 52, 86));
}

// Builds on StoreTest, so notebooks come from a real store through ctx(). sub adds a child
// category with the given access level and throws if the store returns nothing, which gtest
// reports as a failure of the test.
class EditorNotebookPopUp : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        Strings::setLanguage(u"en"_s);
    }
    PDCategory sub(const QString& name, const PDCategory& parent, int accessLevel = 0) {
        auto c = PendraStorage::addCategory(name, accessLevel, QString(), &parent, ctx());
        if (!c)
            throw std::runtime_error("addCategory failed");
        return *c;
    }
};

// Private notebooks (access level 0) come first, then an empty separator row, then the shared ones
// (level 1), each group in name order as queried. Children are indented by two spaces, and only
// two levels are listed. A selected id that is not in the pop-up, 0 included, leaves item 0
// current.
TEST_F(EditorNotebookPopUp, PrivateThenSharedNotebooksWithIndentedSubNotebooks) {
    PDCategory work = makeCategory(u"Work"_s);
    PDCategory home = makeCategory(u"Home"_s);
    PDCategory plans = sub(u"Plans"_s, work);
    PDCategory archive = sub(u"Archive"_s, work);
    PDCategory deep = sub(u"Deep"_s, plans); // a third level is not shown
    PDCategory team = makeCategory(u"Team"_s, 1);
    PDCategory docs = sub(u"Docs"_s, team, 1);
    const auto privateBooks = PendraStorage::getCategoryListByAccesslevel(0, u"name"_s, ctx());
    const auto sharedBooks = PendraStorage::getCategoryListByAccesslevel(1, u"name"_s, ctx());

    EditorToolBar bar;
    QComboBox* popUp = bar.notebookPopUp();
    struct Case {
        const char* name;
        qint64 selected;
        int index;
    } cases[] = {
        {"a top-level notebook", work.id(), 1},
        {"a sub-notebook", plans.id(), 3},
        {"a shared sub-notebook", docs.id(), 6},
        {"a notebook that is not listed", deep.id(), 0},
        {"no notebook", 0, 0},
        {"an unknown row id", 99999, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same seven rows are expected after every call, so repeated calls must not add rows.
        bar.setNotebooks(privateBooks, sharedBooks, c.selected);
        EXPECT_EQ(itemTexts(popUp), (QStringList{u"Home"_s, u"Work"_s, u"  Archive"_s, u"  Plans"_s,
                                                 u""_s, u"Team"_s, u"  Docs"_s}));
        EXPECT_EQ(popUp->itemData(4, Qt::AccessibleDescriptionRole).toString(), u"separator"_s);
        EXPECT_EQ(popUp->currentIndex(), c.index);
    }
    // Row ids in pop-up order; the separator row reports 0.
    const QList<qint64> ids{home.id(), work.id(), archive.id(), plans.id(),
                            0,         team.id(), docs.id()};
    for (int i = 0; i < popUp->count(); ++i) {
        popUp->setCurrentIndex(i);
        EXPECT_EQ(bar.selectedNotebookId(), ids[i]) << i;
    }

    // No private notebooks: the separator comes first.
    bar.setNotebooks({}, sharedBooks, team.id());
    EXPECT_EQ(itemTexts(popUp), (QStringList{u""_s, u"Team"_s, u"  Docs"_s}));
    // Team is item 1 here, since the separator takes item 0.
    EXPECT_EQ(popUp->currentIndex(), 1);
}

// The list is Work, "  Plans", separator, Team, so items 1 and 3 give the Plans and Team ids.
TEST_F(EditorNotebookPopUp, ChoosingANotebookReportsItsRowId) {
    PDCategory work = makeCategory(u"Work"_s);
    PDCategory plans = sub(u"Plans"_s, work);
    PDCategory team = makeCategory(u"Team"_s, 1);
    QWidget window;
    auto* bar = new EditorToolBar(&window);
    (new QVBoxLayout(&window))->addWidget(bar);
    window.resize(900, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bar->setNotebooks(PendraStorage::getCategoryListByAccesslevel(0, u"name"_s, ctx()),
                      PendraStorage::getCategoryListByAccesslevel(1, u"name"_s, ctx()), work.id());
    QSignalSpy chosen(bar, &EditorToolBar::notebookChosen);
    chooseItem(bar->notebookPopUp(), 1);
    chooseItem(bar->notebookPopUp(), 3);
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.at(0).at(0).toLongLong(), plans.id());
    EXPECT_EQ(chosen.at(1).at(0).toLongLong(), team.id());
}

// Saves the tool bar wide, with a status applied, narrow and read-only, plus the trash bar.
// Between the saves, the height and bounds checks test how the groups wrap.
TEST_F(EditorNotebookPopUp, ToolBarScreenshots) {
    PDCategory work = makeCategory(u"Work"_s);
    sub(u"Plans"_s, work);
    QWidget window;
    paintWhite(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new EditorToolBar(&window);
    layout->addWidget(bar);
    layout->addStretch();
    bar->setNotebooks(PendraStorage::getCategoryListByAccesslevel(0, u"name"_s, ctx()), {},
                      work.id());
    bar->setAttachmentCount(3);
    window.resize(1000, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    // Wide enough for everything on one line.
    EXPECT_EQ(bar->height(), bar->heightForWidth(bar->width()));
    // The one-line height is kept to compare with the height after the narrow re-layout.
    const int oneLine = bar->height();
    saveScreenshot(bar, u"editor-toolbar"_s);

    bar->applyStatus(u"14px--\"Times New Roman\", serif--true--false--true--rgb(200, 30, 40)--"
                     "rgb(255, 238, 153)--false--true--false--false"_s);
    settle();
    saveScreenshot(bar, u"editor-toolbar-status"_s);

    // Narrow: the groups wrap onto more lines and nothing is cut off.
    window.resize(480, 200);
    settle(100);
    EXPECT_GT(bar->height(), oneLine);
    // Each tool button's rectangle is mapped into tool bar coordinates and must lie wholly inside
    // the bar. This catches a wrapped group that the bar's height does not cover.
    for (QToolButton* b : bar->findChildren<QToolButton*>()) {
        const QRect inBar(b->mapTo(bar, QPoint(0, 0)), b->size());
        EXPECT_TRUE(bar->rect().contains(inBar)) << b->objectName().toStdString();
    }
    saveScreenshot(bar, u"editor-toolbar-narrow"_s);

    bar->setReadOnly(true);
    settle();
    saveScreenshot(bar, u"editor-toolbar-readonly"_s);

    // The trash bar is shown as its own top-level window, sized to its preferred height.
    TrashBar trash;
    trash.resize(600, trash.sizeHint().height());
    trash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trash));
    saveScreenshot(&trash, u"editor-trash-bar"_s);
}

// Each button is found by object name and must emit only its own request.
TEST_F(EditorWidgets, TrashBarButtonsAskForDeleteAndRestore) {
    TrashBar trash;
    QSignalSpy deleted(&trash, &TrashBar::deleteForeverRequested);
    QSignalSpy restored(&trash, &TrashBar::restoreRequested);
    trash.findChild<QPushButton*>(u"restoreButton"_s)->click();
    EXPECT_EQ(restored.size(), 1);
    EXPECT_EQ(deleted.size(), 0);
    trash.findChild<QPushButton*>(u"deleteForeverButton"_s)->click();
    EXPECT_EQ(deleted.size(), 1);
    EXPECT_EQ(restored.size(), 1);
}

// ---------------------------------------------------------------------------------------------
// Lock panel

class LockPanelTest : public EditorWidgets {
protected:
    // Centres the panel in a white host window that is shown and made active before each test. The
    // password field is then found by object name; an ASSERT failing in SetUp skips the test body.
    void SetUp() override {
        EditorWidgets::SetUp();
        host = std::make_unique<QWidget>();
        paintWhite(host.get());
        auto* layout = new QVBoxLayout(host.get());
        panel = new LockPanel(host.get());
        layout->addWidget(panel, 0, Qt::AlignCenter);
        host->resize(640, 420);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QApplication::setActiveWindow(host.get()); // no window manager gives it focus
        field = panel->findChild<QLineEdit*>(u"passwordField"_s);
        ASSERT_NE(field, nullptr);
    }
    // The host owns the panel through its parent, and the field is a descendant of the panel. Both
    // raw pointers stay valid until the fixture destroys the host.
    std::unique_ptr<QWidget> host;
    LockPanel* panel = nullptr;
    QLineEdit* field = nullptr;
};

// The hint is prefixed with a translated label and returned as given, markup included. After the
// language switch, the next setHint uses the Chinese label with its full-width colon.
TEST_F(LockPanelTest, ShowsTheHintAndHidesThePassword) {
    panel->setHint(u"<b>my cat</b>"_s);
    EXPECT_EQ(panel->hintText(), u"Password hint: <b>my cat</b>"_s);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    Strings::setLanguage(u"zh_CN"_s);
    panel->setHint(u"猫"_s);
    EXPECT_EQ(panel->hintText(), u"密码提示：猫"_s);
}

// The password is emitted exactly as typed, spaces included, whether Return is pressed in the
// field or the unlock button is clicked. A non-blank password does not start the shake.
TEST_F(LockPanelTest, ReturnOrTheButtonHandsOnThePasswordAsTyped) {
    QSignalSpy entered(panel, &LockPanel::passwordEntered);
    struct Case {
        const char* name;
        QString typed;
        bool viaButton;
    } cases[] = {
        {"Return", u"secret"_s, false},
        {"button", u"secret"_s, true},
        {"spaces around are kept", u" pass word "_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Spy and field are cleared, so each case sees only one emission of its own text.
        entered.clear();
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, c.typed);
        if (c.viaButton)
            QTest::mouseClick(panel->findChild<QPushButton*>(u"unlockButton"_s), Qt::LeftButton);
        else
            QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(entered.size(), 1);
        EXPECT_EQ(entered.at(0).at(0).toString(), c.typed);
        EXPECT_FALSE(panel->isShaking());
    }
}

// A password that is empty or only whitespace starts a shake instead of an emission. The test
// expects an animation of length 500 that moves the panel sideways only, visiting left and right
// in turn four times each. It reaches as far as 5 % of the width, rounded, so a 300-wide panel
// would move 15 pixels.
TEST_F(LockPanelTest, ABlankPasswordShakesFourTimesEachWayAndEmitsNothing) {
    QSignalSpy entered(panel, &LockPanel::passwordEntered);
    for (const QString& blank : {u""_s, u"   "_s, u"\t "_s}) {
        SCOPED_TRACE(blank.toStdString());
        field->setText(blank);
        // The origin is taken before Return, while the panel is still at rest.
        const QPoint origin = panel->pos();
        const int extent = qRound(panel->width() * 0.05);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(panel->isShaking());
        auto* animation = panel->findChild<QPropertyAnimation*>();
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->duration(), 500);
        // Walk the path in small steps: sides visited in turn, as far as 5 % of the width.
        animation->pause();
        QList<int> sides; // -1 left, +1 right
        int furthest = 0;
        // With the animation paused, setting its time by hand samples the path every 2 units. The
        // check then does not depend on how the timer happens to fire.
        for (int t = 0; t <= animation->duration(); t += 2) {
            animation->setCurrentTime(t);
            const QPoint p = panel->pos();
            EXPECT_EQ(p.y(), origin.y());
            const int dx = p.x() - origin.x();
            furthest = qMax(furthest, qAbs(dx));
            // A side is appended only when it differs from the last one, so the list records the
            // order of the sides visited, not how many samples fell on each.
            if (dx != 0 && (sides.isEmpty() || sides.last() != (dx < 0 ? -1 : 1)))
                sides.append(dx < 0 ? -1 : 1);
        }
        EXPECT_EQ(sides, (QList<int>{-1, 1, -1, 1, -1, 1, -1, 1}));
        EXPECT_EQ(furthest, extent);
        // Let it run out: the panel ends where it started.
        animation->setCurrentTime(animation->duration() - 40);
        animation->resume();
        // Resumed near its end, the animation finishes by itself, and only then does the panel
        // report that it has stopped shaking.
        ASSERT_TRUE(waitUntil([&] { return !panel->isShaking(); }, 3000));
        EXPECT_EQ(panel->pos(), origin);
        EXPECT_EQ(entered.size(), 0);
    }
}

// While busy, the progress bar shows and both the field and the button are disabled, so neither
// Return nor a click emits. Once idle, the field is enabled and has focus again.
TEST_F(LockPanelTest, BusyPanelTakesNoInputUntilItIsDone) {
    QSignalSpy entered(panel, &LockPanel::passwordEntered);
    auto* busy = panel->findChild<QProgressBar*>(u"busyIndicator"_s);
    auto* unlock = panel->findChild<QPushButton*>(u"unlockButton"_s);
    field->setText(u"secret"_s);
    EXPECT_FALSE(busy->isVisible());
    panel->setBusy(true);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(unlock->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    unlock->click();
    settle(); // the indicator keeps running while the event loop turns
    saveScreenshot(host.get(), u"editor-lock-panel-busy"_s);
    EXPECT_EQ(entered.size(), 0);

    panel->setBusy(false);
    EXPECT_FALSE(busy->isVisible());
    EXPECT_TRUE(field->isEnabled());
    // Focus returns to the field when the busy state ends, so Return here emits at once.
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(entered.size(), 1);

    // After a wrong password the text is selected, ready to be typed over.
    panel->selectPasswordText();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectionStart(), 0);
    // The selection covers all six characters of "secret", so typing "other" replaces the whole
    // password.
    EXPECT_EQ(field->selectionLength(), 6);
    QTest::keyClicks(field, u"other"_s);
    EXPECT_EQ(panel->password(), u"other"_s);
    panel->clearPassword();
    EXPECT_EQ(panel->password(), QString());
}

// Captures the panel with a hint and a masked password.
TEST_F(LockPanelTest, Screenshot) {
    panel->setHint(u"the name of my first cat"_s);
    field->setText(u"secret"_s);
    settle();
    saveScreenshot(host.get(), u"editor-lock-panel"_s);
}

// ---------------------------------------------------------------------------------------------
// Link dialog

TEST_F(EditorWidgets, LinkDialogAnswersTheAddressAsTypedOrNothingOnCancel) {
    // A shown window serves as the dialog's parent, and findChild on it locates the dialog.
    QWidget window;
    window.resize(700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    enum class Finish { Return, OkButton, CancelButton, Escape };
    struct Case {
        const char* name;
        QString initial;
        std::optional<QString> typed; // replaces the text when set
        Finish finish;
        std::optional<QString> expected;
    } cases[] = {
        {"pre-filled address, Return", u"http://"_s, std::nullopt, Finish::Return, u"http://"_s},
        {"typed address, Return", u"http://"_s, u"https://example.com/a b"_s, Finish::Return,
         u"https://example.com/a b"_s},
        {"OK button", u"https://old.example/"_s, u"https://new.example/"_s, Finish::OkButton,
         u"https://new.example/"_s},
        {"blank means remove the link", u"https://old.example/"_s, u""_s, Finish::Return, u""_s},
        {"spaces are kept", u"http://"_s, u"  "_s, Finish::OkButton, u"  "_s},
        {"Cancel", u"https://old.example/"_s, u"https://new.example/"_s, Finish::CancelButton,
         std::nullopt},
        {"Escape", u"http://"_s, u"https://x.example/"_s, Finish::Escape, std::nullopt},
    };
    // Only the first case saves a screenshot of the dialog.
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool handled = false;
        QString shownText;
        // ask does not return until the dialog closes. The steps that drive it are therefore
        // queued with a zero-delay timer and run once the dialog's event loop turns. The lambda
        // waits for the dialog to be visible before touching it.
        QTimer::singleShot(0, &window, [&] {
            LinkEditDialog* d = nullptr;
            // If the dialog never appears, the lambda returns without closing it, and handled
            // stays false.
            if (!waitUntil(
                    [&] {
                        d = window.findChild<LinkEditDialog*>();
                        return d && d->isVisible();
                    },
                    3000))
                return;
            auto* field = d->findChild<QLineEdit*>(u"addressField"_s);
            shownText = field->text();
            if (c.typed) {
                // Selecting everything first makes typing replace the initial text. An empty
                // replacement is made with Backspace, which deletes the selection.
                field->selectAll();
                if (c.typed->isEmpty())
                    QTest::keyClick(field, Qt::Key_Backspace);
                else
                    QTest::keyClicks(field, *c.typed);
            }
            if (first) {
                settle();
                saveScreenshot(d, u"editor-link-dialog"_s);
                first = false;
            }
            // handled records that the lambda reached the dialog; it is checked after ask returns.
            handled = true;
            switch (c.finish) {
            case Finish::Return:
                QTest::keyClick(field, Qt::Key_Return);
                break;
            case Finish::OkButton:
                d->findChild<QPushButton*>(u"okButton"_s)->click();
                break;
            case Finish::CancelButton:
                d->findChild<QPushButton*>(u"cancelButton"_s)->click();
                break;
            case Finish::Escape:
                QTest::keyClick(field, Qt::Key_Escape);
                break;
            }
        });
        // Cancel and Escape answer nothing. Return and OK answer the field's text as it stands, so
        // an empty string is a real answer, distinct from no answer.
        const std::optional<QString> answer = LinkEditDialog::ask(&window, c.initial);
        ASSERT_TRUE(handled);
        // The field opens holding the initial address.
        EXPECT_EQ(shownText, c.initial);
        EXPECT_EQ(answer, c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Information pop-over

TEST(NoteInfoPopoverRules, TagCountIsThePartsBetweenCommasAndZeroWhenBlank) {
    // The count is the number of commas plus one, empty parts included, unless the whole text is
    // blank. So "a,b," gives 3 and "," gives 2, while "   " and "\t" give 0.
    struct Case {
        QString tags;
        int count;
    } cases[] = {
        {u""_s, 0},        {u"   "_s, 0},  {u"\t"_s, 0}, {u"work"_s, 1}, {u"a,b"_s, 2},
        {u"a, b ,c"_s, 3}, {u"a,b,"_s, 3}, {u","_s, 2},  {u" ,b"_s, 2},  {u"家,工作"_s, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoteInfoPopover::tagCount(c.tags), c.count) << c.tags.toStdString();
}

// The expected strings show the layout: the date as yyyy-MM-dd, the locale's AM/PM word, the
// 24-hour time, two spaces, then the locale's short weekday. So 14:30 still prints as 14:30 after
// the afternoon marker, and an invalid date-time gives an empty string.
TEST(NoteInfoPopoverRules, DatesUseTheLongPatternInTheLocale) {
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 30, 15));
    const QDateTime morning(QDate(2023, 12, 31), QTime(9, 5));
    struct Case {
        QLocale locale;
        QDateTime when;
        QString expected;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), afternoon,
         u"2024-03-05 PM 14:30  Tue"_s},
        {QLocale(QLocale::English, QLocale::UnitedStates), morning, u"2023-12-31 AM 09:05  Sun"_s},
        {QLocale(QLocale::Chinese, QLocale::China), afternoon, u"2024-03-05 下午 14:30  周二"_s},
        {QLocale(QLocale::English, QLocale::UnitedStates), QDateTime(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoteInfoPopover::formatDateTime(c.when, c.locale), c.expected);
}

// The sync status reads "Synced" only when the rid is non-empty and the finish flag is not 1. An
// empty rid, or a flag of 1, gives "Not synced yet". The other fields come from the note and the
// two arguments: tags "a,b,c" count as 3, and the attachment count 4 is passed through.
TEST_F(EditorWidgets, InfoForANoteFollowsItsSyncStateTagsAndSource) {
    struct Case {
        const char* name;
        QString rid;
        int isFinish;
        QString status;
    } cases[] = {
        {"never sent", QString(), 0, u"Not synced yet"_s},
        {"on the service", u"r1"_s, 0, u"Synced"_s},
        {"changed since", u"r1"_s, 1, u"Not synced yet"_s},
        {"other flag values count as sent", u"r1"_s, 2, u"Synced"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Note note;
        note.setRid(c.rid);
        note.setIsFinish(c.isFinish);
        note.setTag(u"a,b,c"_s);
        note.setSourceurl(u"https://example.com/page"_s);
        const QDateTime created(QDate(2024, 1, 2), QTime(3, 4, 5));
        note.setCreatetime(created);
        note.setUpdatetime(created.addDays(1));
        const NoteInfo info = NoteInfoPopover::infoFor(note, u"Work"_s, 4);
        EXPECT_EQ(info.syncStatus, c.status);
        EXPECT_EQ(info.notebookName, u"Work"_s);
        EXPECT_EQ(info.tagCount, 3);
        EXPECT_EQ(info.attachmentCount, 4);
        EXPECT_EQ(info.sourceUrl, u"https://example.com/page"_s);
        EXPECT_EQ(info.created, created);
        EXPECT_EQ(info.updated, created.addDays(1));
    }
}

// The popover must be a Qt::Popup of fixed size 430 by 354, centred on its anchor within one
// pixel. It sits no more than 6 pixels below the anchor, or the same distance above when the
// window is near the bottom, and its labels show the values given.
TEST_F(EditorWidgets, InfoPopoverShowsTheNoteBelowItsButton) {
    const QDateTime created(QDate(2024, 3, 5), QTime(14, 30, 15));
    const QDateTime updated(QDate(2024, 6, 1), QTime(8, 0, 0));
    NoteInfo info;
    info.notebookName = u"Work <b>notes</b>"_s;
    info.created = created;
    info.updated = updated;
    info.sourceUrl = QString();
    info.tagCount = 2;
    info.attachmentCount = 1;
    // The text looked up for this key must read "Synced" in English, which the label check below
    // requires.
    info.syncStatus = Strings::text(u"SYNC_STATUS_FINISH"_s);

    struct Case {
        const char* name;
        QPoint windowAt;
        bool above;
    } cases[] = {
        {"room below", QPoint(200, 100), false},
        {"too close to the bottom: above", QPoint(200, 760), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* anchor = new QToolButton(&window);
        anchor->setText(u"i"_s);
        anchor->setGeometry(300, 20, 28, 26);
        window.resize(640, 80);
        window.move(c.windowAt);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // Declared after the window, the popover is destroyed first at the end of each iteration,
        // so the window never deletes this stack object as its child.
        NoteInfoPopover popover(&window);
        popover.setInfo(info);
        popover.showBelow(anchor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        EXPECT_EQ(popover.windowType(), Qt::Popup);
        EXPECT_EQ(popover.size(), QSize(430, 354));
        // The anchor's global rectangle is compared with the popover's frame geometry, which
        // includes any window decoration.
        const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        const QRect shown = popover.frameGeometry();
        EXPECT_LE(qAbs(shown.center().x() - anchorRect.center().x()), 1);
        if (c.above) {
            EXPECT_LT(shown.bottom(), anchorRect.top());
            EXPECT_GE(shown.bottom(), anchorRect.top() - 6);
        } else {
            EXPECT_GT(shown.top(), anchorRect.bottom());
            EXPECT_LE(shown.top(), anchorRect.bottom() + 6);
        }
        auto text = [&](const char* name) {
            return popover.findChild<QLabel*>(QLatin1String(name))->text();
        };
        EXPECT_EQ(text("notebookValue"), u"Work <b>notes</b>"_s);
        EXPECT_EQ(text("createdValue"), NoteInfoPopover::formatDateTime(created));
        EXPECT_EQ(text("updatedValue"), NoteInfoPopover::formatDateTime(updated));
        // An empty source shows a fixed placeholder rather than an empty label, while the location
        // label stays empty.
        EXPECT_EQ(text("sourceValue"), u"无"_s);
        EXPECT_EQ(text("locationValue"), QString());
        EXPECT_EQ(text("tagCountValue"), u"2"_s);
        EXPECT_EQ(text("attachmentCountValue"), u"1"_s);
        EXPECT_EQ(text("syncStatusValue"), u"Synced"_s);
        // The two date pickers hold the same times as the labels, and the created picker is
        // read-only.
        EXPECT_EQ(popover.findChild<QDateTimeEdit*>(u"createdPicker"_s)->dateTime(), created);
        EXPECT_EQ(popover.findChild<QDateTimeEdit*>(u"updatedPicker"_s)->dateTime(), updated);
        EXPECT_TRUE(popover.findChild<QDateTimeEdit*>(u"createdPicker"_s)->isReadOnly());
        // Only the case below sets the info again, checking that a new source replaces the
        // placeholder, and saves the screenshot.
        if (!c.above) {
            NoteInfo clipped = info;
            clipped.sourceUrl = u"https://example.com/clipped/page.html"_s;
            popover.setInfo(clipped);
            EXPECT_EQ(text("sourceValue"), clipped.sourceUrl);
            settle();
            saveScreenshot(&popover, u"editor-info-popover"_s);
        }
        // A click elsewhere closes it.
        popover.close();
    }
}

// ---------------------------------------------------------------------------------------------
// Find bar

TEST_F(EditorWidgets, FindBarSearchesBothWaysAndBlankOrEscapeClosesIt) {
    // Blank means empty after trimming. A blank field closes the bar on Return or either command
    // instead of searching, and Escape closes it whatever the text.
    enum class Do { Return, NextButton, PreviousButton, NextCommand, PreviousCommand, Escape };
    struct Case {
        const char* name;
        QString text;
        Do action;
        int finds; // -1 none, 1 forward, 0 backward
        bool closes;
    } cases[] = {
        {"Return searches forward", u"plan"_s, Do::Return, 1, false},
        {"next searches forward", u"plan"_s, Do::NextButton, 1, false},
        {"previous searches backward", u"plan"_s, Do::PreviousButton, 0, false},
        {"next command", u"plan b"_s, Do::NextCommand, 1, false},
        {"previous command", u"plan b"_s, Do::PreviousCommand, 0, false},
        {"Return in an empty field closes", u""_s, Do::Return, -1, true},
        {"Return in a blank field closes", u" \t "_s, Do::Return, -1, true},
        {"a command with a blank field closes", u"  "_s, Do::PreviousCommand, -1, true},
        {"Escape closes", u"plan"_s, Do::Escape, -1, true},
    };
    QWidget window;
    auto* bar = new EditorSearchBar(&window);
    (new QVBoxLayout(&window))->addWidget(bar);
    window.resize(520, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* field = bar->findChild<QLineEdit*>(u"searchField"_s);
    auto* next = bar->findChild<QToolButton*>(u"findNextButton"_s);
    auto* previous = bar->findChild<QToolButton*>(u"findPreviousButton"_s);
    QSignalSpy finds(bar, &EditorSearchBar::findRequested);
    QSignalSpy closes(bar, &EditorSearchBar::closeRequested);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finds.clear();
        closes.clear();
        field->setText(c.text);
        field->setFocus();
        // Computed from the text just set, so the arrow buttons must follow the field as soon as
        // setText has run.
        const bool blank = c.text.trimmed().isEmpty();
        // The arrows are off while there is nothing to search for.
        EXPECT_EQ(next->isEnabled(), !blank);
        EXPECT_EQ(previous->isEnabled(), !blank);
        switch (c.action) {
        case Do::Return:
            QTest::keyClick(field, Qt::Key_Return);
            break;
        case Do::NextButton:
            QTest::mouseClick(next, Qt::LeftButton);
            break;
        case Do::PreviousButton:
            QTest::mouseClick(previous, Qt::LeftButton);
            break;
        case Do::NextCommand:
            // findNext and findPrevious are called directly, as a menu command would, not through
            // the arrow buttons.
            bar->findNext();
            break;
        case Do::PreviousCommand:
            bar->findPrevious();
            break;
        case Do::Escape:
            QTest::keyClick(field, Qt::Key_Escape);
            break;
        }
        // A search carries the text as it is in the field, plus a flag that is true for forward
        // and false for backward.
        if (c.finds < 0) {
            EXPECT_TRUE(finds.isEmpty());
        } else {
            ASSERT_EQ(finds.size(), 1);
            EXPECT_EQ(finds.at(0).at(0).toString(), c.text);
            EXPECT_EQ(finds.at(0).at(1).toBool(), c.finds == 1);
        }
        // Exactly one close request when the case closes the bar, none otherwise.
        EXPECT_EQ(closes.size(), c.closes ? 1 : 0);
    }
}

// showWithText shows the bar, focuses its field and fills it with the text fully selected, so
// typing replaces it.
TEST_F(EditorWidgets, FindBarShowsWithTheSelectionFocusedAndSelected) {
    QWidget window;
    auto* bar = new EditorSearchBar(&window);
    auto* other = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(bar);
    layout->addWidget(other);
    bar->hide();
    window.resize(520, 90);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Focus is only reported inside the active window, so the test activates it itself.
    QApplication::setActiveWindow(&window);
    // Focus starts in another field, so the later checks show that showWithText moved it.
    other->setFocus();
    auto* field = bar->findChild<QLineEdit*>(u"searchField"_s);

    bar->showWithText(u"quarterly plan"_s);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), u"quarterly plan"_s);
    EXPECT_EQ(field->selectedText(), u"quarterly plan"_s);
    settle();
    saveScreenshot(bar, u"editor-search-bar"_s);

    // No selection in the page: the last search stays.
    bar->hide();
    other->setFocus();
    // An empty text leaves the previous search in the field, which still receives focus.
    bar->showWithText(QString());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(bar->text(), u"quarterly plan"_s);
}

} // namespace
} // namespace pendra::test
