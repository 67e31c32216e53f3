#pragma once
// The list pane: the event log, the searches of a set, or the hits of a search, chosen by the
// tree. In hit mode it is where news is read: selecting a hit shows its article when it is
// cached, Enter or a double click fetches it, column clicks re-sort, and the row images show read,
// unread and new hits. Rows live in a table model (no widget items): hits stay in the compact
// table they were read into, and the view lays out no row, so a history of millions of hits
// lists, re-sorts and marks without holding up the window; the list never sorts itself, the set
// does.
//
// Its updates (setUpdatesEnabled) are switched off only around a refill that can run no event
// loop: no prompt, no dialog, not on a failure path either. While they are off the pane is not
// painted, and a modal box over it leaves it black.

#include "search/core/HitLoader.h"
#include "ui/frame/UniformRowView.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTrowlDoc;
class CNewsSearchSet;
class CMainFrame;

enum ListMode
{
    kListNothing = 0,
    kListEventLog = 1,
    kListSearches = 2,
    kListHits = 3
};

// Row images of the list (14 images; 0, 12 and 13 unused).
enum ListImage
{
    kImageEvent = 1,
    kImageErrorEvent = 2,
    kImageSearching = 3,
    kImageStopped = 4,
    kImageStoppedNew = 5,
    kImageWaiting = 6,
    kImageWaitingNew = 7,
    kImageRead = 8,
    kImageReadNew = 9,
    kImageUnread = 10,
    kImageUnreadNew = 11,
};

// The image of a row after marking it (flags 2 read, 1 unread); the new mark survives.
int MarkedImage(int current, int flags);
// A hit's flags after marking it, as MarkedImage changes its image.
int MarkedHitFlags(int hitFlags, int flags);

// A row of the event log or the searches: text cells in UTF-8 (converted only when drawn) and
// the row image.
struct CListRow
{
    std::array<std::string, 6> cells;
    int image = -1;
};
// The next sort code of a click on hit column `column` (0 Status .. 4 From); -1 for none.
int SortCodeForColumnClick(int column, int current);

class CListRowsModel : public QAbstractTableModel
{
public:
    // Cells stay UTF-8 until a row is drawn, and only the rows on screen are converted. A hit row
    // is drawn from the hit table: its date is formatted and its image chosen when drawn.
    using Row = CListRow;
    // "%d %b %y" in local time and the user's locale; blank when the date is unknown.
    static QString FormatHitDate(int64_t date);
    using QAbstractTableModel::QAbstractTableModel;
    // New headings and rows; hands back the hit table it held, if any, for the caller to free
    // where it suits.
    std::unique_ptr<CHitTable> Reset(QStringList headers, std::vector<Row> rows);
    // The hits of a read list as the rows, under the same headings; hands back the table it held.
    std::unique_ptr<CHitTable> ResetHits(std::unique_ptr<CHitTable> hits);
    // Marks a hit row (flags 2 read, 1 unread): its image changes, its new mark stays.
    void MarkRow(int row, int flags);
    // Every hit row, announced as one change; takes the same time for any number of rows.
    void MarkAll(int flags);
    // The hits shown, or null. Their flags are not the rows' marks (see HitFlags).
    const CHitTable* Hits() const { return m_hits.get(); }
    // A hit row's flags with the marks made on the list.
    int HitFlags(int row) const;
    int Image(int row) const;
    // The headings as stored, with the blanks that widen their columns; headerData gives them
    // without.
    const QStringList& Headers() const { return m_headers; }
    QString Cell(int row, int column) const;
    // How many cell texts were made so far: a row's texts are made only when it is drawn or read.
    uint64_t CellTextsMade() const { return m_cellTexts; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_headers;
    std::vector<Row> m_rows;
    std::unique_ptr<CHitTable> m_hits; // in hit mode, in place of m_rows
    // A mark of all rows is kept as one value rather than written into every row: the rows'
    // flags hold, above their hit bits, the number of marks of all rows made before the row was
    // last marked on its own (0 when it was not); the last mark of all rows counts for a row
    // marked before it.
    int m_marksOfAll = 0;
    int m_lastMarkOfAll = 0;
    mutable uint64_t m_cellTexts = 0;
    QPixmap m_images[14];
};

class CTrowlListView : public CUniformRowView
{
    Q_OBJECT
public:
    CTrowlListView(CTrowlDoc* doc, QWidget* parent = nullptr);
    ~CTrowlListView() override;

    int GetListMode() const { return m_mode; }
    int GetSortCode() const { return m_sortCode; }
    void SetSortCode(int code) { m_sortCode = code; }

    void ResetList();
    void ClearList();
    void clear() { ClearList(); }
    void ShowEventLog();
    void ShowSearches(const std::string& server);
    // sortCode 8 keeps the list's own code; a code below 8 also becomes the ListSort setting.
    // The history is read and sorted on a worker: the rows arrive a moment later (until then a
    // refresh of the same search keeps its old rows, another search shows none).
    void ShowHits(const std::string& name, int sortCode);
    // True from ShowHits until its rows are in the list.
    bool IsLoadingHits() const { return m_loadingGeneration != 0; }
    // True while marks of all hits are still being written to a history.
    bool IsMarkingHits() const { return m_marksRunning != 0; }

    void ViewArticleAt(int row);
    void ViewSelectedArticle();
    void NextArticle();
    void PreviousArticle();
    void MarkSelectedHit(int flags);
    void MarkAllRows(int flags);
    // Mark All Read/Unread: every row at once, then the set's MarkAllHits, whose file work runs on
    // the loader's worker.
    void MarkAllHits(CNewsSearchSet& set, const std::string& name, int flags);
    void MarkHitByKey(int flags, const std::string& key);
    bool HasSelectedHit() const;
    bool HasSelectedRow() const { return SelectedRow() >= 0; }
    bool GetSelectedHitUrl(std::string& out) const;
    bool GetSelectedHitNewsgroup(std::string& out) const;
    // Selects the next row whose subject holds text; beeps when none (no wrap). True when found.
    bool FindInSubject(const QString& text, bool down, bool matchCase);
    void OnColumnClick(int column);

    // For the frame and tests.
    int SelectedRow() const;
    void SelectRow(int row);
    int RowCount() const { return m_model.rowCount(); }
    int topLevelItemCount() const { return RowCount(); }
    QString CellText(int row, int column) const { return m_model.Cell(row, column); }
    int RowImage(int row) const { return m_model.Image(row); }
    std::string RowKey(int row) const;
    int HitColumnWidth(int column) const { return m_hitWidths[column]; }
    CListRowsModel& Model() { return m_model; }

    static constexpr const char* kViewPrompt = "Double Click or Press ENTER to View Article";

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    CMainFrame* Frame() const;
    void LeaveHitMode();
    void SetColumns(const char* resource, std::vector<CListRowsModel::Row> rows);
    void AutoSizeColumns(int n);
    // A column's width for its heading, the padding blanks of the stored heading included.
    int HeadingWidth(int column) const;
    void FocusRow0();
    void HitsLoaded(uint64_t generation, std::shared_ptr<CLoadedHits> loaded);
    void ApplyHitWidths();
    void SaveHitWidths();
    void CancelHitLoad();
    bool ShowCachedArticleAt(int row);
    bool HitUrl(int row, std::string& url) const;
    void Beep();

    CTrowlDoc* m_doc;
    CListRowsModel m_model;
    int m_sortCode = 1;
    int m_mode = kListNothing;
    int m_hitWidths[5] = {-1, -1, -1, -1, -1};
    bool m_navigating = false;
    // Hit loading: the search whose hits are listed (its set only compared, never used), the
    // newest load, and the load whose rows are awaited (0 when none).
    const void* m_hitsSet = nullptr;
    std::string m_hitsName;
    uint64_t m_generation = 0;
    uint64_t m_loadingGeneration = 0;
    // Marks of all hits handed to the loader, in order, the first being the loader's mark number
    // m_firstMark: rows of their search read before they were written get them on arrival.
    struct HandedMark
    {
        const void* set;
        std::string name;
        int flags;
    };
    std::vector<HandedMark> m_marks;
    uint64_t m_firstMark = 1;
    int m_marksRunning = 0;
    std::unique_ptr<CHitLoader> m_loader;
};
