#pragma once

#include <QWidget>

namespace pendra {

// The quick-note panel's drawn background: a rounded card with an arrow on its top edge pointing
// up at the status icon.
class BackgroundView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kArrowHeight = 10;
    static constexpr int kArrowWidth = 22;
    static constexpr int kCornerRadius = 8;

    explicit BackgroundView(QWidget* parent = nullptr);
    // The arrow tip's x in this view's coordinates.
    void setArrowX(int x);
    int arrowX() const { return m_arrowX; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_arrowX = 0;
};

} // namespace pendra
