#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace pendra {

// The find bar above the note: a find field with previous and next buttons. Return and "next"
// search forward, "previous" backward; searching with a blank field, Escape and the close button
// ask for the bar to be hidden.
class EditorSearchBar : public QWidget {
    Q_OBJECT

public:
    explicit EditorSearchBar(QWidget* parent = nullptr);

    QString text() const;
    // Shows the bar, puts the text in the field when there is one, and focuses the field with
    // its text selected.
    void showWithText(const QString& text);

    void findNext();
    void findPrevious();

signals:
    void findRequested(const QString& text, bool forward);
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void find(bool forward);

    QLineEdit* m_field = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
};

} // namespace pendra
