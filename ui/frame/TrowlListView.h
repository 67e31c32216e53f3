#pragma once
// The list pane: the event log, the searches of a set, or the hits of a search, chosen by the
// tree. In hit mode it is where news is read: selecting a hit shows its article when it is
// cached, Enter or a double click fetches it, column clicks re-sort, and the row images show read,
// unread and new hits. Rows live in a table model (one record per row, no widget items), so a
// history of many thousands of hits lists quickly; the list never sorts itself, the set does.

#include "search/core/HitLoader.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QStringList>
#include <QTreeView>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTrowlDoc;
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
// The next sort code of a click on hit column `column` (0 Status .. 4 From); -1 for none.
int SortCodeForColumnClick(int column, int current);

class CListRowsModel : public QAbstractTableModel
{
public:
    // Cells stay UTF-8 until a row is drawn: listing copies bytes, and only the rows on screen
    // are converted. A hit row keeps its date as a time and formats it when drawn.
    using Row = CListRow;
    // "%d %b %y" in local time.
    static QString FormatHitDate(int64_t date);
    using QAbstractTableModel::QAbstractTableModel;
    // Returns the rows it replaced, for the caller to free where it suits.
    std::vector<Row> Reset(QStringList headers, std::vector<Row> rows);
    void SetImage(int row, int image);
    // Every row's image through `change`, announced as one change.
    void MarkAll(int flags);
    int Image(int row) const;
    const QStringList& Headers() const { return m_headers; }
    QString Cell(int row, int column) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_headers;
    std::vector<Row> m_rows;
    QPixmap m_images[14];
};

class CTrowlListView : public QTreeView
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

    void ViewArticleAt(int row);
    void ViewSelectedArticle();
    void NextArticle();
    void PreviousArticle();
    void MarkSelectedHit(int flags);
    void MarkAllRows(int flags);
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
    const std::string& RowKey(int row) const;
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
    void FocusRow0();
    static int HitRowImage(bool read, bool isNew);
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
    std::vector<std::string> m_rowKeys;
    bool m_navigating = false;
    // Hit loading: the search whose hits are listed (its set only compared, never used), the
    // newest load, and the load whose rows are awaited (0 when none).
    const void* m_hitsSet = nullptr;
    std::string m_hitsName;
    uint64_t m_generation = 0;
    uint64_t m_loadingGeneration = 0;
    std::unique_ptr<CHitLoader> m_loader;
};
