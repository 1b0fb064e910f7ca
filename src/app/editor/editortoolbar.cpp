/*
 * Builds the note editor's tool bar and turns user choices into signals, without touching the page
 * itself. The constructor places each group of controls in its own row widget inside a flow
 * layout, and creates the action buttons through addButton(), which stores each one in m_buttons
 * at its EditorAction index. applyStatus() goes the other way: it parses the page's "--" separated
 * status text to set check states, the family pop-up and the colour swatches. m_oldFontIndex is
 * shared by fontFamilyActivated(), selectFontFamily() and openFontPanel(). Each font or colour
 * dialog replaces any open one through its QPointer, and setReadOnly() toggles every widget
 * gathered in m_editingControls.
 */
#include "editortoolbar.h"

#include "colorswatch.h"
#include "common/strings.h"
#include "editoricons.h"
#include "editortheme.h"
#include "popupbutton.h"
#include "store/pdcategory.h"
#include "widgets/flowlayout.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <iterator>
#include <optional>

namespace pendra {

namespace {

// This relies on ShowAttachments being the last enumerator. It sizes m_buttons and is checked
// against the look table in addButton().
constexpr int kActionCount = int(EditorAction::ShowAttachments) + 1;
constexpr QSize kButtonSize(28, 26);
constexpr QSize kIconSize(18, 18);

// Status fields are split on this two-character text. A flag counts as set only when it equals
// kTrue exactly, so "True" or "1" leaves its button unchecked.
const QString kStatusSeparator = QStringLiteral("--");
const QString kTrue = QStringLiteral("true");
// This is a Strings key rather than a display text. It is looked up to title the last item of the
// family pop-up.
const QString kFontPanelKey = QStringLiteral("Font Panel...");

// The integer at the start of a text after white space, as a C-style number reader takes it;
// nullopt when there are no digits.
std::optional<qint64> leadingInteger(QStringView text) {
    // Leading white space is skipped first. For example "  -12px" reads -12 and "14px" reads 14.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype digitsFrom = i;
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Once the value reaches 10^12, further digits are still consumed but no longer added. The
        // result therefore stays below about 10^13 and the multiplication cannot overflow qint64.
        if (value < 1'000'000'000'000)
            value = value * 10 + (text[i].unicode() - u'0');
    }
    // A sign with no digits after it, such as "-" or "+px", or a text starting with a letter,
    // gives nullopt rather than 0.
    if (i == digitsFrom)
        return std::nullopt;
    return negative ? -value : value;
}

// "rgb(r, g, b)": the first four characters and the last are dropped and the rest must be
// three numbers separated by commas. A part that does not start with a number reads 0.
std::optional<QColor> parseRgb(const QString& field) {
    // Anything shorter than five characters cannot hold four leading characters plus a closing
    // one. The letters of the prefix themselves are never checked.
    if (field.size() < 5)
        return std::nullopt;
    // For "rgb(12, 34, 56)" this takes "12, 34, 56" and splits it into three parts.
    // "rgba(1,2,3,0.5)" becomes "(1,2,3,0.5", which has four parts and is rejected.
    const QStringList parts = field.mid(4, field.size() - 5).split(QLatin1Char(','));
    if (parts.size() != 3)
        return std::nullopt;
    int rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = int(qBound(qint64(0), leadingInteger(parts[i]).value_or(0), qint64(255)));
    return QColor(rgb[0], rgb[1], rgb[2]);
}

// Each component is written as two zero-padded hex digits and then upper-cased. For example (10,
// 255, 0) gives "#0AFF00".
QString hexOf(int r, int g, int b) {
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// A component in [0, 1] times 255, truncated.
int truncated255(double component) {
    // Clamping comes before scaling, so an extended-RGB 1.2 gives 255. The floor truncates, so 0.5
    // gives 127, not 128.
    return int(std::floor(qBound(0.0, component, 1.0) * 255.0));
}

// Each group becomes one child widget with a tight row inside. The flow layout therefore moves
// whole groups as items, never single buttons, and buttons within a group sit one pixel apart.
QHBoxLayout* addGroup(QWidget* host, QLayout* flow) {
    auto* group = new QWidget(host);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    flow->addWidget(group);
    return row;
}

} // namespace

// Item indexes of the family pop-up equal indexes into this list, because the constructor adds the
// items in this order. Entry 0 is empty and means "no family". selectFontFamily() takes the first
// entry that is a prefix of the page's family, so order decides which of two matching names wins.
const QStringList& EditorToolBar::fontFamilies() {
    static const QStringList families{
        QString(),
        QStringLiteral("Hiragino Sans GB"),
        QStringLiteral("Arial"),
        QStringLiteral("SimSun"),
        QStringLiteral("Sans Serif"),
        QStringLiteral("NSimSun"),
        QStringLiteral("SimHei"),
        QStringLiteral("Microsoft YaHei"),
        QStringLiteral("Times New Roman"),
        QStringLiteral("Courier New"),
        QStringLiteral("Tahoma"),
        QStringLiteral("Verdana"),
    };
    return families;
}

// Item 0 is kept empty and hidden so showFontSize() can use it for a size that has no title here.
// Index 3, "14px", is kDefaultFontSizeItem.
const QStringList& EditorToolBar::fontSizeTitles() {
    static const QStringList titles{
        QString(),
        QStringLiteral("10px"),
        QStringLiteral("12px"),
        QStringLiteral("14px"),
        QStringLiteral("16px"),
        QStringLiteral("18px"),
        QStringLiteral("24px"),
        QStringLiteral("32px"),
    };
    return titles;
}

// Item 0 stays empty and hidden, so a freshly built pop-up shows no line height. The activation
// handler emits nothing for an empty title.
const QStringList& EditorToolBar::lineHeightTitles() {
    static const QStringList titles{
        QString(),
        QStringLiteral("1"),
        QStringLiteral("1.2"),
        QStringLiteral("1.5"),
        QStringLiteral("1.75"),
        QStringLiteral("2"),
        QStringLiteral("2.5"),
        QStringLiteral("3"),
    };
    return titles;
}

// Qt's colour specs stand for the colour spaces as follows: Rgb and ExtendedRgb are the RGB
// spaces; an Hsv or Hsl colour without saturation, or a Cmyk colour with only black, is a grey,
// whose one component (value, lightness, or 1 - black) is written three times; every other
// colour, and an invalid one, is "transparent". Components are the exact stored values times
// 255, truncated, so 8-bit colours come back unchanged.
QString EditorToolBar::colorHex(const QColor& color) {
    switch (color.spec()) {
    case QColor::Rgb: {
        // Stored as 16-bit v, the component is v / 65535 and times 255 it is v / 257.
        const QRgba64 c = color.rgba64();
        return hexOf(c.red() / 257, c.green() / 257, c.blue() / 257);
    }
    case QColor::ExtendedRgb:
        return hexOf(truncated255(color.redF()), truncated255(color.greenF()),
                     truncated255(color.blueF()));
    case QColor::Hsv:
        // With no saturation, the RGB red channel equals the value. For example HSV (0, 0, 128)
        // gives "#808080"; a saturated HSV colour falls through to "transparent".
        if (color.hsvSaturationF() == 0.0f) {
            const int v = color.toRgb().rgba64().red() / 257;
            return hexOf(v, v, v);
        }
        break;
    case QColor::Hsl:
        // The same reasoning holds for HSL: with no saturation every RGB channel equals the
        // lightness, so red alone is enough.
        if (color.hslSaturationF() == 0.0f) {
            const int l = color.toRgb().rgba64().red() / 257;
            return hexOf(l, l, l);
        }
        break;
    case QColor::Cmyk:
        // With only black set, a black of 0.25 gives 1 - 0.25 = 0.75, times 255 is 191.25,
        // truncated to 191, written "#BFBFBF".
        if (color.cyanF() == 0.0f && color.magentaF() == 0.0f && color.yellowF() == 0.0f) {
            const int w = truncated255(1.0 - double(color.blackF()));
            return hexOf(w, w, w);
        }
        break;
    // Invalid colours, like chromatic HSV, HSL and CMYK ones, reach the "transparent" return
    // below.
    case QColor::Invalid:
        break;
    }
    return QStringLiteral("transparent");
}

EditorToolBar::EditorToolBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("editorToolBar"));
    // These rules apply to every QToolButton child, including the colour, information and
    // attachment buttons. The tints reuse editortheme::kInk's RGB with rising alpha for hover,
    // checked and pressed.
    setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid transparent; border-radius: 4px; background: "
        "transparent; padding: 1px; }"
        "QToolButton:hover { background: rgba(89, 65, 38, 18); border-color: rgba(89, 65, 38, "
        "40); }"
        "QToolButton:checked { background: rgba(89, 65, 38, 36); border-color: rgba(89, 65, 38, "
        "70); }"
        "QToolButton:pressed { background: rgba(89, 65, 38, 54); }"));
    // addButton() writes into m_buttons by index, so the list must already hold one slot per
    // action. Every action gets its button below, so no slot stays null.
    m_buttons.resize(kActionCount);

    auto* flowHost = new QWidget(this);
    flowHost->setObjectName(QStringLiteral("toolBox"));
    auto* flow = new FlowLayout(flowHost, 12, 5);
    flow->setContentsMargins(0, 0, 0, 0);

    // Notebook.
    m_notebook = new PopUpButton(flowHost);
    m_notebook->setObjectName(QStringLiteral("categoryPopUp"));
    m_notebook->setPlaceholder(Strings::text(QStringLiteral("EDITOR_TOOL_NOTEBOOK")));
    m_notebook->setToolTip(Strings::text(QStringLiteral("EDITOR_TOOL_NOTEBOOK")));
    m_notebook->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_notebook->setMinimumContentsLength(12);
    addGroup(flowHost, flow)->addWidget(m_notebook);

    // Font family, size and line height.
    QHBoxLayout* fonts = addGroup(flowHost, flow);
    fonts->setSpacing(4);
    m_family = new PopUpButton(flowHost);
    m_family->setObjectName(QStringLiteral("fontFamilyPopUp"));
    m_family->setPlaceholder(Strings::text(QStringLiteral("EDITOR_TOOL_FONT_FAMILY")));
    m_family->setToolTip(Strings::text(QStringLiteral("EDITOR_TOOL_FONT_FAMILY")));
    m_family->addItems(fontFamilies());
    // The separator and the "Font Panel..." item go after the families. fontFamilyActivated()
    // treats the last item, count() - 1, as the dialog entry.
    m_family->insertSeparator(m_family->count());
    m_family->addItem(Strings::text(kFontPanelKey));
    m_family->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_family->setMinimumContentsLength(11);
    m_family->setCurrentIndex(0);
    fonts->addWidget(m_family);

    m_size = new PopUpButton(flowHost);
    m_size->setObjectName(QStringLiteral("fontSizePopUp"));
    m_size->setToolTip(Strings::text(QStringLiteral("EDITOR_TOOL_FONT_SIZE")));
    m_size->addItems(fontSizeTitles());
    // The empty item 0 is hidden here and shown again only while showFontSize() displays a size
    // with no title.
    m_size->setItemHidden(0, true);
    m_size->setCurrentIndex(kDefaultFontSizeItem);
    fonts->addWidget(m_size);

    m_lineHeight = new PopUpButton(flowHost);
    m_lineHeight->setObjectName(QStringLiteral("lineHeightPopUp"));
    m_lineHeight->setToolTip(Strings::text(QStringLiteral("EDITOR_TOOL_LINE_HEIGHT")));
    m_lineHeight->setButtonIcon(editorIcon(EditorIcon::LineHeight));
    m_lineHeight->setIconSize(QSize(16, 16));
    m_lineHeight->addItems(lineHeightTitles());
    m_lineHeight->setItemHidden(0, true);
    m_lineHeight->setCurrentIndex(0);
    m_lineHeight->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_lineHeight->setMinimumContentsLength(3);
    fonts->addWidget(m_lineHeight);

    // Bold, italic, underline and the two colours.
    QHBoxLayout* style = addGroup(flowHost, flow);
    style->addWidget(addButton(EditorAction::Bold, QStringLiteral("EDITOR_TOOL_BOLD"), true));
    style->addWidget(addButton(EditorAction::Italic, QStringLiteral("EDITOR_TOOL_ITALIC"), true));
    style->addWidget(
        addButton(EditorAction::Underline, QStringLiteral("EDITOR_TOOL_UNDERLINE"), true));
    style->addSpacing(6);
    // One button and its swatch per colour both open the same panel for their target. target is
    // captured by value in the connections, since the lambda's own parameters end with the
    // constructor.
    auto colorButton = [&](ColorTarget target, EditorIcon icon, const QString& tipKey,
                           const QString& name, const QColor& initial, QToolButton*& button,
                           ColorSwatch*& swatch) {
        button = new QToolButton(flowHost);
        button->setObjectName(name);
        button->setIcon(editorIcon(icon));
        button->setIconSize(kIconSize);
        button->setFixedSize(kButtonSize);
        button->setAutoRaise(true);
        button->setToolTip(Strings::text(tipKey));
        swatch = new ColorSwatch(initial, flowHost);
        swatch->setObjectName(name + QStringLiteral("Swatch"));
        swatch->setToolTip(Strings::text(tipKey));
        connect(button, &QToolButton::clicked, this, [this, target] { openColorPanel(target); });
        connect(swatch, &ColorSwatch::clicked, this, [this, target] { openColorPanel(target); });
        style->addWidget(button);
        style->addWidget(swatch);
        style->addSpacing(4);
        // Both widgets join m_editingControls so that setReadOnly() disables colour changes too.
        m_editingControls << button << swatch;
    };
    colorButton(ColorTarget::Font, EditorIcon::FontColor, QStringLiteral("EDITOR_TOOL_FONT_COLOR"),
                QStringLiteral("fontColorButton"), Qt::black, m_fontColorButton, m_fontSwatch);
    colorButton(ColorTarget::Background, EditorIcon::BackgroundColor,
                QStringLiteral("EDITOR_TOOL_BACKGROUND_COLOR"),
                QStringLiteral("backgroundColorButton"), Qt::white, m_backgroundColorButton,
                m_backgroundSwatch);

    // Alignment.
    QHBoxLayout* align = addGroup(flowHost, flow);
    align->addWidget(
        addButton(EditorAction::AlignLeft, QStringLiteral("EDITOR_TOOL_ALIGN_LEFT"), true));
    align->addWidget(
        addButton(EditorAction::AlignCenter, QStringLiteral("EDITOR_TOOL_ALIGN_CENTER"), true));
    align->addWidget(
        addButton(EditorAction::AlignRight, QStringLiteral("EDITOR_TOOL_ALIGN_RIGHT"), true));
    align->addWidget(
        addButton(EditorAction::AlignJustify, QStringLiteral("EDITOR_TOOL_ALIGN_JUSTIFY"), true));

    // Lists and indentation.
    QHBoxLayout* lists = addGroup(flowHost, flow);
    lists->addWidget(
        addButton(EditorAction::BulletedList, QStringLiteral("EDITOR_TOOL_BULLETED_LIST")));
    lists->addWidget(
        addButton(EditorAction::NumberedList, QStringLiteral("EDITOR_TOOL_NUMBERED_LIST")));
    lists->addWidget(
        addButton(EditorAction::CheckListItem, QStringLiteral("EDITOR_TOOL_CHECKLIST")));
    lists->addWidget(addButton(EditorAction::Outdent, QStringLiteral("EDITOR_TOOL_OUTDENT")));
    lists->addWidget(addButton(EditorAction::Indent, QStringLiteral("EDITOR_TOOL_INDENT")));

    // Insertions.
    QHBoxLayout* insert = addGroup(flowHost, flow);
    insert->addWidget(addButton(EditorAction::Table, QStringLiteral("EDITOR_TOOL_TABLE")));
    insert->addWidget(
        addButton(EditorAction::HorizontalRule, QStringLiteral("EDITOR_TOOL_HORIZONTAL_RULE")));
    insert->addWidget(
        addButton(EditorAction::InsertTime, QStringLiteral("EDITOR_TOOL_INSERT_TIME")));

    // History and print.
    QHBoxLayout* history = addGroup(flowHost, flow);
    history->addWidget(addButton(EditorAction::Undo, QStringLiteral("EDITOR_TOOL_UNDO")));
    history->addWidget(addButton(EditorAction::Redo, QStringLiteral("EDITOR_TOOL_REDO")));
    history->addWidget(addButton(EditorAction::Print, QStringLiteral("EDITOR_TOOL_PRINT")));

    // Information and attachments keep to the right edge.
    QToolButton* info = addButton(EditorAction::ShowInfo, QStringLiteral("EDITOR_TOOL_NOTE_INFO"));
    QToolButton* attach =
        addButton(EditorAction::ShowAttachments, QStringLiteral("EDITOR_TOOL_ATTACHMENTS"));
    // Wide enough for the count beside the clip.
    attach->setMinimumSize(kButtonSize);
    attach->setMaximumSize(QWIDGETSIZE_MAX, kButtonSize.height());
    attach->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // These two buttons sit in their own layout outside flowHost. The flow host takes the stretch,
    // so the pair stays at the right edge.
    auto* right = new QHBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(1);
    right->addWidget(info, 0, Qt::AlignTop);
    right->addWidget(attach, 0, Qt::AlignTop);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(8, 5, 8, 6);
    root->setSpacing(12);
    root->addWidget(flowHost, 1);
    root->addLayout(right);
    root->setAlignment(right, Qt::AlignTop);

    // Everything but print, information and attachments changes the note.
    m_editingControls << m_notebook << m_family << m_size << m_lineHeight;
    for (EditorAction a :
         {EditorAction::Bold, EditorAction::Italic, EditorAction::Underline,
          EditorAction::AlignLeft, EditorAction::AlignCenter, EditorAction::AlignRight,
          EditorAction::AlignJustify, EditorAction::BulletedList, EditorAction::NumberedList,
          EditorAction::Outdent, EditorAction::Indent, EditorAction::CheckListItem,
          EditorAction::Table, EditorAction::HorizontalRule, EditorAction::InsertTime,
          EditorAction::Undo, EditorAction::Redo})
        m_editingControls << m_buttons[int(a)];

    // QComboBox::activated fires only on user choice, not on setCurrentIndex(). applyStatus(),
    // showFontSize() and setNotebooks() therefore update the pop-ups without emitting any of these
    // signals.
    connect(m_family, &QComboBox::activated, this, &EditorToolBar::fontFamilyActivated);
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        const QString title = m_size->itemText(index);
        // The hidden empty item emits nothing. When showFontSize() has put a number in item 0,
        // choosing it emits that bare number, such as "15", without "px".
        if (!title.isEmpty())
            emit fontSizeChosen(title);
    });
    connect(m_lineHeight, &QComboBox::activated, this, [this](int index) {
        const QString title = m_lineHeight->itemText(index);
        if (!title.isEmpty())
            emit lineHeightChosen(title);
    });
    connect(m_notebook, &QComboBox::activated, this, [this](int index) {
        // Separators and items without data convert to 0, so only real notebook ids, which are
        // positive, are reported.
        const qint64 id = m_notebook->itemData(index).toLongLong();
        if (id > 0)
            emit notebookChosen(id);
    });
}

EditorToolBar::~EditorToolBar() = default;

// Each button's icon and object name come from kLooks, indexed by int(action). The table must
// therefore stay in enum order: the static_assert only checks the count, and the Q_ASSERT catches
// a misplaced row in debug builds.
QToolButton* EditorToolBar::addButton(EditorAction action, const QString& tipKey, bool checkable) {
    struct Look {
        EditorAction action;
        EditorIcon icon;
        const char* name;
    };
    static constexpr Look kLooks[] = {
        {EditorAction::Bold, EditorIcon::Bold, "boldButton"},
        {EditorAction::Italic, EditorIcon::Italic, "italicButton"},
        {EditorAction::Underline, EditorIcon::Underline, "underlineButton"},
        {EditorAction::AlignLeft, EditorIcon::AlignLeft, "alignLeftButton"},
        {EditorAction::AlignCenter, EditorIcon::AlignCenter, "alignCenterButton"},
        {EditorAction::AlignRight, EditorIcon::AlignRight, "alignRightButton"},
        {EditorAction::AlignJustify, EditorIcon::AlignJustify, "alignJustifyButton"},
        {EditorAction::BulletedList, EditorIcon::BulletedList, "bulletedListButton"},
        {EditorAction::NumberedList, EditorIcon::NumberedList, "numberedListButton"},
        {EditorAction::Outdent, EditorIcon::Outdent, "outdentButton"},
        {EditorAction::Indent, EditorIcon::Indent, "indentButton"},
        {EditorAction::CheckListItem, EditorIcon::CheckList, "checkListButton"},
        {EditorAction::Table, EditorIcon::Table, "tableButton"},
        {EditorAction::HorizontalRule, EditorIcon::HorizontalRule, "horizontalRuleButton"},
        {EditorAction::InsertTime, EditorIcon::InsertTime, "insertTimeButton"},
        {EditorAction::Undo, EditorIcon::Undo, "undoButton"},
        {EditorAction::Redo, EditorIcon::Redo, "redoButton"},
        {EditorAction::Print, EditorIcon::Print, "printButton"},
        {EditorAction::ShowInfo, EditorIcon::Info, "infoButton"},
        {EditorAction::ShowAttachments, EditorIcon::Attachment, "attachmentButton"},
    };
    static_assert(std::size(kLooks) == kActionCount);
    const Look& look = kLooks[int(action)];
    Q_ASSERT(look.action == action);
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(look.name));
    b->setIcon(editorIcon(look.icon));
    b->setIconSize(kIconSize);
    b->setFixedSize(kButtonSize);
    b->setAutoRaise(true);
    b->setCheckable(checkable);
    b->setToolTip(Strings::text(tipKey));
    b->setFocusPolicy(Qt::NoFocus); // the page keeps the caret
    // For checkable buttons the click arrives after the check state has toggled. The bar only
    // reports the action and leaves applying it to the editor.
    connect(b, &QToolButton::clicked, this, [this, action] { emit actionTriggered(action); });
    m_buttons[int(action)] = b;
    return b;
}

// The last item opens the font dialog instead of choosing a family. The pop-up is put back on
// m_oldFontIndex through a zero timer, so the reset runs after this activation handling returns.
void EditorToolBar::fontFamilyActivated(int index) {
    if (index == m_family->count() - 1) {
        openFontPanel();
        QTimer::singleShot(0, this, [this] { m_family->setCurrentIndex(m_oldFontIndex); });
        return;
    }
    // The empty item 0, and any other item with an empty title, neither emits a signal nor
    // replaces m_oldFontIndex.
    const QString family = m_family->itemText(index);
    if (family.isEmpty())
        return;
    m_oldFontIndex = index;
    emit fontFamilyChosen(family);
}

void EditorToolBar::openFontPanel() {
    // Only one font dialog exists at a time. WA_DeleteOnClose deletes the old one on close, and
    // the QPointer then reads null.
    if (m_fontDialog)
        m_fontDialog->close();
    auto* dialog = new QFontDialog(this);
    dialog->setObjectName(QStringLiteral("fontPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFontDialog::DontUseNativeDialog);
    // The dialog starts on the family last chosen or matched. For index 0 the empty entry leaves
    // the dialog's own default font.
    const QString family = fontFamilies().value(m_oldFontIndex);
    if (!family.isEmpty())
        dialog->setCurrentFont(QFont(family));
    // The dialog's choice is forwarded signal to signal. The pop-up and m_oldFontIndex are not
    // changed by it.
    connect(dialog, &QFontDialog::fontSelected, this, &EditorToolBar::fontPanelFontChosen);
    m_fontDialog = dialog;
    dialog->open();
}

void EditorToolBar::openColorPanel(ColorTarget target) {
    if (m_colorDialog)
        m_colorDialog->close();
    const bool font = target == ColorTarget::Font;
    // The panel starts on the swatch's current colour, which applyStatus() or an earlier choice
    // last set.
    auto* dialog = new QColorDialog(font ? fontColor() : backgroundColor(), this);
    dialog->setObjectName(QStringLiteral("colorPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setWindowTitle(Strings::text(font ? QStringLiteral("EDITOR_TOOL_FONT_COLOR")
                                              : QStringLiteral("EDITOR_TOOL_BACKGROUND_COLOR")));
    connect(dialog, &QColorDialog::colorSelected, this, [this, font](const QColor& color) {
        (font ? m_fontSwatch : m_backgroundSwatch)->setColor(color);
        if (font)
            emit fontColorChosen(colorHex(color));
        else
            emit backgroundColorChosen(colorHex(color));
    });
    m_colorDialog = dialog;
    dialog->open();
}

void EditorToolBar::applyStatus(const QString& status) {
    if (status.isNull())
        return;
    // Field 0, the size, is not read here; the size pop-up is updated through showFontSize(). For
    // example "14px--Arial--true--false--false--rgb(0, 0, 0)--rgb(255, 255,
    // 255)--true--false--false--false" selects Arial, checks Bold and AlignLeft, and sets both
    // swatches.
    const QStringList fields = status.split(kStatusSeparator);
    if (fields.size() < 2)
        return;
    selectFontFamily(fields[1]);
    auto highlight = [&](int field, EditorAction action) {
        // A field missing from a short status leaves its button as it was instead of unchecking
        // it.
        if (field < fields.size())
            m_buttons[int(action)]->setChecked(fields[field] == kTrue);
    };
    highlight(2, EditorAction::Bold);
    highlight(3, EditorAction::Italic);
    highlight(4, EditorAction::Underline);
    if (fields.size() > 5) {
        // A colour field that parseRgb() rejects keeps the swatch's previous colour.
        if (const auto color = parseRgb(fields[5]))
            m_fontSwatch->setColor(*color);
    }
    if (fields.size() > 6) {
        if (const auto color = parseRgb(fields[6]))
            m_backgroundSwatch->setColor(*color);
    }
    highlight(7, EditorAction::AlignLeft);
    highlight(8, EditorAction::AlignCenter);
    highlight(9, EditorAction::AlignRight);
    highlight(10, EditorAction::AlignJustify);
}

// Quotes are stripped and case is ignored before a prefix test. For example "\"Times New Roman\",
// serif" becomes "times new roman, serif" and matches index 8. A family with no match selects the
// empty item 0.
void EditorToolBar::selectFontFamily(const QString& field) {
    QString family = field;
    family.remove(QLatin1Char('"'));
    family.remove(QLatin1Char('\''));
    family = family.toLower();
    int match = 0;
    const QStringList& families = fontFamilies();
    for (int i = 0; i < families.size(); ++i) {
        // The empty entry stands for "no family" and matches nothing.
        if (!families[i].isEmpty() && family.startsWith(families[i].toLower())) {
            match = i;
            break;
        }
    }
    m_family->setCurrentIndex(match);
    // Storing the match means a later "Font Panel..." cancel returns to it, and the panel opens on
    // it.
    m_oldFontIndex = match;
}

void EditorToolBar::showFontSize(double pointSize) {
    // NaN and infinities are ignored. Other values are clamped to ±10^12 before conversion so the
    // cast to qint64 is defined.
    if (!std::isfinite(pointSize))
        return;
    const qint64 size = qint64(qBound(-1e12, pointSize, 1e12)); // truncates toward zero
    int match = -1;
    for (int i = 0; i < m_size->count(); ++i) {
        // Titles are compared by their leading integer, so "14px" matches 14. An empty item 0
        // reads nullopt, which equals no size.
        if (leadingInteger(m_size->itemText(i)) == size) {
            match = i;
            break;
        }
    }
    if (match < 0) {
        // For 15.7 the size is 15. No title reads 15, so item 0 becomes "15", is shown and is
        // selected.
        m_size->setItemText(0, QString::number(size));
        m_size->setItemHidden(0, false);
        m_size->setCurrentIndex(0);
        return;
    }
    // A match on item 0 means it already shows this number and stays visible. Any other match
    // hides and empties it again.
    if (match != 0) {
        m_size->setItemHidden(0, true);
        m_size->setItemText(0, QString());
    }
    m_size->setCurrentIndex(match);
}

void EditorToolBar::resetFontSize() {
    // The order matches the constructor: item 0 is hidden and empty, and "14px" is selected.
    m_size->setItemHidden(0, true);
    m_size->setItemText(0, QString());
    m_size->setCurrentIndex(kDefaultFontSizeItem);
}

void EditorToolBar::setNotebooks(const QList<PDCategory>& privateNotebooks,
                                 const QList<PDCategory>& sharedNotebooks,
                                 qint64 selectedNotebookId) {
    // clear() drops every item, including the separator, so each call rebuilds the whole list.
    m_notebook->clear();
    const QString indent = QStringLiteral("  ");
    auto addLevel = [&](const QList<PDCategory>& notebooks) {
        // Sub-notebooks in the order given, under their parent; deeper levels are not shown.
        QHash<qint64, QList<const PDCategory*>> children;
        // The map holds pointers into the caller's list, which stays alive for this call. A
        // sub-notebook whose parent is not top-level in the same list, such as a third-level one,
        // is never added.
        for (const PDCategory& c : notebooks) {
            if (c.parent() != 0)
                children[c.parent()].append(&c);
        }
        for (const PDCategory& top : notebooks) {
            if (top.parent() != 0)
                continue;
            // Each item's data is the notebook's row id. findData() and selectedNotebookId() rely
            // on this.
            m_notebook->addItem(top.name(), top.id());
            for (const PDCategory* sub : children.value(top.id()))
                m_notebook->addItem(indent + sub->name(), sub->id());
        }
    };
    addLevel(privateNotebooks);
    // The separator is inserted even when either list is empty.
    m_notebook->insertSeparator(m_notebook->count());
    addLevel(sharedNotebooks);
    int selected = 0;
    // An id of 0 or less, or one not found in the pop-up, leaves item 0 selected.
    if (selectedNotebookId > 0) {
        const int found = m_notebook->findData(selectedNotebookId);
        if (found >= 0)
            selected = found;
    }
    m_notebook->setCurrentIndex(selected);
}

qint64 EditorToolBar::selectedNotebookId() const {
    // With no current item, or a separator selected, the data is invalid and reads 0.
    return m_notebook->currentData().toLongLong();
}

void EditorToolBar::setReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    // Only the enabled state changes. The flag is just kept for isReadOnly(), and
    // m_editingControls decides which widgets are affected.
    for (QWidget* w : std::as_const(m_editingControls))
        w->setEnabled(!readOnly);
}

void EditorToolBar::setAttachmentCount(int count) {
    QToolButton* b = m_buttons[int(EditorAction::ShowAttachments)];
    // A count of 0 or below shows only the icon. Any positive count shows its number beside the
    // clip.
    b->setText(count > 0 ? QString::number(count) : QString());
    b->setToolButtonStyle(count > 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

QColor EditorToolBar::fontColor() const {
    return m_fontSwatch->color();
}

QColor EditorToolBar::backgroundColor() const {
    return m_backgroundSwatch->color();
}

QAbstractButton* EditorToolBar::button(EditorAction action) const {
    // QList::value() returns nullptr for an index outside the list instead of failing.
    return m_buttons.value(int(action));
}

QAbstractButton* EditorToolBar::fontColorButton() const {
    return m_fontColorButton;
}

QAbstractButton* EditorToolBar::backgroundColorButton() const {
    return m_backgroundColorButton;
}

QComboBox* EditorToolBar::fontFamilyPopUp() const {
    return m_family;
}

QComboBox* EditorToolBar::fontSizePopUp() const {
    return m_size;
}

QComboBox* EditorToolBar::lineHeightPopUp() const {
    return m_lineHeight;
}

QComboBox* EditorToolBar::notebookPopUp() const {
    return m_notebook;
}

void EditorToolBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole bar is filled, then a one-pixel line is drawn along its bottom row as the border
    // to the page.
    p.fillRect(rect(), editortheme::kBarBackground);
    p.setPen(editortheme::kBarBorder);
    p.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace pendra
