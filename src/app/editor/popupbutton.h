#pragma once

#include <QComboBox>
#include <QIcon>

namespace pendra {

// A pop-up menu button. Items can be hidden from its list and still be the current item, and
// while the current item has no title and no icon the button shows a grey placeholder.
class PopUpButton : public QComboBox {
public:
    explicit PopUpButton(QWidget* parent = nullptr);

    void setPlaceholder(const QString& text) { m_placeholder = text; }
    QString placeholder() const { return m_placeholder; }
    // An icon the button always shows before the current item's title.
    void setButtonIcon(const QIcon& icon) { m_buttonIcon = icon; }

    // A hidden item is neither listed nor reachable with the keyboard.
    void setItemHidden(int index, bool hidden);
    bool isItemHidden(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_placeholder;
    QIcon m_buttonIcon;
};

} // namespace pendra
