#pragma once

#include <QToolButton>

class QVariantAnimation;

namespace pendra {

// The toolbar's sync button. While busy it is disabled, titled "syncing" and shows a spinner
// turning once a second; leaving the busy state waits for the current turn to end.
class SyncButton : public QToolButton {
public:
    explicit SyncButton(QWidget* parent = nullptr);

    void enterBusy();
    void leaveBusy();
    // Busy as the user sees it: from enterBusy() until the last turn has ended.
    bool isBusy() const { return m_shownBusy; }
    qreal spinnerAngle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void turnEnded();
    void showNormal();

    QIcon m_icon;
    QVariantAnimation* m_spin = nullptr;
    bool m_wantBusy = false;
    bool m_shownBusy = false;
    qreal m_angle = 0;
};

} // namespace pendra
