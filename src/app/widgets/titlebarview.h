#pragma once

#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace pendra {

// A drawn title bar for a frameless window: the window buttons sit near the left edge at the
// top, the rest of the bar holds the window's own controls. Dragging the bar moves the window,
// a double click zooms it.
class TitleBarView : public QWidget {
public:
    static constexpr int kButtonInset = 7;

    TitleBarView(int height, QWidget* parent = nullptr);

    // Where the window's own controls go, after the window buttons.
    QHBoxLayout* contentLayout() const { return m_content; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QToolButton* windowButton(const QColor& color, const QString& name);
    void toggleZoom();

    QHBoxLayout* m_content = nullptr;
};

} // namespace pendra
