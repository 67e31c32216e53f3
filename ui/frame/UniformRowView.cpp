/*
 * CUniformRowView shows a flat model as rows of one shared height under a horizontal QHeaderView.
 * It scrolls vertically by whole rows, so the vertical scroll bar's value is the top row, and
 * horizontally by pixels, which it passes on to the header as its offset. Hit testing, painting,
 * selection and geometry are all worked out from TopRow() and RowHeight(). RowHeight() is measured
 * on row 0 and cached in m_rowHeight until a model change, reset, font or style change, or an edit
 * of row 0 drops it. Focus and selection changes reach the accessibility bridge as child numbers
 * from CUniformRowAccessible::ChildIndex.
 */
#include "ui/frame/UniformRowView.h"

#include "ui/frame/PaneItemDelegate.h"
#include "ui/frame/UniformRowAccessible.h"

#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

CUniformRowView::CUniformRowView(QWidget* parent) : QAbstractItemView(parent), m_header(new QHeaderView(Qt::Horizontal, this))
{
    // This runs on every construction, before the bridge can ask for this view's interface.
    CUniformRowAccessible::Install();
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    // Resizing, moving or adding header sections changes the horizontal range and what is on
    // screen, so each of these recomputes the geometry and repaints the viewport.
    auto relayout = [this] {
        updateGeometries();
        viewport()->update();
    };
    connect(m_header, &QHeaderView::sectionResized, this, relayout);
    connect(m_header, &QHeaderView::sectionMoved, this, relayout);
    connect(m_header, &QHeaderView::sectionCountChanged, this, relayout);
}

void CUniformRowView::setModel(QAbstractItemModel* model)
{
    QAbstractItemView::setModel(model);
    m_header->setModel(model);
    // The header shares the model, so its sections are the model's columns. The cached height was
    // measured on the old model's first row, so it is dropped.
    m_rowHeight = -1;
}

void CUniformRowView::reset()
{
    // The cache is dropped before the base reset, so nothing the reset triggers reuses a height
    // measured on rows that may be gone.
    m_rowHeight = -1;
    QAbstractItemView::reset();
}

void CUniformRowView::AnnounceCell(QAccessible::Event type, const QModelIndex& index)
{
    // The base view tells the bridge of resets, but nothing of a custom view's cells.
    if (!QAccessible::isActive() || !index.isValid() || !model())
        return;
    QAccessibleEvent event(this, type);
    // The child number is built from the root's column count, so a cell's number depends on the
    // number of columns at the moment of the event.
    event.setChild(CUniformRowAccessible::ChildIndex(index.row(), index.column(), model()->columnCount(rootIndex())));
    QAccessible::updateAccessibility(&event);
}

void CUniformRowView::focusInEvent(QFocusEvent* e)
{
    // A cursor the base puts on the first row is told as it is set.
    const QModelIndex before = currentIndex();
    QAbstractItemView::focusInEvent(e);
    // If the base moved the cursor, currentChanged has already announced it; only an unchanged
    // cursor is announced here, so the focus is told once.
    if (currentIndex() == before)
        AnnounceCell(QAccessible::Focus, before);
}

void CUniformRowView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // Cursor moves made while the view has no focus are not announced.
    if (hasFocus())
        AnnounceCell(QAccessible::Focus, current);
}

void CUniformRowView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    // Whole rows are selected: a row is told by its first cell (never by listing a range's
    // cells, which may be millions). Then the table tells that its selection changed, however
    // many rows it took or left.
    if (!deselected.isEmpty())
        AnnounceCell(QAccessible::SelectionRemove, deselected.first().topLeft());
    if (!selected.isEmpty())
        AnnounceCell(QAccessible::SelectionAdd, selected.first().topLeft());
    // One SelectionWithin event goes out per change, not one per range.
    if ((!selected.isEmpty() || !deselected.isEmpty()) && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::SelectionWithin);
        QAccessible::updateAccessibility(&event);
    }
}

int CUniformRowView::RowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int CUniformRowView::RowHeight() const
{
    // m_rowHeight is -1 whenever the height must be measured again.
    if (m_rowHeight > 0)
        return m_rowHeight;
    int height = 0;
    if (RowCount() > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        for (int column = 0; column < m_header->count(); ++column) {
            const QModelIndex index = model()->index(0, column, rootIndex());
            height = std::max(height, itemDelegateForIndex(index)->sizeHint(option, index).height());
        }
    }
    // With no rows, or delegates that hint no height, the fallback is the taller of the font and
    // the icon plus 2; for example a 16-pixel font and 20-pixel icons give 22.
    if (height <= 0)
        height = std::max(fontMetrics().height(), iconSize().height()) + 2;
    m_rowHeight = height;
    return height;
}

int CUniformRowView::TopRow() const
{
    return verticalScrollBar()->value();
}

int CUniformRowView::RowsPerPage() const
{
    // Only whole rows count, and the result is never below 1. For example, a 100-pixel viewport
    // with 22-pixel rows gives 4.
    return std::max(1, viewport()->height() / RowHeight());
}

QRect CUniformRowView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || m_header->isSectionHidden(index.column()))
        return {};
    const int height = RowHeight();
    // y is measured from the top row, so rows above it get a negative y.
    return QRect(m_header->sectionViewportPosition(index.column()), (index.row() - TopRow()) * height,
                 m_header->sectionSize(index.column()), height);
}

void CUniformRowView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model())
        return;
    // Vertical scroll values are row numbers. For example, PositionAtBottom for row 50 with a page
    // of 10 sets 41, which puts row 50 on the last full line.
    const int row = index.row(), top = TopRow(), page = RowsPerPage();
    switch (hint) {
    case PositionAtTop:
        verticalScrollBar()->setValue(row);
        break;
    case PositionAtBottom:
        verticalScrollBar()->setValue(row - page + 1);
        break;
    case PositionAtCenter:
        verticalScrollBar()->setValue(row - page / 2);
        break;
    case EnsureVisible:
        // EnsureVisible scrolls only when the row lies outside the page, and then by the least
        // amount.
        if (row < top)
            verticalScrollBar()->setValue(row);
        else if (row >= top + page)
            verticalScrollBar()->setValue(row - page + 1);
        break;
    }
    // The cell's column comes into view from its left edge.
    const int left = m_header->sectionPosition(index.column());
    const int width = m_header->sectionSize(index.column());
    const int offset = m_header->offset(), visible = viewport()->width();
    // A column wider than the viewport is aligned on its left edge instead of its right.
    if (left < offset || width > visible)
        horizontalScrollBar()->setValue(left);
    else if (left + width > offset + visible)
        horizontalScrollBar()->setValue(left + width - visible);
}

QModelIndex CUniformRowView::indexAt(const QPoint& point) const
{
    if (point.y() < 0 || !model())
        return {};
    // Integer division maps any y inside a row to that row. For example, with 20-pixel rows and
    // top row 100, y = 45 gives row 102.
    const int row = TopRow() + point.y() / RowHeight();
    if (row >= RowCount())
        return {};
    // Left or right of the columns a point still names its row, by the first column.
    const int column = m_header->logicalIndexAt(point.x());
    return model()->index(row, column < 0 ? 0 : column, rootIndex());
}

int CUniformRowView::sizeHintForColumn(int column) const
{
    const int rows = RowCount();
    if (rows == 0)
        return -1;
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Only up to 1000 rows are sampled, from 100 above the top row, so the cost stays bounded on
    // huge models. For example, a top row of 5000 samples rows 4900 to 5899. Wider rows outside
    // that window are not measured.
    const int first = std::max(0, TopRow() - 100);
    const int last = std::min(rows, first + 1000);
    int width = 0;
    for (int row = first; row < last; ++row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return width;
}

QModelIndex CUniformRowView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = RowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no cursor, any move lands on the first cell.
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    int row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= RowsPerPage();
        break;
    case MovePageDown:
        row += RowsPerPage();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        // Whole rows are selected: left and right scroll the columns instead.
        horizontalScrollBar()->triggerAction(action == MoveLeft ? QAbstractSlider::SliderSingleStepSub
                                                                : QAbstractSlider::SliderSingleStepAdd);
        return current;
    }
    // The column is kept and the row is clamped; page up from row 3 with a page of 10 gives -7,
    // which becomes row 0.
    return model()->index(std::clamp(row, 0, rows - 1), current.column(), rootIndex());
}

int CUniformRowView::horizontalOffset() const
{
    return m_header->offset();
}

int CUniformRowView::verticalOffset() const
{
    return TopRow() * RowHeight();
}

bool CUniformRowView::isIndexHidden(const QModelIndex&) const
{
    // No index is ever hidden, so cursor moves and selections never skip a row or column.
    return false;
}

void CUniformRowView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const int rows = RowCount(), height = RowHeight();
    const QRect r = rect.normalized();
    // The rectangle is clamped to the viewport top and turned into rows. For example, with
    // 20-pixel rows and top row 100, y 30 to 65 selects rows 101 to 103.
    const int first = TopRow() + std::max(0, r.top()) / height;
    const int last = std::min(rows - 1, TopRow() + std::max(0, r.bottom()) / height);
    if (!model() || first > last || model()->columnCount(rootIndex()) == 0) {
        // An empty selection is still passed on with the command, so flags such as Clear still
        // take effect.
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    // The range spans every column, so whole rows are selected.
    const QItemSelection selection(model()->index(first, 0, rootIndex()),
                                   model()->index(last, model()->columnCount(rootIndex()) - 1, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion CUniformRowView::visualRegionForSelection(const QItemSelection& selection) const
{
    const int top = TopRow(), height = RowHeight();
    // The +1 covers a partly visible row at the bottom.
    const int bottom = top + viewport()->height() / height + 1;
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        const int first = std::max(range.top(), top), last = std::min(range.bottom(), bottom);
        if (first <= last)
            region += QRect(0, (first - top) * height, viewport()->width(), (last - first + 1) * height);
    }
    return region;
}

void CUniformRowView::updateGeometries()
{
    const int headerHeight = m_header->isHidden() ? 0 : m_header->sizeHint().height();
    // The top margin leaves room for the header above the viewport, which is why the header is
    // placed headerHeight above the viewport's top.
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);

    const int page = RowsPerPage();
    // The maximum is RowCount minus one page, so the last position still shows a full page of
    // rows.
    verticalScrollBar()->setRange(0, std::max(0, RowCount() - page));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
    const int width = viewport()->width();
    horizontalScrollBar()->setRange(0, std::max(0, m_header->length() - width));
    horizontalScrollBar()->setPageStep(width);
    // A horizontal arrow step is a twentieth of the viewport, and never less than 1 pixel.
    horizontalScrollBar()->setSingleStep(std::max(1, width / 20));
    m_header->setOffset(horizontalScrollBar()->value());
    QAbstractItemView::updateGeometries();
}

void CUniformRowView::scrollContentsBy(int dx, int dy)
{
    // The base scroll is not called; rows are placed from TopRow() at paint time, so a repaint of
    // the whole viewport is enough.
    if (dx != 0)
        m_header->setOffset(horizontalScrollBar()->value());
    if (dy != 0 || dx != 0)
        viewport()->update();
}

void CUniformRowView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The first row gives every row its height.
    if (topLeft.isValid() && topLeft.row() == 0) {
        // A new row 0 height changes every row's height, so the scroll range is recomputed only
        // when the measured height actually changed.
        const int height = m_rowHeight;
        m_rowHeight = -1;
        if (RowHeight() != height)
            updateGeometries();
    }
    // Only the rows on screen are repainted: the framework's own handling visits every cell of
    // the range, which for a change of all rows is millions.
    const int first = std::max(topLeft.row(), TopRow());
    // The last row is the one at the viewport's bottom edge, counting a partly visible row.
    const int last = std::min(bottomRight.row(), TopRow() + viewport()->height() / RowHeight());
    // A single cell or an invalid index goes to the base unchanged; a range entirely off screen
    // triggers no repaint.
    if (topLeft == bottomRight || !topLeft.isValid())
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    else if (first <= last)
        QAbstractItemView::dataChanged(topLeft.sibling(first, topLeft.column()),
                                       bottomRight.sibling(last, bottomRight.column()), roles);
}

void CUniformRowView::changeEvent(QEvent* e)
{
    // Fonts and styles change the delegates' size hints, so the height is measured again.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        m_rowHeight = -1;
    QAbstractItemView::changeEvent(e);
}

void CUniformRowView::paintEvent(QPaintEvent* e)
{
    const int rows = RowCount();
    if (rows == 0 || m_header->count() == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    base.showDecorationSelected = true; // whole rows are selected
    // No cell is drawn with focus; the focus mark is drawn once around the whole row further down.
    base.state &= ~QStyle::State_HasFocus;
    base.palette.setCurrentColorGroup(isEnabled() ? QPalette::Active : QPalette::Disabled);
    const QRect area = e->rect();
    const int height = RowHeight(), top = TopRow();
    const QModelIndex current = currentIndex();
    // Only rows that meet the exposed rectangle are painted, and never beyond the last row.
    const int last = std::min(rows - 1, top + area.bottom() / height);
    for (int row = top + std::max(0, area.top()) / height; row <= last; ++row) {
        const int y = (row - top) * height;
        // Columns are walked in visual order, so moved sections paint where the header shows them.
        // Hidden, zero-width and off-screen columns are skipped.
        for (int visual = 0; visual < m_header->count(); ++visual) {
            const int column = m_header->logicalIndex(visual);
            const int x = m_header->sectionViewportPosition(column), width = m_header->sectionSize(column);
            if (m_header->isSectionHidden(column) || width <= 0 || x > area.right() || x + width <= area.left())
                continue;
            const QModelIndex index = model()->index(row, column, rootIndex());
            QStyleOptionViewItem option = base;
            option.rect = QRect(x, y, width, height);
            if (selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            // The row panel is drawn before the delegate, so selection is shown across the whole
            // cell.
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
        if (hasFocus() && current.isValid() && current.row() == row) {
            // The focus mark goes round the whole row.
            DrawFocusMark(painter, QRect(-m_header->offset(), y, m_header->length(), height), base.palette,
                          selectionModel()->isSelected(current));
        }
    }
}
