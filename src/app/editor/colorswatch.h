#pragma once

#include <QColor>
#include <QWidget>

namespace pendra {

// A small rounded square filled with a colour; clicking it reports a click.
class ColorSwatch : public QWidget {
    Q_OBJECT

public:
    explicit ColorSwatch(const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QSize sizeHint() const override { return QSize(14, 14); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_color;
};

} // namespace pendra
