/*
 * Owns the quick-note Panel and drives its life. setHasActivePanel either opens the panel with a
 * fade-in under the anchor or fades it out and then closes it on a timer, and it signals only real
 * changes. Saving hands the text to AppMessenger and keeps its id and text. When quickNoteTaken
 * names that id, the panel is cleared if it still holds the same text. The panel, fade and close
 * timer are created together on first use.
 */
#include "panelcontroller.h"

#include "appmessenger.h"
#include "backgroundview.h"
#include "panel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace pendra {

PanelController::PanelController(AppMessenger* messenger, AnchorProvider anchor, QObject* parent)
    : QObject(parent)
    , m_messenger(messenger)
    , m_anchor(std::move(anchor)) {
    connect(m_messenger, &AppMessenger::quickNoteTaken, this, [this](const QString& id) {
        // Only the last save's id counts; a confirmation for an earlier note changes nothing.
        if (id != m_sentId)
            return;
        // Only the text that went out is cleared; what was typed since stays.
        if (m_panel && m_panel->textView()->toPlainText() == m_sentText)
            m_panel->textView()->clear();
        m_sentId.clear();
        m_sentText.clear();
    });
}

PanelController::~PanelController() {
    // The panel has no parent, so it is deleted here; a null QPointer makes this do nothing.
    delete m_panel.data();
}

Panel* PanelController::panel() {
    if (!m_panel) {
        // Created without a parent as its own top-level window.
        m_panel = new Panel;
        connect(m_panel, &Panel::saveRequested, this, &PanelController::addNoteAction);
        connect(m_panel, &Panel::closeRequested, this, [this] { setHasActivePanel(false); });
        connect(m_panel, &Panel::resignedKey, this, [this] { setHasActivePanel(false); });
        m_fade = new QPropertyAnimation(m_panel, "windowOpacity", this);
        m_closeTimer = new QTimer(this);
        m_closeTimer->setSingleShot(true);
        // Closes only if no reopen set m_active meanwhile, and marks this close so that
        // Panel::closeEvent lets it through.
        connect(m_closeTimer, &QTimer::timeout, this, [this] {
            if (!m_active && m_panel) {
                m_panel->setProperty("closing", true);
                m_panel->close();
                m_panel->setProperty("closing", false);
            }
        });
    }
    return m_panel;
}

void PanelController::setHasActivePanel(bool active) {
    // A call with the current state does nothing, so a close request after a save, or resignedKey
    // after a close, never restarts the fade.
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        openPanel();
    else
        closePanel();
    emit hasActivePanelChanged(active);
}

QRect PanelController::defaultAnchor(const QRect& screen, int statusBarHeight) {
    // A 1920-wide screen at x 0 gives a 24-wide rectangle at x 948, one bar high, from the top.
    return QRect(screen.left() + screen.width() / 2 - kIconWidth / 2, screen.top(), kIconWidth,
                 statusBarHeight);
}

// Centred under the anchor, with only the right edge limited. An anchor at x 1900, 24 wide, on a
// 1920 screen has centre 1912, so x is 1748; maxRight is 1912, so x becomes 1584.
QRect PanelController::panelFrame(const QRect& anchor, const QRect& screen) {
    const double centre = anchor.left() + anchor.width() / 2.0;
    int x = int(std::lround(centre - Panel::kWidth / 2.0));
    const int maxRight = screen.right() + 1 - kScreenMargin;
    if (x + Panel::kWidth > maxRight)
        x = maxRight - Panel::kWidth;
    return QRect(x, anchor.bottom() + 1, Panel::kWidth, Panel::kHeight);
}

void PanelController::openPanel() {
    Panel* p = panel();
    m_closeTimer->stop();
    QRect anchor = m_anchor ? m_anchor() : QRect();
    // Takes the screen under the anchor, else under the cursor, else the primary; with no screen
    // at all a 1024×768 area is assumed.
    QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    if (!anchor.isValid()) {
        // The status bar's height: what the desktop keeps at the top, else a usual bar.
        const int reserved = screen ? screen->availableGeometry().top() - area.top() : 0;
        // A 27-point strip reserved at the top makes the anchor 27 high; with nothing reserved it
        // is 24.
        anchor = defaultAnchor(area, reserved > 0 ? reserved : kStatusBarHeight);
    }
    const QRect frame = panelFrame(anchor, area);
    // The arrow is placed relative to the panel, so it stays on the anchor's centre even when the
    // margin pushes the panel left.
    p->background()->setArrowX(anchor.center().x() - frame.left());

    const bool slow = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    m_fade->stop();
    m_fade->setDuration(slow ? kSlowOpenMsecs : kOpenMsecs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    // Opacity is zero before show, so the window never appears at full opacity.
    p->setWindowOpacity(0.0);
    p->move(frame.topLeft());
    p->show();
    p->raise();
    p->activateWindow();
    // Drops any earlier handler, so focus is set once, for this opening only.
    disconnect(m_fade, &QPropertyAnimation::finished, nullptr, nullptr);
    connect(m_fade, &QPropertyAnimation::finished, p, [p] { p->textView()->setFocus(); });
    m_fade->start();
}

void PanelController::closePanel() {
    if (!m_panel || !m_panel->isVisible())
        return;
    m_fade->stop();
    // Also drops the focus handler, so a fade-out never moves focus to the text.
    disconnect(m_fade, &QPropertyAnimation::finished, nullptr, nullptr);
    m_fade->setDuration(kFadeOutMsecs);
    // Fades from the current opacity, so closing during a fade-in does not jump to full first.
    m_fade->setStartValue(m_panel->windowOpacity());
    m_fade->setEndValue(0.0);
    m_fade->start();
    // The real close comes 300 ms later (the 100 ms fade plus 200 ms); openPanel stops this timer
    // when the panel reopens.
    m_closeTimer->start(kFadeOutMsecs + kCloseDelayMsecs);
}

void PanelController::addNoteAction() {
    const QString text = m_panel ? m_panel->textView()->toPlainText() : QString();
    // Empty text sends nothing and keeps the earlier sent id waiting; text made only of spaces is
    // still sent.
    if (!text.isEmpty()) {
        m_sentText = text;
        m_sentId = m_messenger->sendQuickNote(text);
    }
    setHasActivePanel(false);
}

} // namespace pendra
