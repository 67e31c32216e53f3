#pragma once
// What the accessibility bridge (screen readers, outside tools) sees of a CUniformRowView: a
// table with the view's rows and columns, its header texts, its selected rows, and a cell per
// row and column whose text is the model's, as drawn. Like the view it makes nothing per row:
// a cell's interface is made when asked for, reads the model when read, and only a bounded
// number of them is kept, the oldest released first (the bridge identifies interfaces by the id
// they were registered under); the column headings are kept apart and never released that way.
// A reset of the model, which the base view announces, releases them all.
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

class CUniformRowAccessible : public QAccessibleWidget, public QAccessibleTableInterface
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

    CUniformRowView* View() const;

private:
    // A cell or heading, made and registered on first request; past the bound the cell asked for
    // longest ago is released.
    QAccessibleInterface* Cell(int row, int column) const;
    void ReleaseCells();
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
