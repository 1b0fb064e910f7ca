/*
 * Draws a title bar for a frameless window and wires its three round buttons to close, minimise
 * and maximise or restore the top-level window. The constructor puts the button row in a column
 * that keeps it near the top and puts m_content beside it, stretched, for the caller's controls.
 * Painting fills a vertical gradient, draws a rule along the bottom and writes the bold window
 * title, elided, in the middle two fifths of the bar. An event filter on the parent's window
 * repaints the bar on a title change; a press drags the window and a double click toggles
 * maximised.
 */
#include "titlebarview.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace pendra {

TitleBarView::TitleBarView(int height, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("titleBarView"));
    setFixedHeight(height);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* close = windowButton(QColor(236, 95, 87), QStringLiteral("closeWindowButton"));
    auto* minimise = windowButton(QColor(245, 190, 79), QStringLiteral("minimizeWindowButton"));
    auto* zoom = windowButton(QColor(98, 197, 85), QStringLiteral("zoomWindowButton"));
    connect(close, &QToolButton::clicked, this, [this] { window()->close(); });
    connect(minimise, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(zoom, &QToolButton::clicked, this, [this] { toggleZoom(); });
    buttons->addWidget(close);
    buttons->addWidget(minimise);
    buttons->addWidget(zoom);

    // Window buttons keep to the top-left corner rather than the bar's middle.
    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->setContentsMargins(0, kButtonInset, 0, 0);
    buttonColumn->addLayout(buttons);
    // The stretch below the row takes the spare height, holding the buttons kButtonInset pixels
    // below the top.
    buttonColumn->addStretch();

    m_content = new QHBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(4);

    auto* row = new QHBoxLayout(this);
    // The left margin equals the top inset, so the buttons sit the same distance from both edges.
    row->setContentsMargins(kButtonInset, 0, 12, 0);
    row->setSpacing(24);
    row->addLayout(buttonColumn);
    // Stretch factor 1 gives the content layout all the spare width.
    row->addLayout(m_content, 1);

    // Title changes are sent to the window, not to this widget, so the filter goes on the window;
    // without a parent it is not installed at all.
    if (parent)
        parent->window()->installEventFilter(this);
}

bool TitleBarView::eventFilter(QObject* watched, QEvent* event) {
    // Only title changes of this bar's own window cause a repaint; every event is still passed on
    // to the base filter.
    if (event->type() == QEvent::WindowTitleChange && watched == window())
        update();
    return QWidget::eventFilter(watched, event);
}

QToolButton* TitleBarView::windowButton(const QColor& color, const QString& name) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setFixedSize(12, 12);
    b->setAutoRaise(true);
    // A border radius of half the 12-pixel size makes the button round; the border and the hover
    // fill use the colour made darker by darker(130).
    b->setStyleSheet(QStringLiteral("QToolButton { border-radius: 6px; background: %1; border: 1px "
                                    "solid %2; } QToolButton:hover { background: %2; }")
                         .arg(color.name(), color.darker(130).name()));
    return b;
}

void TitleBarView::toggleZoom() {
    QWidget* w = window();
    if (w->isMaximized())
        w->showNormal();
    else
        w->showMaximized();
}

void TitleBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(246, 240, 228));
    g.setColorAt(1, QColor(228, 218, 198));
    p.fillRect(rect(), g);
    p.setPen(QColor(196, 182, 158));
    p.drawLine(0, height() - 1, width(), height() - 1);

    // The window's title in the middle of the bar, where the controls leave room.
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    // The title gets two fifths of the width, centred: an 800-wide bar gives a 320-wide box from x
    // 240 to 560.
    const int room = width() * 2 / 5;
    const QRect title((width() - room) / 2, 0, room, height());
    p.drawText(title, Qt::AlignCenter,
               QFontMetrics(f).elidedText(window()->windowTitle(), Qt::ElideMiddle, room));
}

void TitleBarView::mousePressEvent(QMouseEvent* event) {
    // Without a native window handle there is nothing to move, so the press goes on to the base
    // class.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TitleBarView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        toggleZoom();
    // The base class still receives the double click after the zoom toggle.
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace pendra
