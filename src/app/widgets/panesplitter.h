#pragma once

#include <QList>
#include <QSplitter>

namespace pendra {

// A splitter whose panes take a window resize in a fixed order: the last pane first, then the
// one before it, and so on, none going below its minimum width.
class PaneSplitter : public QSplitter {
public:
    PaneSplitter(QList<int> minimumWidths, QWidget* parent = nullptr);

    // The pane sizes after the panes' total changes to `total`, applying the change to the
    // last pane first. Widths never go below `minimums` unless the total leaves no room.
    static QList<int> distribute(const QList<int>& sizes, int total, const QList<int>& minimums);

    const QList<int>& minimumWidths() const { return m_minimums; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<int> m_minimums;
};

} // namespace pendra
