#pragma once

#include <QKeySequence>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace pendra {

// The helper's status item (QSystemTrayIcon: a StatusNotifierItem on today's desktops) and its
// menu, which is built anew each time it opens so that it shows the hotkeys as they are now.
class MenubarController : public QObject {
    Q_OBJECT

public:
    // What the menu needs to know when it opens.
    struct MenuState {
        QKeySequence newNote, paste, clip, find;
        QStringList displays; // one entry: no sub-menu
    };
    using StateProvider = std::function<MenuState()>;

    explicit MenubarController(StateProvider provider, QObject* parent = nullptr);
    ~MenubarController() override;

    QMenu* menu() const { return m_menu; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // Rebuilds the menu's items (also done each time the menu opens).
    void buildMenu();
    // The icon's place on the screen, when the desktop tells it.
    QRect iconGeometry() const;
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }

    // The drawn icons: "statusIcon_normal" and, highlighted, "statusIcon".
    static QPixmap iconImage(bool highlighted, int size);

signals:
    void newNoteRequested();
    void pasteRequested();
    void clipRequested();
    void clipFullRequested(int display);
    void findRequested();
    void quitRequested();
    // The icon's primary click.
    void togglePanelRequested();

private:
    QAction* addItem(const QString& title, const QKeySequence& keys,
                     void (MenubarController::*signal)());

    StateProvider m_provider;
    QMenu* m_menu;
    QSystemTrayIcon* m_tray;
    bool m_highlighted = false;
};

} // namespace pendra
