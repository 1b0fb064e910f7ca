/*
 * Arranges its items in rows by their size hints and starts a new row when the next visible item
 * would pass the available width. One private pass, doLayout, serves both heightForWidth
 * (measuring only) and setGeometry (placing items), so the height reported for a width is the
 * height later used. sizeHint reports the single-row size and minimumSize the largest single item,
 * each plus the contents margins. The layout holds its items in m_items and deletes any still
 * there when it is destroyed.
 */
#include "flowlayout.h"

#include <QWidget>

namespace pendra {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_hSpacing(hSpacing)
    , m_vSpacing(vSpacing) {}

FlowLayout::~FlowLayout() {
    // takeAt returns null once the list is empty, which ends the loop; each item taken out is
    // deleted here.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int FlowLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    // QList::value gives a null pointer for an index out of range, which is what QLayout expects
    // from itemAt.
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const {
    // The layout asks for no extra room in either direction; its height follows its width through
    // heightForWidth instead.
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    // Only the width and top of the rectangle matter for counting lines, and with apply false no
    // item is moved.
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // Every item counts here, hidden ones too; the widest minimum is enough because a line may
    // hold a single item.
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One line holding everything.
    int width = 0;
    int height = 0;
    int visible = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = qMax(height, hint.height());
        ++visible;
    }
    // Spacing goes only between visible items: three items 40, 30 and 20 wide with spacing 6 give
    // 90 + 2 × 6 = 102.
    width += qMax(0, visible - 1) * m_hSpacing;
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    int i = 0;
    const int n = int(m_items.size());
    bool firstLine = true;
    while (i < n) {
        // Gather one line.
        int lineWidth = 0;
        int lineHeight = 0;
        int end = i;
        for (; end < n; ++end) {
            QLayoutItem* item = m_items[end];
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            // The first visible item of a line needs no spacing before it.
            const int needed =
                lineWidth == 0 ? hint.width() : lineWidth + m_hSpacing + hint.width();
            // The break needs a non-empty line, so an item wider than the whole area still gets a
            // line to itself.
            if (needed > area.width() && lineWidth > 0)
                break;
            lineWidth = needed;
            lineHeight = qMax(lineHeight, hint.height());
        }
        if (lineHeight == 0) // only hidden items left
            break;
        // Vertical spacing goes between lines, never above the first.
        if (!firstLine)
            y += m_vSpacing;
        firstLine = false;
        if (apply) {
            int x = area.x();
            for (int k = i; k < end; ++k) {
                QLayoutItem* item = m_items[k];
                if (item->isEmpty())
                    continue;
                const QSize hint = item->sizeHint();
                // A shorter item is centred in its line: a 20-high item on a 28-high line sits 4
                // pixels below the line's top.
                item->setGeometry(QRect(QPoint(x, y + (lineHeight - hint.height()) / 2), hint));
                // x advances by the same hint width and spacing that were summed while gathering
                // the line, so placing matches measuring.
                x += hint.width() + m_hSpacing;
            }
        }
        y += lineHeight;
        i = end;
    }
    // Height counted from the rectangle's top: the area already starts below the top margin, so
    // only the bottom margin is added. With margins of 5 and two 20-high lines spaced 4, y ends 49
    // below the top and the result is 54.
    return y - rect.y() + contentsMargins().bottom();
}

} // namespace pendra
