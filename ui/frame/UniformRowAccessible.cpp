/*
 * Exposes a CUniformRowView to assistive tools as a table of column headings and cells read from
 * the view's model. A factory installed once gives each such view a table interface. The table
 * creates cell objects on demand and registers them with QAccessible, keeping their ids: body
 * cells in a bounded cache ordered by last request, headings in a vector per column. Child indices
 * put the headings first as row -1, followed by the rows, and model changes release cached cells
 * that may now point at other rows. Selection is read and changed in whole rows through the view's
 * selection model. Cells read their text, rectangle and state from the model and view each time
 * they are asked.
 */
#include "ui/frame/UniformRowAccessible.h"

#include "ui/frame/UniformRowView.h"

#include <QHeaderView>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

QAccessibleInterface* MakeInterface(const QString& key, QObject* object)
{
    // Qt calls the factory with the class name of each object asked about; only this view class
    // gets a table.
    if (key != QLatin1String("CUniformRowView"))
        return nullptr;
    auto* view = qobject_cast<CUniformRowView*>(object);
    return view ? new CUniformRowAccessible(view) : nullptr;
}

uint64_t CellKey(int row, int column)
{
    // The row goes in the high 32 bits and the column in the low; the column passes through uint32
    // so its sign cannot spill into the row bits.
    return (static_cast<uint64_t>(row) << 32) | static_cast<uint32_t>(column);
}

QModelIndex ViewIndex(const QAbstractItemView* view, int row, int column)
{
    return view && view->model() ? view->model()->index(row, column, view->rootIndex()) : QModelIndex();
}

} // namespace

// ---- table ------------------------------------------------------------------------------------

CUniformRowAccessible::CUniformRowAccessible(CUniformRowView* view) : QAccessibleWidget(view, QAccessible::Table) {}

CUniformRowAccessible::~CUniformRowAccessible()
{
    // Every registered cell and heading is deleted with the table, so none outlives it.
    ReleaseCells();
    ReleaseHeadings(0);
}

CAccessibleSelection* SelectionOf(QAccessibleInterface* iface)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return iface ? iface->selectionInterface() : nullptr;
#else
    return dynamic_cast<CAccessibleSelection*>(iface);
#endif
}

void CUniformRowAccessible::Install()
{
    // The static flag makes repeated calls install the factory just once.
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(&MakeInterface);
    installed = true;
}

int CUniformRowAccessible::ChildIndex(int row, int column, int columns)
{
    // Headings take indices 0 to columns-1, and row r starts at (r+1)*columns; with 4 columns, row
    // 2 column 1 is 3*4+1 = 13. The 64-bit result is clamped to INT_MAX.
    const int64_t index = (static_cast<int64_t>(row) + 1) * columns + column;
    return static_cast<int>(std::min<int64_t>(index, INT_MAX));
}

CUniformRowView* CUniformRowAccessible::View() const
{
    return static_cast<CUniformRowView*>(object());
}

void* CUniformRowAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (type == QAccessible::SelectionInterface)
        return static_cast<QAccessibleSelectionInterface*>(this);
#endif
    return QAccessibleWidget::interface_cast(type);
}

int CUniformRowAccessible::rowCount() const
{
    const CUniformRowView* view = View();
    return view && view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
}

int CUniformRowAccessible::columnCount() const
{
    const CUniformRowView* view = View();
    return view && view->model() ? view->model()->columnCount(view->rootIndex()) : 0;
}

int CUniformRowAccessible::childCount() const
{
    const int columns = columnCount();
    // ChildIndex(rows, 0) is (rows+1)*columns, the headings plus every cell.
    return columns == 0 ? 0 : ChildIndex(rowCount(), 0, columns);
}

QAccessibleInterface* CUniformRowAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0)
        return nullptr;
    // This reverses ChildIndex: index 13 with 4 columns gives row 13/4-1 = 2, column 13%4 = 1; an
    // index below the column count gives row -1, a heading.
    return Cell(index / columns - 1, index % columns);
}

int CUniformRowAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* cell = dynamic_cast<const CUniformRowCellAccessible*>(child);
    // Only cells of this same view that still point at an existing index count as children.
    if (!cell || cell->View() != View() || !cell->isValid())
        return -1;
    return ChildIndex(cell->rowIndex(), cell->columnIndex(), columnCount());
}

QAccessibleInterface* CUniformRowAccessible::childAt(int x, int y) const
{
    const CUniformRowView* view = View();
    if (!view)
        return nullptr;
    const QPoint global(x, y);
    const QHeaderView* header = view->header();
    // The heading strip is checked first, and a point over it maps to that column's heading.
    if (header->isVisible() && header->rect().contains(header->mapFromGlobal(global))) {
        const int column = header->logicalIndexAt(header->mapFromGlobal(global));
        return column < 0 ? nullptr : Cell(-1, column);
    }
    const QPoint at = view->viewport()->mapFromGlobal(global);
    // Points outside the viewport, such as over scroll bars or the frame, give no child.
    if (!view->viewport()->rect().contains(at))
        return nullptr;
    const QModelIndex index = view->indexAt(at);
    return index.isValid() ? Cell(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* CUniformRowAccessible::focusChild() const
{
    const CUniformRowView* view = View();
    // The current index names the focused cell only while the view itself has focus.
    if (!view || !view->hasFocus())
        return nullptr;
    const QModelIndex current = view->currentIndex();
    return current.isValid() ? Cell(current.row(), current.column()) : nullptr;
}

QAccessibleInterface* CUniformRowAccessible::cellAt(int row, int column) const
{
    // cellAt covers body cells only; headings are reached through child.
    return row >= 0 ? Cell(row, column) : nullptr;
}

QAccessibleInterface* CUniformRowAccessible::Cell(int row, int column) const
{
    // Row -1 is the heading row; any other position out of range gives null.
    if (row < -1 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    if (row == -1) {
        // The headings, few, stay as long as their columns: a cell asking for its heading never
        // releases itself or another cell its caller holds.
        if (m_headings.size() <= size_t(column))
            m_headings.resize(size_t(column) + 1, 0);
        QAccessible::Id& id = m_headings[size_t(column)];
        if (id == 0)
            id = QAccessible::registerAccessibleInterface(new CUniformRowCellAccessible(View(), row, column));
        return QAccessible::accessibleInterface(id);
    }
    const uint64_t key = CellKey(row, column);
    if (auto found = m_cells.find(key); found != m_cells.end()) {
        // The cell asked for last goes last: the cells of one list handed out, at most the bound,
        // are the last asked for, and none of them is released while the list is made.
        m_made.erase(std::find(m_made.begin(), m_made.end(), key));
        m_made.push_back(key);
        return QAccessible::accessibleInterface(found->second);
    }
    // When the cache is full, the least recently asked cell at the front of m_made is deleted
    // before the new one is registered, so it never holds more than kMaxCells.
    if (m_cells.size() >= kMaxCells) {
        QAccessible::deleteAccessibleInterface(m_cells[m_made.front()]);
        m_cells.erase(m_made.front());
        m_made.pop_front();
    }
    auto* cell = new CUniformRowCellAccessible(View(), row, column);
    // m_made holds the same keys as m_cells, ordered by request, and the two change together.
    m_cells.emplace(key, QAccessible::registerAccessibleInterface(cell));
    m_made.push_back(key);
    return cell;
}

void CUniformRowAccessible::ReleaseCells()
{
    for (const auto& [key, id] : m_cells)
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
    // Both containers are emptied together, so their keys keep matching.
    m_made.clear();
}

void CUniformRowAccessible::ReleaseHeadings(int first)
{
    // Headings before `first` stay and the rest are deleted: with 0 all go, with columnCount only
    // those of columns that no longer exist. A `first` beyond the vector leaves it as it is.
    for (size_t column = size_t(std::max(first, 0)); column < m_headings.size(); ++column)
        if (m_headings[column] != 0)
            QAccessible::deleteAccessibleInterface(m_headings[column]);
    m_headings.resize(std::min(m_headings.size(), size_t(std::max(first, 0))));
}

void CUniformRowAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // A cell reads its text when read, so changed data needs nothing; any other change moves
    // cells to other rows, and they all go. A heading reads its text too: it stays while its
    // column is there, unless columns moved.
    switch (event->modelChangeType()) {
    case QAccessibleTableModelChangeEvent::DataChanged:
        return;
    case QAccessibleTableModelChangeEvent::ColumnsInserted:
    case QAccessibleTableModelChangeEvent::ColumnsRemoved:
        ReleaseCells();
        ReleaseHeadings(0);
        return;
    default:
        ReleaseCells();
        ReleaseHeadings(columnCount());
        return;
    }
}

std::vector<std::pair<int, int>> CUniformRowAccessible::SelectedRuns() const
{
    // Rows are selected whole and the selection's ranges never overlap: a row is selected once,
    // in the range that holds its first column. A range is a run of rows, whatever its length.
    std::vector<std::pair<int, int>> runs;
    const CUniformRowView* view = View();
    if (!view || !view->selectionModel())
        return runs;
    // Ranges under another parent, or not starting at column 0, are skipped, so each row is
    // counted once.
    for (const QItemSelectionRange& range : view->selectionModel()->selection())
        if (range.parent() == view->rootIndex() && range.left() == 0)
            runs.emplace_back(range.top(), range.bottom());
    // Sorted by first row, so rows come out in order and selectedItem can count through the runs.
    std::sort(runs.begin(), runs.end());
    return runs;
}

QList<int> CUniformRowAccessible::selectedRows() const
{
    QList<int> rows;
    for (const auto& [first, last] : SelectedRuns())
        for (int row = first; row <= last; ++row)
            rows.push_back(row);
    return rows;
}

int CUniformRowAccessible::selectedRowCount() const
{
    int64_t count = 0;
    for (const auto& [first, last] : SelectedRuns())
        count += int64_t(last) - first + 1;
    // Summed in 64 bits and clamped, because several long runs can add up past INT_MAX.
    return static_cast<int>(std::min<int64_t>(count, INT_MAX));
}

int CUniformRowAccessible::selectedCellCount() const
{
    return static_cast<int>(std::min<int64_t>(int64_t(selectedRowCount()) * columnCount(), INT_MAX));
}

QList<QAccessibleInterface*> CUniformRowAccessible::selectedCells() const
{
    // Whole rows from the first, no more cells than the table keeps: every cell handed out is
    // alive when the caller gets the list (a screen reader reads a selection of thousands of rows
    // by its count and its cells one by one).
    QList<QAccessibleInterface*> cells;
    const int columns = columnCount();
    if (columns == 0)
        return cells;
    // At most kMaxCells/columns whole rows are handed out, so making the list never evicts a cell
    // already in it.
    const int64_t maxRows = int64_t(kMaxCells) / columns;
    int64_t rows = 0;
    for (const auto& [first, last] : SelectedRuns())
        for (int row = first; row <= last && rows < maxRows; ++row, ++rows)
            for (int column = 0; column < columns; ++column)
                cells.push_back(Cell(row, column));
    return cells;
}

bool CUniformRowAccessible::isRowSelected(int row) const
{
    const CUniformRowView* view = View();
    return view && view->selectionModel() && view->selectionModel()->isRowSelected(row, view->rootIndex());
}

QString CUniformRowAccessible::columnDescription(int column) const
{
    const CUniformRowView* view = View();
    return view && view->model() ? view->model()->headerData(column, Qt::Horizontal).toString() : QString();
}

int CUniformRowAccessible::RowOf(const QAccessibleInterface* child) const
{
    const auto* cell = dynamic_cast<const CUniformRowCellAccessible*>(child);
    return cell && cell->View() == View() && cell->isValid() ? cell->rowIndex() : -1;
}

QAccessibleInterface* CUniformRowAccessible::selectedItem(int selectionIndex) const
{
    // The n-th cell of the selected rows, found by counting the runs.
    const int columns = columnCount();
    if (selectionIndex < 0 || columns == 0)
        return nullptr;
    // Example: 3 columns, index 7 gives 2 rows before; with runs (4,4) and (10,12) the first run
    // uses 1, and the second gives row 11, column 7%3 = 1.
    int64_t rowsBefore = selectionIndex / columns;
    for (const auto& [first, last] : SelectedRuns()) {
        const int64_t length = int64_t(last) - first + 1;
        if (rowsBefore < length)
            return Cell(first + int(rowsBefore), selectionIndex % columns);
        rowsBefore -= length;
    }
    return nullptr;
}

bool CUniformRowAccessible::isSelected(QAccessibleInterface* childItem) const
{
    const int row = RowOf(childItem);
    return row >= 0 && isRowSelected(row);
}

bool CUniformRowAccessible::select(QAccessibleInterface* childItem)
{
    const int row = RowOf(childItem);
    // Selecting any cell selects its whole row.
    return row >= 0 && selectRow(row);
}

bool CUniformRowAccessible::unselect(QAccessibleInterface* childItem)
{
    const int row = RowOf(childItem);
    return row >= 0 && unselectRow(row);
}

bool CUniformRowAccessible::selectAll()
{
    CUniformRowView* view = View();
    if (!view || !view->selectionModel() || rowCount() == 0)
        return false;
    // Select all works only in modes that allow several rows; single or no selection refuses.
    switch (view->selectionMode()) {
    case QAbstractItemView::MultiSelection:
    case QAbstractItemView::ExtendedSelection:
    case QAbstractItemView::ContiguousSelection:
        view->selectAll();
        return true;
    default:
        return false;
    }
}

bool CUniformRowAccessible::clear()
{
    CUniformRowView* view = View();
    if (!view || !view->selectionModel())
        return false;
    // The selection is cleared, but the current index stays where it is.
    view->selectionModel()->clearSelection();
    return true;
}

bool CUniformRowAccessible::selectRow(int row)
{
    CUniformRowView* view = View();
    const QModelIndex index = ViewIndex(view, row, 0);
    if (!index.isValid() || !view->selectionModel() || view->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    // One row at a time, as a click picks it (the cursor goes with it); else added to the others.
    if (view->selectionMode() == QAbstractItemView::SingleSelection)
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

bool CUniformRowAccessible::unselectRow(int row)
{
    CUniformRowView* view = View();
    const QModelIndex index = ViewIndex(view, row, 0);
    // Deselecting is allowed in any mode, including single selection.
    if (!index.isValid() || !view->selectionModel())
        return false;
    view->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

// ---- cell -------------------------------------------------------------------------------------

CUniformRowCellAccessible::CUniformRowCellAccessible(CUniformRowView* view, int row, int column)
    : m_view(view), m_row(row), m_column(column)
{
}

QModelIndex CUniformRowCellAccessible::Index() const
{
    // A heading has no model index.
    return m_row >= 0 ? ViewIndex(m_view, m_row, m_column) : QModelIndex();
}

bool CUniformRowCellAccessible::isValid() const
{
    if (!m_view || !m_view->model())
        return false;
    // A heading stays valid while its column exists; a body cell while the model has its row and
    // column.
    return m_row >= 0 ? Index().isValid() : m_column < m_view->model()->columnCount(m_view->rootIndex());
}

QWindow* CUniformRowCellAccessible::window() const
{
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface* CUniformRowCellAccessible::table() const
{
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString CUniformRowCellAccessible::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    if (m_row < 0)
        return t == QAccessible::Name ? m_view->model()->headerData(m_column, Qt::Horizontal).toString() : QString();
    const QModelIndex index = Index();
    switch (t) {
    case QAccessible::Name: {
        // What the view draws, unless the model words it otherwise for the bridge.
        const QString spoken = index.data(Qt::AccessibleTextRole).toString();
        // Falling back to the display text means a model that sets nothing special is read as
        // drawn.
        return spoken.isEmpty() ? index.data(Qt::DisplayRole).toString() : spoken;
    }
    case QAccessible::Description:
        return index.data(Qt::AccessibleDescriptionRole).toString();
    default:
        return {};
    }
}

QRect CUniformRowCellAccessible::rect() const
{
    if (!isValid())
        return {};
    if (m_row < 0) {
        const QHeaderView* header = m_view->header();
        // The section's position in the header is mapped to screen coordinates, and the heading
        // takes the header's full height.
        return QRect(header->mapToGlobal(QPoint(header->sectionViewportPosition(m_column), 0)),
                     QSize(header->sectionSize(m_column), header->height()));
    }
    const QRect r = m_view->visualRect(Index());
    // A cell with no laid-out area gets an empty rectangle rather than a point on screen.
    return r.isEmpty() ? QRect() : QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
}

QAccessible::Role CUniformRowCellAccessible::role() const
{
    return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
}

QAccessible::State CUniformRowCellAccessible::state() const
{
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    if (m_row < 0) {
        s.invisible = m_view->header()->isHidden();
        return s;
    }
    const QModelIndex index = Index();
    // A cell scrolled out of the viewport reports offscreen.
    s.offscreen = !m_view->visualRect(index).intersects(m_view->viewport()->rect());
    s.selectable = m_view->selectionMode() != QAbstractItemView::NoSelection;
    s.selected = isSelected();
    s.focusable = true;
    // Focus needs both the view's focus and this cell being current.
    s.focused = m_view->hasFocus() && m_view->currentIndex() == index;
    return s;
}

void* CUniformRowCellAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Only the table-cell interface is offered; every other kind gives null.
    return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
}

bool CUniformRowCellAccessible::isSelected() const
{
    return m_row >= 0 && isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(Index());
}

QList<QAccessibleInterface*> CUniformRowCellAccessible::columnHeaderCells() const
{
    // The headings are the table's first children.
    QAccessibleInterface* t = table();
    // child(m_column) is this column's heading, since headings take the first indices; a heading
    // itself has no heading cells.
    QAccessibleInterface* heading = t && m_row >= 0 ? t->child(m_column) : nullptr;
    return heading ? QList<QAccessibleInterface*>{heading} : QList<QAccessibleInterface*>{};
}
