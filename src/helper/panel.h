#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QLabel;

namespace pendra {

class BackgroundView;

// The quick-note panel's window: borderless and see-through around its drawn background, with a
// text view, a close button and a save button. Escape closes it.
class Panel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 328;
    static constexpr int kHeight = 268;

    explicit Panel(QWidget* parent = nullptr);

    QPlainTextEdit* textView() const { return m_text; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* closeButton() const { return m_close; }
    BackgroundView* background() const { return m_background; }

signals:
    void saveRequested();
    void closeRequested();
    // The window stopped being the active one while shown.
    void resignedKey();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    BackgroundView* m_background;
    QLabel* m_title;
    QPlainTextEdit* m_text;
    QPushButton* m_save;
    QPushButton* m_close;
};

} // namespace pendra
