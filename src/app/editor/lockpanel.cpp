/*
 * Collects the password for a locked note on a fixed-width card. Return in the field and the
 * unlock button both go through submit(), which ignores input while busy, shakes the panel on a
 * blank entry, and otherwise emits passwordEntered with the text as typed. setBusy turns input off
 * and shows the indeterminate bar, and hands focus back to the field when it ends. The shake is a
 * position animation whose key frames are rebuilt on each call around a remembered origin, and
 * paintEvent draws the card and its shadow itself.
 */
#include "lockpanel.h"

#include "common/strings.h"
#include "editoricons.h"
#include "editortheme.h"
#include "text/stringutil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace pendra {

LockPanel::LockPanel(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("lockPanel"));
    setFixedWidth(360);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("lockIcon"));
    // The pixmap is made at the widget's device pixel ratio so the 40x40 icon stays sharp on
    // high-density screens.
    icon->setPixmap(editorIcon(EditorIcon::Lock).pixmap(QSize(40, 40), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);

    auto* title = new QLabel(Strings::text(QStringLiteral("LOCK_PANEL_TITLE")), this);
    title->setObjectName(QStringLiteral("lockTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    tf.setBold(true);
    title->setFont(tf);
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, editortheme::kInk);
    title->setPalette(tp);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(
        Strings::text(QStringLiteral("LOCK_PANEL_PASSWORD_PLACEHOLDER")));
    m_password->setMinimumHeight(28);

    m_unlock = new QPushButton(Strings::text(QStringLiteral("LOCK_PANEL_UNLOCK")), this);
    m_unlock->setObjectName(QStringLiteral("unlockButton"));
    m_unlock->setAutoDefault(false);
    m_unlock->setMinimumHeight(28);
    QPalette bp = m_unlock->palette();
    // Only the active and inactive groups take the accent, so while busy the disabled button keeps
    // the style's disabled colour.
    bp.setColor(QPalette::Active, QPalette::ButtonText, editortheme::kAccent);
    bp.setColor(QPalette::Inactive, QPalette::ButtonText, editortheme::kAccent);
    m_unlock->setPalette(bp);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("busyIndicator"));
    m_progress->setRange(0, 0); // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    QSizePolicy keep = m_progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // the panel keeps its height when the bar goes
    m_progress->setSizePolicy(keep);
    m_progress->hide();

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("hintLabel"));
    m_hint->setTextFormat(Qt::PlainText); // the hint is the note owner's text
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignCenter);
    QPalette hp = m_hint->palette();
    hp.setColor(QPalette::WindowText, editortheme::kMutedText);
    m_hint->setPalette(hp);
    // Fills the label from the format with an empty hint, so the line is already there before a
    // note's hint is set.
    setHint(QString());

    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    entry->addWidget(m_password, 1);
    entry->addWidget(m_unlock);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 22, 28, 20);
    column->setSpacing(10);
    column->addWidget(icon);
    column->addWidget(title);
    column->addSpacing(4);
    column->addLayout(entry);
    column->addWidget(m_progress);
    column->addWidget(m_hint);

    // Animating the panel's own pos property moves the whole card within its parent.
    m_shake = new QPropertyAnimation(this, "pos", this);
    m_shake->setDuration(kShakeDuration);

    connect(m_password, &QLineEdit::returnPressed, this, &LockPanel::submit);
    connect(m_unlock, &QPushButton::clicked, this, &LockPanel::submit);
    // When the animation finishes, the panel is put back exactly on the origin recorded by
    // shake().
    connect(m_shake, &QPropertyAnimation::finished, this, [this] { move(m_shakeOrigin); });
}

void LockPanel::setHint(const QString& passwordHint) {
    m_hint->setText(Strings::format(QStringLiteral("PASSWORD_HINT_TIP"), passwordHint));
}

QString LockPanel::hintText() const {
    return m_hint->text();
}

QString LockPanel::password() const {
    return m_password->text();
}

void LockPanel::clearPassword() {
    m_password->clear();
}

void LockPanel::focusPassword() {
    m_password->setFocus(Qt::OtherFocusReason);
}

void LockPanel::selectPasswordText() {
    m_password->setFocus(Qt::OtherFocusReason);
    m_password->selectAll();
}

void LockPanel::setBusy(bool busy) {
    m_busy = busy;
    m_password->setEnabled(!busy);
    m_unlock->setEnabled(!busy);
    m_progress->setVisible(busy);
    // Focus returns to the field only when the check ends, so a rejected password can be retyped
    // at once.
    if (!busy)
        focusPassword();
}

void LockPanel::submit() {
    // A submit while a check runs is dropped, so only one password is checked at a time.
    if (m_busy)
        return;
    const QString typed = m_password->text();
    // Only spaces and tabs count as blank: a field holding just those shakes the panel, while a
    // real password is emitted untrimmed, with any surrounding spaces.
    if (trimSpacesAndTabs(typed).isEmpty()) {
        shake();
        return;
    }
    emit passwordEntered(typed);
}

void LockPanel::shake() {
    // Taking pos() during a running shake would record a displaced point and make the panel drift
    // further with each quick repeat.
    if (m_shake->state() == QAbstractAnimation::Running)
        m_shake->stop(); // start again from where the last shake began
    else
        m_shakeOrigin = pos();
    // With the fixed 360-pixel width and kShakeExtent 0.05 the offset is qRound(18.0) = 18 pixels.
    const QPoint offset(qRound(width() * kShakeExtent), 0);
    // Out to one side, across to the other, ..., and back, at an even speed.
    const int legs = 2 * kShakeCount;
    // Frames from an earlier shake are dropped first, since they were built around that shake's
    // origin.
    m_shake->setKeyValues({});
    m_shake->setKeyValueAt(0, m_shakeOrigin);
    // With kShakeCount 4 there are 8 legs and turning points at 1/16, 3/16, ..., 15/16 of the run,
    // left on odd i and right on even i; the first and last half-legs cover one offset in 1/16,
    // the middle legs two offsets in 2/16, hence the even speed.
    for (int i = 1; i <= legs; ++i) {
        const QPoint to = i % 2 ? m_shakeOrigin - offset : m_shakeOrigin + offset;
        m_shake->setKeyValueAt(double(2 * i - 1) / (2.0 * legs), to);
    }
    m_shake->setKeyValueAt(1, m_shakeOrigin);
    m_shake->start();
}

bool LockPanel::isShaking() const {
    return m_shake->state() == QAbstractAnimation::Running;
}

void LockPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1.5-pixel inset keeps the 1-pixel border inside the widget, and the extra pixel at the
    // bottom leaves room for the shadow drawn 1.5 lower, whose bottom lands at height - 1.
    const QRectF card = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -2.5);
    // A soft shadow below the card.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 18));
    p.drawRoundedRect(card.translated(0, 1.5), 10, 10);
    p.setPen(QPen(editortheme::kPanelBorder, 1));
    p.setBrush(editortheme::kPanelBackground);
    p.drawRoundedRect(card, 10, 10);
}

} // namespace pendra
