#pragma once
// One list of the newsgroup selection as its view shows it: rows that are positions into names
// held elsewhere (the server's full list, or the selection), one column whose header the dialog
// sets, and each row's image (0 not selected, 1 selected). The model holds no copy of a name and
// makes a row's text only when the view asks for it, so a list of 150,000 groups costs its
// positions and nothing per row besides; showing every name costs not even those.
//
// UI thread only. The names must stay unchanged while rows refer to them: whoever replaces them
// sets the rows again first (SetRows, Clear).

#include "search/news/NNTPGroupIndex.h"

#include <QAbstractListModel>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

class CNNTPGroupListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // Whether a name shows the image of a selected group.
    using Marked = std::function<bool(std::string_view name)>;

    explicit CNNTPGroupListModel(QObject* parent = nullptr);

    // The rows: positions of names, in the order shown.
    void SetRows(const CNNTPGroupIndex* names, CNNTPGroupIndex::Rows rows);
    // Every name, in name order: the rows are the index's own, not a copy.
    void ShowAll(const CNNTPGroupIndex* names);
    // One row that is no group (a note such as "Getting Newsgroups..."), image 0.
    void ShowNote(const QString& text);
    void Clear();
    void SetHeader(const QString& text);
    void SetMarked(Marked marked) { m_marked = std::move(marked); }
    // The images changed (the selection did): the view repaints what it shows.
    void MarksChanged();

    // The group name of a row; empty for the note or outside the rows.
    std::string_view NameAt(int row) const;
    bool IsMarked(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const CNNTPGroupIndex* m_names = nullptr;
    CNNTPGroupIndex::Rows m_rows;       // the rows SetRows gave
    std::span<const uint32_t> m_shown; // m_rows, or the index's Sorted()
    QString m_note; // shown as the one row when not empty
    QString m_header;
    Marked m_marked;
    QIcon m_images[2];
};
