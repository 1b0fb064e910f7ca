/*
 * Builds the quick-note window: a frameless tool window filled by its BackgroundView, with the
 * title, text view and buttons laid out inside the card. Escape becomes closeRequested and
 * Ctrl+Return becomes saveRequested, also while the text view has focus. Losing activation while
 * shown emits resignedKey. A close by the window system is turned into closeRequested so the
 * controller can fade the window out.
 */
#include "panel.h"

#include "backgroundview.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pendra {

Panel::Panel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_background(new BackgroundView(this))
    , m_title(new QLabel(u"Quick Note"_s))
    , m_text(new QPlainTextEdit)
    , m_save(new QPushButton(u"Save"_s))
    , m_close(new QPushButton(u"Close"_s)) {
    setObjectName(u"QuickNotePanel"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    // A fixed size keeps the background, whose geometry is set only once below, matching the
    // window.
    setFixedSize(kWidth, kHeight);
    m_background->setGeometry(rect());

    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(u"color: #3b3f45;"_s);

    QFont textFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    textFont.setPointSize(14);
    m_text->setFont(textFont);
    m_text->setPlaceholderText(u"Type a note…"_s);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setStyleSheet(u"QPlainTextEdit { background: white; border: 1px solid #dcd8cc;"
                          " border-radius: 4px; padding: 4px; color: #202225; }"_s);
    m_save->setDefault(true);
    m_save->setToolTip(u"Save (Ctrl+Return)"_s);
    m_close->setToolTip(u"Close (Esc)"_s);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    buttons->addWidget(m_save);
    auto* layout = new QVBoxLayout(this);
    // The top margin clears the arrow drawn above the card.
    layout->setContentsMargins(14, BackgroundView::kArrowHeight + 10, 14, 12);
    layout->setSpacing(8);
    layout->addWidget(m_title);
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);

    m_text->installEventFilter(this);
    connect(m_save, &QPushButton::clicked, this, &Panel::saveRequested);
    connect(m_close, &QPushButton::clicked, this, &Panel::closeRequested);
}

bool Panel::eventFilter(QObject* watched, QEvent* e) {
    // The text view would take Escape and Ctrl+Return for itself.
    if (watched == m_text && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        // Plain Return without Ctrl is not caught and reaches the text view as a new line.
        const bool save = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                          (key->modifiers() & Qt::ControlModifier);
        if (key->key() == Qt::Key_Escape || save) {
            // Handled here and swallowed, so the text view never sees the key.
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void Panel::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & Qt::ControlModifier)) {
        emit saveRequested();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Panel::changeEvent(QEvent* e) {
    // Only a loss of activation while shown emits the signal; gaining activation or changes while
    // hidden emit nothing.
    if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        emit resignedKey();
    QWidget::changeEvent(e);
}

void Panel::closeEvent(QCloseEvent* e) {
    // Closing by the window system goes through the fade like every other close.
    if (isVisible() && windowOpacity() > 0.0 && !property("closing").toBool()) {
        // The controller's close timer sets "closing", so only its close gets through; a hidden or
        // fully faded window closes at once.
        e->ignore();
        emit closeRequested();
        return;
    }
    QWidget::closeEvent(e);
}

} // namespace pendra
