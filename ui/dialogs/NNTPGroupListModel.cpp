/*
 * Serves one list view from positions into a CNNTPGroupIndex that lives elsewhere. Every reset
 * swaps the index pointer, the owned rows and the span the view reads, all between beginResetModel
 * and endResetModel, so the view never reads a half-changed state. A row's text is made from the
 * index only when data asks for it. Its image comes from the marked callback. A non-empty note
 * takes the place of every row.
 */
#include "ui/dialogs/NNTPGroupListModel.h"

#include "ui/frame/Icons.h"

CNNTPGroupListModel::CNNTPGroupListModel(QObject* parent) : QAbstractListModel(parent)
{
    m_images[0] = QIcon(ui_icons::GroupImage(0));
    m_images[1] = QIcon(ui_icons::GroupImage(1));
}

void CNNTPGroupListModel::SetRows(const CNNTPGroupIndex* names, CNNTPGroupIndex::Rows rows)
{
    beginResetModel();
    m_names = names;
    m_rows = std::move(rows);
    // After the move, m_shown views m_rows' own storage, so it stays valid until the next reset
    // replaces m_rows.
    m_shown = m_rows;
    m_note.clear();
    endResetModel();
}

void CNNTPGroupListModel::ShowAll(const CNNTPGroupIndex* names)
{
    beginResetModel();
    m_names = names;
    // The owned rows are dropped: m_shown now views the index's sorted positions, which must
    // outlive this view of them.
    m_rows = CNNTPGroupIndex::Rows();
    m_shown = names->Sorted();
    m_note.clear();
    endResetModel();
}

void CNNTPGroupListModel::ShowNote(const QString& text)
{
    beginResetModel();
    m_names = nullptr;
    m_rows = CNNTPGroupIndex::Rows();
    m_shown = {};
    m_note = text;
    endResetModel();
}

void CNNTPGroupListModel::Clear()
{
    // A null index with no rows: NameAt then gives an empty name for any row.
    SetRows(nullptr, {});
}

void CNNTPGroupListModel::SetHeader(const QString& text)
{
    m_header = text;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

void CNNTPGroupListModel::MarksChanged()
{
    // Only the images change, so there is no reset and the view keeps its rows. The guard avoids
    // the range 0 to -1 of an empty list.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
}

std::string_view CNNTPGroupListModel::NameAt(int row) const
{
    if (!m_names || row < 0 || static_cast<size_t>(row) >= m_shown.size())
        return {};
    return m_names->Name(m_shown[static_cast<size_t>(row)]);
}

bool CNNTPGroupListModel::IsMarked(int row) const
{
    const std::string_view name = NameAt(row);
    // The note and rows out of range give an empty name, so they show image 0 without calling the
    // callback.
    return !name.empty() && m_marked && m_marked(name);
}

int CNNTPGroupListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // A note counts as exactly one row.
    return m_note.isEmpty() ? static_cast<int>(m_shown.size()) : 1;
}

QVariant CNNTPGroupListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole) {
        if (!m_note.isEmpty())
            return m_note;
        const std::string_view name = NameAt(index.row());
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    if (role == Qt::DecorationRole)
        return m_images[IsMarked(index.row()) ? 1 : 0];
    return {};
}

QVariant CNNTPGroupListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header;
    return {};
}
