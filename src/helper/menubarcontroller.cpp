/*
 * Owns the tray icon and its context menu. The menu is rebuilt from the provider's MenuState each
 * time it is about to show, and each item re-emits one of the controller's signals. The icon is
 * drawn in code at five sizes in a plain or highlighted colour. A primary click emits
 * togglePanelRequested, and hiding the menu removes the highlight.
 */
#include "menubarcontroller.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace pendra {

MenubarController::MenubarController(StateProvider provider, QObject* parent)
    : QObject(parent)
    , m_provider(std::move(provider))
    , m_menu(new QMenu)
    , m_tray(new QSystemTrayIcon(this)) {
    m_menu->setObjectName(u"StatusMenu"_s);
    connect(m_menu, &QMenu::aboutToShow, this, &MenubarController::buildMenu);
    connect(m_menu, &QMenu::aboutToHide, this, [this] { setHighlighted(false); });
    // Built once up front so that the tray holds a filled menu before the first aboutToShow.
    buildMenu();
    m_tray->setContextMenu(m_menu);
    m_tray->setToolTip(u"Pendra"_s);
    setHighlighted(false);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only the primary click toggles the panel; other activation reasons are ignored.
                if (reason == QSystemTrayIcon::Trigger)
                    emit togglePanelRequested();
            });
    m_tray->show();
}

MenubarController::~MenubarController() {
    // Hidden first so that the item leaves the tray before its menu is freed.
    m_tray->hide();
    delete m_menu;
}

// An empty key sequence shows no shortcut; the pointer-to-member signal lets one helper wire every
// shortcut item.
QAction* MenubarController::addItem(const QString& title, const QKeySequence& keys,
                                    void (MenubarController::*signal)()) {
    QAction* action = m_menu->addAction(title);
    action->setShortcut(keys);
    action->setShortcutVisibleInContextMenu(true);
    // Shown only: the keys are global hotkeys, not shortcuts of this menu.
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, signal);
    return action;
}

void MenubarController::buildMenu() {
    // Without a provider every key is empty and displays is empty, which takes the single-item
    // branch below.
    const MenuState state = m_provider ? m_provider() : MenuState{};
    // clear() drops the previous actions and their connections, so a rebuild never doubles a
    // signal.
    m_menu->clear();
    addItem(u"New Note"_s, state.newNote, &MenubarController::newNoteRequested);
    addItem(u"Paste to ZAzava"_s, state.paste, &MenubarController::pasteRequested);
    addItem(u"Clip Rectangle or Window to ZAzava"_s, state.clip, &MenubarController::clipRequested);
    const QString full = u"Clip Full Screen to ZAzava"_s;
    // Each screen gets its own entry emitting its index; with one screen or none, the single item
    // emits display 0.
    if (state.displays.size() > 1) {
        QMenu* sub = m_menu->addMenu(full);
        for (int i = 0; i < state.displays.size(); ++i)
            connect(sub->addAction(state.displays[i]), &QAction::triggered, this,
                    [this, i] { emit clipFullRequested(i); });
    } else {
        connect(m_menu->addAction(full), &QAction::triggered, this,
                [this] { emit clipFullRequested(0); });
    }
    m_menu->addSeparator();
    addItem(u"Find in ZAzava"_s, state.find, &MenubarController::findRequested);
    m_menu->addSeparator();
    connect(m_menu->addAction(u"Quit"_s), &QAction::triggered, this,
            &MenubarController::quitRequested);
}

QRect MenubarController::iconGeometry() const {
    return m_tray->geometry();
}

void MenubarController::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    QIcon icon;
    // Each size is added as a separate pixmap so that the tray can choose the best fit for its
    // panel.
    for (int size : {16, 22, 24, 32, 48})
        icon.addPixmap(iconImage(highlighted, size));
    m_tray->setIcon(icon);
}

// Drawn in fractions of size, so every size keeps the same shape. The outline is size/14 wide but
// never under 1: about 1.14 at 16 and 3.43 at 48.
QPixmap MenubarController::iconImage(bool highlighted, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QColor ink = highlighted ? QColor(0x1f, 0x7a, 0xe0) : QColor(0x4a, 0x4f, 0x57);
    // A sheet with a folded corner and three lines of writing.
    QPainterPath sheet;
    sheet.moveTo(s * 0.22, s * 0.10);
    sheet.lineTo(s * 0.62, s * 0.10);
    sheet.lineTo(s * 0.80, s * 0.28);
    sheet.lineTo(s * 0.80, s * 0.90);
    sheet.lineTo(s * 0.22, s * 0.90);
    sheet.closeSubpath();
    p.setPen(QPen(ink, qMax(1.0, s / 14)));
    p.setBrush(highlighted ? QColor(0xe3, 0xef, 0xfd) : QColor(Qt::white));
    p.drawPath(sheet);
    // The two lines mark the fold: down from the corner cut, then across to the right edge.
    p.drawLine(QPointF(s * 0.62, s * 0.10), QPointF(s * 0.62, s * 0.28));
    p.drawLine(QPointF(s * 0.62, s * 0.28), QPointF(s * 0.80, s * 0.28));
    for (qreal y : {0.45, 0.60, 0.75})
        p.drawLine(QPointF(s * 0.32, s * y), QPointF(s * 0.70, s * y));
    return pm;
}

} // namespace pendra
