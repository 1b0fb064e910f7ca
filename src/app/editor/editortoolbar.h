#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QColorDialog;
class QComboBox;
class QFontDialog;
class QToolButton;

namespace pendra {

class ColorSwatch;
class PDCategory;
class PopUpButton;

// The commands of the editor's tool bar that act on the page without a value.
enum class EditorAction {
    Bold,
    Italic,
    Underline,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    BulletedList,
    NumberedList,
    Outdent,
    Indent,
    CheckListItem,
    Table,
    HorizontalRule,
    InsertTime,
    Undo,
    Redo,
    Print,
    ShowInfo,
    ShowAttachments,
};

// The note editor's formatting tool bar: the notebook pop-up, font family, size and line height,
// bold, italic and underline, text and highlight colours, alignment, lists and indentation,
// insertions, undo, redo and print, and the information and attachment buttons. It only reports
// what the user chose; the editor applies it to the page and feeds the caret's formatting back
// through applyStatus().
class EditorToolBar : public QWidget {
    Q_OBJECT

public:
    // The font-family pop-up's entries before its separator and "Font Panel..." item: an empty
    // entry, then the families.
    static const QStringList& fontFamilies();
    // The font-size and line-height titles; item 0 of each is a hidden, empty item.
    static const QStringList& fontSizeTitles();
    static const QStringList& lineHeightTitles();
    // The size item a freshly loaded note shows ("14px", the page's body size).
    static constexpr int kDefaultFontSizeItem = 3;

    // A colour as the page's colour commands take it: "#RRGGBB" of each component times 255,
    // truncated; a grey uses its one component three times; "transparent" for anything else.
    static QString colorHex(const QColor& color);

    explicit EditorToolBar(QWidget* parent = nullptr);
    ~EditorToolBar() override;

    // Shows the formatting at the caret from the page's status text: eleven fields joined by
    // "--" (size, family, bold, italic, underline, text colour, background colour, left,
    // centre, right, justified). A null text or one of fewer than two fields changes nothing.
    void applyStatus(const QString& status);

    // Selects the size item whose title has the given point size (truncated); when none has,
    // item 0 shows the number and is selected.
    void showFontSize(double pointSize);
    // Selects the default size item and hides item 0 again.
    void resetFontSize();

    // Fills the notebook pop-up: the private notebooks, a separator, the shared ones; each
    // top-level notebook is followed by its sub-notebooks, indented by two spaces. Selects the
    // notebook with the given row id, else item 0.
    void setNotebooks(const QList<PDCategory>& privateNotebooks,
                      const QList<PDCategory>& sharedNotebooks, qint64 selectedNotebookId);
    // The row id of the notebook item shown, 0 for none.
    qint64 selectedNotebookId() const;

    // Read-only (a note in the trash, or locked): every control that would change the note is
    // disabled; print, information and attachments stay available.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

    // The number shown on the attachment button (nothing for 0).
    void setAttachmentCount(int count);

    // The family item last chosen or matched by the status.
    int oldFontIndex() const { return m_oldFontIndex; }
    QColor fontColor() const;
    QColor backgroundColor() const;

    QAbstractButton* button(EditorAction action) const;
    QAbstractButton* fontColorButton() const;
    QAbstractButton* backgroundColorButton() const;
    QComboBox* fontFamilyPopUp() const;
    QComboBox* fontSizePopUp() const;
    QComboBox* lineHeightPopUp() const;
    QComboBox* notebookPopUp() const;

signals:
    void actionTriggered(pendra::EditorAction action);
    void fontFamilyChosen(const QString& family);
    // A font picked in the font dialog opened from "Font Panel...".
    void fontPanelFontChosen(const QFont& font);
    void fontSizeChosen(const QString& size);
    void lineHeightChosen(const QString& lineHeight);
    void notebookChosen(qint64 notebookId);
    // Colours in the form colorHex() writes.
    void fontColorChosen(const QString& color);
    void backgroundColorChosen(const QString& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class ColorTarget { Font, Background };

    QToolButton* addButton(EditorAction action, const QString& tipKey, bool checkable = false);
    void fontFamilyActivated(int index);
    void openFontPanel();
    void openColorPanel(ColorTarget target);
    void selectFontFamily(const QString& field);

    QList<QToolButton*> m_buttons; // indexed by EditorAction
    PopUpButton* m_family = nullptr;
    PopUpButton* m_size = nullptr;
    PopUpButton* m_lineHeight = nullptr;
    PopUpButton* m_notebook = nullptr;
    QToolButton* m_fontColorButton = nullptr;
    QToolButton* m_backgroundColorButton = nullptr;
    ColorSwatch* m_fontSwatch = nullptr;
    ColorSwatch* m_backgroundSwatch = nullptr;
    QList<QWidget*> m_editingControls;
    QPointer<QColorDialog> m_colorDialog;
    QPointer<QFontDialog> m_fontDialog;
    int m_oldFontIndex = 0;
    bool m_readOnly = false;
};

} // namespace pendra
