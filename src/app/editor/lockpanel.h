#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;

namespace pendra {

// The panel over an encrypted note: a password field, the unlock button and the note's password
// hint. Return or the button hands the typed password on; a blank one only shakes the panel.
// While the editor checks a password the panel is busy: input is off and a progress bar runs.
class LockPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShakeDuration = 500;   // ms
    static constexpr int kShakeCount = 4;        // times to each side
    static constexpr double kShakeExtent = 0.05; // of the panel's width

    explicit LockPanel(QWidget* parent = nullptr);

    // The hint line: the "PASSWORD_HINT_TIP" format filled with the note's hint.
    void setHint(const QString& passwordHint);
    QString hintText() const;

    QString password() const;
    void clearPassword();
    void focusPassword();
    // Focuses the field with its text selected, for typing the password again.
    void selectPasswordText();

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    // Moves the panel four times to the left and to the right of where it is and back, over
    // half a second.
    void shake();
    bool isShaking() const;

signals:
    void passwordEntered(const QString& password);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void submit();

    QLineEdit* m_password = nullptr;
    QPushButton* m_unlock = nullptr;
    QLabel* m_hint = nullptr;
    QProgressBar* m_progress = nullptr;
    QPropertyAnimation* m_shake = nullptr;
    QPoint m_shakeOrigin;
    bool m_busy = false;
};

} // namespace pendra
