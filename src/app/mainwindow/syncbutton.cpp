/*
 * Switches the toolbar's sync button between a normal and a busy look. enterBusy() and leaveBusy()
 * only record the wanted state, while a one-second animation turns the spinner. Each time a turn
 * finishes, turnEnded() either starts another turn or returns to the normal look, so even a short
 * sync shows one full turn. paintEvent() draws the spinner over the button only while the busy
 * look is shown.
 */
#include "syncbutton.h"

#include "common/strings.h"
#include "widgets/toolbaricons.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QVariantAnimation>

namespace pendra {

SyncButton::SyncButton(QWidget* parent)
    : QToolButton(parent) {
    setObjectName(QStringLiteral("syncButton"));
    m_icon = toolbarIcon(ToolbarIcon::Sync);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    setMinimumWidth(64);
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(-360.0); // one turn, counter-clockwise
    m_spin->setDuration(1000);
    m_spin->setEasingCurve(QEasingCurve::Linear);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toReal();
        update();
    });
    connect(m_spin, &QVariantAnimation::finished, this, [this] { turnEnded(); });
    // Sets the normal icon, title and enabled state from the start.
    showNormal();
}

void SyncButton::enterBusy() {
    m_wantBusy = true;
    // Already spinning: turnEnded() keeps restarting the running turn while m_wantBusy is set.
    if (m_shownBusy)
        return;
    m_shownBusy = true;
    setEnabled(false);
    setText(Strings::text(QStringLiteral("SYNC_BTN_TITLE_ING")));
    // A blank icon keeps the title where it was; the spinner is drawn in the icon's place.
    QPixmap blank(iconSize());
    blank.fill(Qt::transparent);
    setIcon(QIcon(blank));
    m_spin->start();
}

void SyncButton::leaveBusy() {
    m_wantBusy = false;
    // Goes back at once only when no turn is running; otherwise turnEnded() does it when the
    // current turn finishes.
    if (m_shownBusy && m_spin->state() != QAbstractAnimation::Running)
        showNormal();
}

void SyncButton::turnEnded() {
    if (m_wantBusy)
        m_spin->start();
    else
        showNormal();
}

void SyncButton::showNormal() {
    m_shownBusy = false;
    m_angle = 0;
    setIcon(m_icon);
    setEnabled(true);
    setText(Strings::text(QStringLiteral("SYNC_BTN_TITLE_NORMAL")));
    update();
}

void SyncButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (!m_shownBusy)
        return;
    // The spinner takes the icon's place above the title.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, 6 + iconSize().height() / 2.0);
    p.translate(centre);
    p.rotate(m_angle);
    // With the 24-pixel icon this gives a radius of 10.
    const int r = iconSize().width() / 2 - 2;
    QPen pen(QColor(89, 65, 38), 2.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Angles are in sixteenths of a degree: a 300-degree arc starting at 30 degrees leaves a
    // 60-degree gap that makes the turning visible.
    p.drawArc(QRectF(-r, -r, 2 * r, 2 * r), 30 * 16, 300 * 16);
}

} // namespace pendra
