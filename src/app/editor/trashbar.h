#pragma once

#include <QWidget>

namespace pendra {

// The bar the editor shows instead of the formatting tool bar while the note is in the trash.
class TrashBar : public QWidget {
    Q_OBJECT

public:
    explicit TrashBar(QWidget* parent = nullptr);

signals:
    void deleteForeverRequested();
    void restoreRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pendra
