#pragma once
// An item view for a flat table model whose rows all have one height: the height of its first
// row. It lays out nothing per row: a row's place is its number times that height, so a model of
// millions of rows is shown, reset, scrolled and repainted at the cost of the rows on screen.
// (The tree and table views of the framework keep a record for every row and rebuild them all
// after each reset.) A horizontal header above the rows gives the columns; selection, keyboard
// and mouse handling are the framework's own, through the item view interface below. The
// accessibility bridge sees it as a table whose cells are made when asked for
// (CUniformRowAccessible); the view tells it of focus and selection, the base view of resets.

#include <QAbstractItemView>
#include <QAccessible>

class QHeaderView;

class CUniformRowView : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit CUniformRowView(QWidget* parent = nullptr);

    QHeaderView* header() const { return m_header; }
    void setModel(QAbstractItemModel* model) override;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // The widest cell of a column among about a thousand rows around the first one on screen.
    int sizeHintForColumn(int column) const override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    int RowCount() const;
    int RowHeight() const;
    int TopRow() const;
    int RowsPerPage() const; // rows wholly on screen, at least 1
    // Tells the accessibility bridge of an event on one cell.
    void AnnounceCell(QAccessible::Event type, const QModelIndex& index);

    QHeaderView* m_header;
    mutable int m_rowHeight = -1; // -1: to be measured on the first row
};
