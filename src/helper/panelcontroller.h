#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>

class QScreen;
class QPropertyAnimation;
class QTimer;

namespace pendra {

class AppMessenger;
class Panel;

// The quick-note panel: where it opens (under the status icon, or at the top centre of the screen
// without one), its fades, and saving. A saved text stays in the panel until Pendra has taken
// the note, so closing the panel or a Pendra that is not up yet never loses it.
class PanelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasActivePanel READ hasActivePanel WRITE setHasActivePanel NOTIFY
                   hasActivePanelChanged)

public:
    static constexpr int kOpenMsecs = 150;
    static constexpr int kSlowOpenMsecs = 1500;
    static constexpr int kFadeOutMsecs = 100;
    static constexpr int kCloseDelayMsecs = 200;
    static constexpr int kScreenMargin = 8;
    static constexpr int kIconWidth = 24;
    static constexpr int kStatusBarHeight = 24;

    // The anchor is the status icon's place on the screen, or an empty rectangle.
    using AnchorProvider = std::function<QRect()>;
    PanelController(AppMessenger* messenger, AnchorProvider anchor, QObject* parent = nullptr);
    ~PanelController() override;

    // Created on first use; lives as long as the controller.
    Panel* panel();
    bool hasActivePanel() const { return m_active; }
    void setHasActivePanel(bool active);
    void togglePanel() { setHasActivePanel(!m_active); }
    // Save: a non-empty text goes to Pendra; the panel closes in every case.
    void addNoteAction();

    // Where the panel goes for an anchor on a screen: centred under the anchor, kept 8 points
    // from the screen's right edge.
    static QRect panelFrame(const QRect& anchor, const QRect& screen);
    // Without a status icon: a 24-point-wide place at the top centre, one status bar high.
    static QRect defaultAnchor(const QRect& screen, int statusBarHeight);

signals:
    void hasActivePanelChanged(bool active);

private:
    void openPanel();
    void closePanel();

    AppMessenger* m_messenger;
    AnchorProvider m_anchor;
    QPointer<Panel> m_panel;
    QPropertyAnimation* m_fade = nullptr;
    QTimer* m_closeTimer = nullptr;
    bool m_active = false;
    QString m_sentId;
    QString m_sentText;
};

} // namespace pendra
