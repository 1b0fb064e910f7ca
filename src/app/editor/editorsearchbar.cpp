/*
 * A find bar: a text field with previous, next and close buttons. It emits findRequested with the
 * text and a direction, or closeRequested, and searches nothing itself. The field's text drives
 * everything: blank text disables the arrows. Return, the arrows and Escape all reach those same
 * two signals, through find and the event filter.
 */
#include "editorsearchbar.h"

#include "common/strings.h"
#include "editoricons.h"
#include "editortheme.h"
#include "text/stringutil.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace pendra {

EditorSearchBar::EditorSearchBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("searchBar"));
    setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid transparent; border-radius: 4px; background: "
        "transparent; }"
        "QToolButton:hover { background: rgba(89, 65, 38, 18); border-color: rgba(89, 65, 38, "
        "40); }"
        "QToolButton:pressed { background: rgba(89, 65, 38, 54); }"));

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(Strings::text(QStringLiteral("SEARCH_BAR_PLACEHOLDER")));
    m_field->setClearButtonEnabled(true);
    m_field->setMinimumHeight(24);
    // The bar filters the field's key presses so Escape can close it.
    m_field->installEventFilter(this);

    auto button = [this](const QString& name, const QString& tipKey, EditorIcon icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(editorIcon(icon));
        b->setIconSize(QSize(16, 16));
        b->setFixedSize(26, 24);
        b->setAutoRaise(true);
        // Clicking a button leaves focus in the field, so Return and Escape keep working.
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolTip(Strings::text(tipKey));
        return b;
    };
    m_previous = button(QStringLiteral("findPreviousButton"), QStringLiteral("SEARCH_BAR_PREVIOUS"),
                        EditorIcon::FindPrevious);
    m_next = button(QStringLiteral("findNextButton"), QStringLiteral("SEARCH_BAR_NEXT"),
                    EditorIcon::FindNext);
    QToolButton* done = button(QStringLiteral("closeSearchButton"),
                               QStringLiteral("SEARCH_BAR_DONE"), EditorIcon::Close);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 8, 5);
    row->setSpacing(2);
    row->addWidget(m_field, 1);
    row->addSpacing(6);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addSpacing(8);
    row->addWidget(done);

    // The arrows search; there is nothing to search for in a blank field.
    auto updateButtons = [this] {
        const bool any = !trimSpacesAndTabs(m_field->text()).isEmpty();
        m_previous->setEnabled(any);
        m_next->setEnabled(any);
    };
    // Run once now so the buttons match the initial, empty field.
    updateButtons();
    connect(m_field, &QLineEdit::textChanged, this, updateButtons);
    // Return reaches find even when the field is blank, and then closes the bar rather than
    // searching.
    connect(m_field, &QLineEdit::returnPressed, this, &EditorSearchBar::findNext);
    connect(m_next, &QToolButton::clicked, this, &EditorSearchBar::findNext);
    connect(m_previous, &QToolButton::clicked, this, &EditorSearchBar::findPrevious);
    connect(done, &QToolButton::clicked, this, &EditorSearchBar::closeRequested);
}

QString EditorSearchBar::text() const {
    return m_field->text();
}

void EditorSearchBar::showWithText(const QString& text) {
    show();
    // Empty text keeps whatever the field last held, so reopening shows the previous search.
    if (!text.isEmpty())
        m_field->setText(text);
    m_field->setFocus(Qt::OtherFocusReason);
    // Selected so the next keystroke replaces the old text.
    m_field->selectAll();
}

void EditorSearchBar::findNext() {
    find(true);
}

void EditorSearchBar::findPrevious() {
    find(false);
}

void EditorSearchBar::find(bool forward) {
    const QString text = m_field->text();
    // Text of only spaces and tabs counts as blank.
    if (trimSpacesAndTabs(text).isEmpty()) {
        emit closeRequested();
        return;
    }
    emit findRequested(text, forward);
}

bool EditorSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        emit closeRequested();
        // Returning true swallows the Escape so the field does not also handle it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void EditorSearchBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), editortheme::kBarBackground);
    p.setPen(editortheme::kBarBorder);
    // A one-pixel line along the bottom edge separates the bar from what lies below it.
    p.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace pendra
