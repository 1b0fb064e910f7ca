/*
 * Replaces a horizontal splitter's proportional resizing: on each resize it takes the pane sizes
 * from before the resize and reassigns the new total through distribute. Growth goes to the last
 * pane; shrinking is taken from the last pane backwards, each pane stopping at its minimum from
 * m_minimums. Panes cannot be collapsed by dragging a handle.
 */
#include "panesplitter.h"

#include <QResizeEvent>

namespace pendra {

PaneSplitter::PaneSplitter(QList<int> minimumWidths, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_minimums(std::move(minimumWidths)) {
    setChildrenCollapsible(false);
}

QList<int> PaneSplitter::distribute(const QList<int>& sizes, int total,
                                    const QList<int>& minimums) {
    QList<int> out = sizes;
    int sum = 0;
    for (int s : out)
        sum += s;
    int delta = total - sum;
    if (out.isEmpty() || delta == 0)
        return out;
    if (delta > 0) {
        out.last() += delta; // growing goes to the last pane
        return out;
    }
    for (qsizetype i = out.size() - 1; i >= 0 && delta < 0; --i) {
        const int floor = i < minimums.size() ? minimums[i] : 0;
        // Each pane gives at most its width above its floor: sizes 200 and 300 with minimums 100
        // and 250 shrinking to 400 take 50 from the last (to 250), then 50 from the first (to
        // 150).
        const int give = std::min(-delta, std::max(0, out[i] - floor));
        out[i] -= give;
        delta += give;
    }
    out.last() += delta; // no room left at all: the last pane takes the rest
    if (out.last() < 0)
        out.last() = 0;
    return out;
}

void PaneSplitter::resizeEvent(QResizeEvent* event) {
    // Read before the base handler shares out the new space, so distribute starts from the widths
    // the panes had.
    const QList<int> before = sizes();
    QSplitter::resizeEvent(event);
    // The width left for panes once the handles between them are taken off.
    const int total = event->size().width() - (count() - 1) * handleWidth();
    int sum = 0;
    for (int s : before)
        sum += s;
    if (sum > 0 && total > 0)
        setSizes(distribute(before, total, m_minimums));
}

} // namespace pendra
