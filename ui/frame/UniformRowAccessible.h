#pragma once
// What the accessibility bridge (screen readers, outside tools) sees of a CUniformRowView: a
// table with the view's name, rows and columns, its header texts, its selected rows, and a cell
// per row and column whose text is the model's, as drawn (or as the model words it for the
// bridge). Like the view it makes nothing per row: a cell's interface is made when asked for,
// reads the model when read, and only a bounded number of them is kept, the oldest released
// first (the bridge identifies interfaces by the id they were registered under). A reset of the
// model, which the base view announces, releases the cells. The column headings are kept apart:
// a heading stays as long as its column, through resets (a sort reloads the rows under the same
// headings, and the bridge may hold the heading clicked).
//
// The selection is offered twice, as the bridge asks: by rows through the table interface, and
// by cells through the selection interface (the cells of the selected rows; a cell selects its
// row). The AT-SPI bridge of Qt 6.5 and later offers that interface, and sends the table's
// selection-changed event (CUniformRowView); Qt 6.4's has no selection interface and forwards
// only each cell's selected state.
//
// Children, as the bridge counts them: the column headings first, then the cells row by row.
//
// Threads: the UI thread only, as the view.

#include <QAccessibleWidget>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

class CUniformRowView;

// A container's selection interface. Qt has one from 6.5 on, which its bridge asks for; before
// that the same calls are declared here, and reached through SelectionOf.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
using CAccessibleSelection = QAccessibleSelectionInterface;
#else
class CAccessibleSelection
{
public:
    virtual ~CAccessibleSelection() = default;
    virtual int selectedItemCount() const = 0;
    virtual QList<QAccessibleInterface*> selectedItems() const = 0;
    virtual QAccessibleInterface* selectedItem(int selectionIndex) const = 0;
    virtual bool isSelected(QAccessibleInterface* childItem) const = 0;
    virtual bool select(QAccessibleInterface* childItem) = 0;
    virtual bool unselect(QAccessibleInterface* childItem) = 0;
    virtual bool selectAll() = 0;
    virtual bool clear() = 0;
};
#endif

// The selection interface of `iface`, or null when it has none.
CAccessibleSelection* SelectionOf(QAccessibleInterface* iface);

class CUniformRowAccessible : public QAccessibleWidget,
                              public QAccessibleTableInterface,
                              public CAccessibleSelection
{
public:
    // How many cell interfaces a table keeps at most (headings aside): several screens of cells.
    // selectedCells() hands out the cells of the first selected rows up to this bound, so that
    // none it returns was released to make room for another.
    static constexpr size_t kMaxCells = 1024;

    explicit CUniformRowAccessible(CUniformRowView* view);
    ~CUniformRowAccessible() override;

    // Makes the views' interfaces this class (once; before the first view is asked for).
    static void Install();
    // The child number of a cell (or, for row -1, of a column heading).
    static int ChildIndex(int row, int column, int columns);

    // The cell interfaces this table holds now, headings aside.
    size_t CellsKept() const { return m_cells.size(); }

    // QAccessibleInterface
    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    // Whole rows are selected, never columns.
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The selection interface: the selected items are the cells selectedCells() hands out, and
    // are counted and numbered without a list.
    int selectedItemCount() const override { return selectedCellCount(); }
    QList<QAccessibleInterface*> selectedItems() const override { return selectedCells(); }
    QAccessibleInterface* selectedItem(int selectionIndex) const override;
    bool isSelected(QAccessibleInterface* childItem) const override;
    bool select(QAccessibleInterface* childItem) override;
    bool unselect(QAccessibleInterface* childItem) override;
    // Every row, where more than one can be selected.
    bool selectAll() override;
    bool clear() override;

    CUniformRowView* View() const;

private:
    // A cell or heading, made and registered on first request; past the bound the cell asked for
    // longest ago is released.
    QAccessibleInterface* Cell(int row, int column) const;
    void ReleaseCells();
    // The headings of the columns from `first` on.
    void ReleaseHeadings(int first);
    // The row of one of this table's cells, or -1 (a heading, another table's cell, a stale one).
    int RowOf(const QAccessibleInterface* child) const;
    // The selected rows as runs of first and last row, in order.
    std::vector<std::pair<int, int>> SelectedRuns() const;

    mutable std::unordered_map<uint64_t, QAccessible::Id> m_cells; // by (row, column)
    mutable std::deque<uint64_t> m_made;                           // their keys, asked for longest ago first
    mutable std::vector<QAccessible::Id> m_headings;               // by column, 0 where none is made
};

// One cell of the table, or (row -1) one column heading. It holds its place, never its text.
class CUniformRowCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    CUniformRowCellAccessible(CUniformRowView* view, int row, int column);

    // QAccessibleInterface
    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return table(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableCellInterface
    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override;

    const CUniformRowView* View() const { return m_view.data(); }

private:
    QModelIndex Index() const;

    QPointer<CUniformRowView> m_view;
    int m_row;
    int m_column;
};
