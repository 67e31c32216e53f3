#include "ui/frame/TrowlListView.h"

#include "platform/Prompts.h"
#include "search/core/EventLog.h"
#include "search/core/NewsSearchSet.h"
#include "search/core/SearchHit.h"
#include "search/news/NNTPNewsServer.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>

#include <ctime>
#include <utility>

namespace {

QString Q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Column headings; the blanks inside them are part of the headings and widen the columns.
constexpr const char* kSearchColumns = "Name             ,Status,Hit Count,AutoSearch,Query,Description";
constexpr const char* kHitColumns = "Status,Date          ,Subject,NewsGroup,From";
constexpr const char* kEventColumns = "Date/Time  ,Type,Source,Event";

// The row images, 16 x 13, drawn here: event marks, search states and hit marks.
QPixmap DrawListImage(int index)
{
    QPixmap pm(16, 13);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    auto paper = [&](const QColor& fill) {
        p.setPen(Qt::black);
        p.setBrush(fill);
        p.drawRect(2, 1, 11, 10);
    };
    switch (index) {
    case kImageEvent:
        paper(Qt::white);
        p.drawLine(4, 4, 11, 4);
        p.drawLine(4, 7, 11, 7);
        break;
    case kImageErrorEvent:
        p.setPen(Qt::darkRed);
        p.setBrush(Qt::red);
        p.drawEllipse(2, 0, 12, 12);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(5, 3, 11, 9);
        p.drawLine(11, 3, 5, 9);
        break;
    case kImageSearching:
    case kImageStopped:
    case kImageStoppedNew:
    case kImageWaiting:
    case kImageWaitingNew: {
        const QColor lens = index == kImageSearching                                ? QColor(0, 160, 0)
                            : (index == kImageWaiting || index == kImageWaitingNew) ? QColor(230, 180, 0)
                                                                                    : QColor(128, 128, 128);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(lens);
        p.drawEllipse(2, 1, 8, 8);
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(9, 8, 13, 12);
        if (index == kImageStoppedNew || index == kImageWaitingNew) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::red);
            p.drawEllipse(11, 0, 5, 5);
        }
        break;
    }
    case kImageRead:
    case kImageReadNew:
    case kImageUnread:
    case kImageUnreadNew: {
        const bool unread = index == kImageUnread || index == kImageUnreadNew;
        paper(unread ? QColor(255, 255, 160) : QColor(220, 220, 220));
        if (unread) {
            p.drawLine(2, 1, 7, 6);
            p.drawLine(13, 1, 7, 6);
        }
        if (index == kImageReadNew || index == kImageUnreadNew) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::red);
            p.drawEllipse(11, 7, 5, 5);
        }
        break;
    }
    default:
        break;
    }
    return pm;
}

} // namespace

int MarkedImage(int current, int flags)
{
    const bool isNew = current == kImageReadNew || current == kImageUnreadNew;
    if (flags & 2)
        return isNew ? kImageReadNew : kImageRead;
    if (flags & 1)
        return isNew ? kImageUnreadNew : kImageUnread;
    return current;
}

int SortCodeForColumnClick(int column, int current)
{
    switch (column) {
    case 1:
        return current == 1 ? 0 : 1; // newest first on the first click
    case 2:
        return current == 2 ? 3 : 2;
    case 3:
        return current == 4 ? 5 : 4;
    case 4:
        return current == 6 ? 7 : 6;
    default:
        return -1;
    }
}

// ---- model ------------------------------------------------------------------------------------

std::vector<CListRowsModel::Row> CListRowsModel::Reset(QStringList headers, std::vector<Row> rows)
{
    beginResetModel();
    m_headers = std::move(headers);
    std::swap(m_rows, rows);
    endResetModel();
    return rows;
}

void CListRowsModel::SetImage(int row, int image)
{
    if (row < 0 || row >= rowCount() || m_rows[row].image == image)
        return;
    m_rows[row].image = image;
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i, {Qt::DecorationRole});
}

void CListRowsModel::MarkAll(int flags)
{
    if (m_rows.empty())
        return;
    for (Row& row : m_rows)
        row.image = MarkedImage(row.image, flags);
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

int CListRowsModel::Image(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[row].image : -1;
}

QString CListRowsModel::FormatHitDate(int64_t date)
{
    const time_t t = static_cast<time_t>(date);
    struct tm local;
    char text[32];
    if (!localtime_r(&t, &local) || std::strftime(text, sizeof text, "%d %b %y", &local) == 0)
        return {};
    return QString::fromLatin1(text);
}

QString CListRowsModel::Cell(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= static_cast<int>(m_rows[row].cells.size()))
        return {};
    const Row& r = m_rows[row];
    if (column == 1 && r.date != CListRow::kNoDate)
        return FormatHitDate(r.date);
    return Q(r.cells[column]);
}

int CListRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CListRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant CListRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = m_rows[index.row()];
    if (role == Qt::DisplayRole)
        return Cell(index.row(), index.column());
    if (role == Qt::DecorationRole && index.column() == 0 && row.image > 0 && row.image < 14) {
        QPixmap& pm = const_cast<QPixmap&>(m_images[row.image]);
        if (pm.isNull())
            pm = DrawListImage(row.image);
        return pm;
    }
    return {};
}

QVariant CListRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_headers.size())
        return m_headers[section];
    return {};
}

// ---- hit loading ------------------------------------------------------------------------------

int CTrowlListView::HitRowImage(bool read, bool isNew)
{
    return (read ? kImageRead : kImageUnread) + (isNew ? 1 : 0);
}

// ---- view -------------------------------------------------------------------------------------

CTrowlListView::CTrowlListView(CTrowlDoc* doc, QWidget* parent) : QTreeView(parent), m_doc(doc)
{
    setModel(&m_model);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 13));
    setAllColumnsShowFocus(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    connect(header(), &QHeaderView::sectionClicked, this, &CTrowlListView::OnColumnClick);
    m_loader = std::make_unique<CHitLoader>(
        this, &CTrowlListView::HitRowImage,
        [this](uint64_t generation, std::shared_ptr<CLoadedHits> loaded) { HitsLoaded(generation, loaded); });
    if (m_doc)
        m_doc->listView = this;
}

CTrowlListView::~CTrowlListView()
{
    // Joins the loader before the rows and the model go.
    m_loader.reset();
}

void CTrowlListView::CancelHitLoad()
{
    // Rows still being read are not wanted any more; the set still hears its count.
    m_loadingGeneration = 0;
    viewport()->unsetCursor();
}

CMainFrame* CTrowlListView::Frame() const
{
    return m_doc ? m_doc->Frame() : nullptr;
}

void CTrowlListView::LeaveHitMode()
{
    CancelHitLoad();
    if (m_mode != kListHits)
        return;
    m_loader->Discard({}, std::exchange(m_rowKeys, {}));
    m_hitsSet = nullptr;
    m_hitsName.clear();
    SaveHitWidths();
}

void CTrowlListView::SaveHitWidths()
{
    // Until the first hits are listed the columns have their heading widths, not the user's.
    if (m_model.columnCount() != 5 || m_hitWidths[0] == -1)
        return;
    for (int i = 0; i < 5; ++i)
        m_hitWidths[i] = header()->sectionSize(i);
}

void CTrowlListView::ResetList()
{
    LeaveHitMode();
    m_mode = kListNothing;
    ClearList();
}

void CTrowlListView::ClearList()
{
    CancelHitLoad();
    m_loader->Discard(m_model.Reset({}, {}), std::exchange(m_rowKeys, {}));
}

void CTrowlListView::SetColumns(const char* resource, std::vector<CListRowsModel::Row> rows)
{
    const QStringList headings = QString::fromLatin1(resource).split(QLatin1Char(','));
    m_loader->Discard(m_model.Reset(headings, std::move(rows)));
    const QFontMetrics fm(header()->font());
    for (int i = 0; i < headings.size(); ++i)
        header()->resizeSection(i, fm.horizontalAdvance(headings[i]) + 15);
}

void CTrowlListView::AutoSizeColumns(int n)
{
    // With rows the columns fit their contents, else their headings.
    for (int i = 0; i < n && i < m_model.columnCount(); ++i) {
        const int contents = RowCount() > 0 ? sizeHintForColumn(i) : 0;
        header()->resizeSection(i, std::max(contents, header()->sectionSizeHint(i)));
    }
}

void CTrowlListView::FocusRow0()
{
    if (RowCount() > 0)
        selectionModel()->setCurrentIndex(m_model.index(0, 0), QItemSelectionModel::NoUpdate);
}

void CTrowlListView::ShowEventLog()
{
    LeaveHitMode();
    m_mode = kListEventLog;
    std::vector<CListRowsModel::Row> rows;
    CEventLog* log = Frame() ? Frame()->EventLog() : nullptr;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (log) {
        log->BeginRead();
        CEventRecord r;
        while (log->ReadNext(&r)) {
            const bool error = r.typeName.find("Error") != std::string::npos;
            rows.push_back(
                {{r.dateTime, r.typeName, r.source, r.text}, error ? kImageErrorEvent : kImageEvent});
        }
    }
    SetColumns(kEventColumns, std::move(rows));
    AutoSizeColumns(4);
    QApplication::restoreOverrideCursor();
    FocusRow0();
}

void CTrowlListView::ShowSearches(const std::string& server)
{
    LeaveHitMode();
    m_mode = kListSearches;
    CNewsSearchSet* set = m_doc ? m_doc->currentSet : nullptr;
    if (!set)
        return;
    std::vector<std::string> names;
    CTrowlTreeView* tree = m_doc->treeView;
    if (tree) {
        tree->BeginSearchItemEnum();
        std::string name;
        while (tree->GetNextSearchItemName(name))
            names.push_back(name);
    }
    std::vector<CListRowsModel::Row> rows;
    for (const std::string& name : names) {
        CSearchInfo info;
        if (!set->GetSearchInfo(name.c_str(), &info))
            continue;
        // Server names are compared ignoring case everywhere else in the program.
        if (!server.empty() && !ServerNamesEqual(info.server, server))
            continue;
        int image;
        if (info.state == kSearchAutoWaiting)
            image = info.newResults ? kImageWaitingNew : kImageWaiting;
        else if (info.state == kSearchSearching)
            image = kImageSearching;
        else
            image = info.newResults ? kImageStoppedNew : kImageStopped;
        std::string count = info.hitCount;
        count.erase(count.find_last_not_of(' ') + 1);
        rows.push_back({{info.name, info.status, count, info.schedule, info.query, info.description}, image});
    }
    SetColumns(kSearchColumns, std::move(rows));
    AutoSizeColumns(6);
    FocusRow0();
}

void CTrowlListView::ShowHits(const std::string& name, int code)
{
    CNewsSearchSet* set = m_doc ? m_doc->currentSet : nullptr;
    if (!set)
        return;
    // A refresh of the listed search keeps its rows on screen until the new ones are read.
    const bool refresh =
        m_mode == kListHits && set == m_hitsSet && name == m_hitsName && m_model.columnCount() == 5;
    if (refresh)
        CancelHitLoad();
    else
        LeaveHitMode();
    m_mode = kListHits;
    m_hitsSet = set;
    m_hitsName = name;
    if (code >= 0 && code < 8) {
        m_sortCode = code;
        if (CMainFrame* frame = Frame())
            frame->ChangeSettings([code](GeneralSettings& s) { s.ListSort = code; });
    }
    m_navigating = false;
    if (!refresh) {
        SetColumns(kHitColumns, {});
        ApplyHitWidths();
    }

    const bool includeRead = Frame() ? Frame()->Settings().ViewAllArticles != 0 : true;
    HitListJob job = set->BeginHitListRead(name.c_str(), m_sortCode, false, includeRead);
    const uint64_t generation = ++m_generation;
    if (!job.read || job.inPlace) {
        HitListResult result = job.read ? job.read() : HitListResult{};
        auto loaded = std::make_shared<CLoadedHits>();
        CHitLoader::BuildRows(result, *loaded, &CTrowlListView::HitRowImage);
        loaded->finish = std::move(job.finish);
        HitsLoaded(generation, loaded);
        return;
    }
    m_loadingGeneration = generation;
    viewport()->setCursor(Qt::BusyCursor);
    m_loader->Submit(generation, std::move(job.read), std::move(job.finish));
}

void CTrowlListView::HitsLoaded(uint64_t generation, std::shared_ptr<CLoadedHits> loaded)
{
    // The set hears every count, in the order of the reads, even when the rows are not wanted.
    if (loaded->finish) {
        loaded->finish(loaded->lineCount);
        loaded->finish = nullptr;
    }
    if (generation != m_generation || m_mode != kListHits)
        return;
    CSearchInfo info;
    CNewsSearchSet* set = m_doc ? m_doc->currentSet : nullptr;
    if (set && set == m_hitsSet && m_doc->treeView && set->GetSearchInfo(m_hitsName.c_str(), &info))
        m_doc->treeView->UpdateSearchItem(info); // the count it shows follows the file just read
    if (m_loadingGeneration == generation)
        CancelHitLoad();
    SaveHitWidths();
    // A long list takes a while to free: the old rows and keys go to the loader for that.
    std::vector<CListRowsModel::Row> oldRows = m_model.Reset(m_model.Headers(), std::move(loaded->rows));
    std::swap(m_rowKeys, loaded->keys);
    m_loader->Discard(std::move(oldRows), std::move(loaded->keys));
    ApplyHitWidths();
    FocusRow0();
}

void CTrowlListView::ApplyHitWidths()
{
    if (m_hitWidths[0] == -1 && m_model.rowCount() > 0) {
        for (int i = 0; i < 2; ++i)
            header()->resizeSection(i, std::max(sizeHintForColumn(i), header()->sectionSizeHint(i)));
        const int rest = viewport()->width() - header()->sectionSize(0) - header()->sectionSize(1);
        header()->resizeSection(2, rest / 2);
        header()->resizeSection(3, rest / 4);
        header()->resizeSection(4, rest / 4);
        for (int i = 0; i < 5; ++i)
            m_hitWidths[i] = header()->sectionSize(i);
    } else if (m_hitWidths[0] != -1) {
        for (int i = 0; i < 5; ++i)
            header()->resizeSection(i, m_hitWidths[i]);
    }
}

const std::string& CTrowlListView::RowKey(int row) const
{
    static const std::string kNone;
    return row >= 0 && row < static_cast<int>(m_rowKeys.size()) ? m_rowKeys[row] : kNone;
}

int CTrowlListView::SelectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CTrowlListView::SelectRow(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    selectionModel()->setCurrentIndex(m_model.index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(m_model.index(row, 0));
}

bool CTrowlListView::HitUrl(int row, std::string& url) const
{
    CNewsSearchSet* set = m_doc ? m_doc->currentSet : nullptr;
    const std::string& key = RowKey(row);
    return set && !key.empty() && set->GetHitUrl(key.c_str(), url) && !url.empty();
}

bool CTrowlListView::ShowCachedArticleAt(int row)
{
    std::string url;
    if (!HitUrl(row, url) || !Frame())
        return false;
    return Frame()->ShowCachedArticle(RowKey(row), url);
}

void CTrowlListView::ViewArticleAt(int row)
{
    std::string url;
    const bool haveGroup = !CellText(row, 3).isEmpty();
    if (m_mode == kListHits && haveGroup && HitUrl(row, url) && Frame()) {
        Frame()->ViewArticle(RowKey(row), url);
        return;
    }
    qs::ShowPrompt("Unable to view article", qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
}

void CTrowlListView::ViewSelectedArticle()
{
    const int row = SelectedRow();
    if (row >= 0)
        ViewArticleAt(row);
}

void CTrowlListView::NextArticle()
{
    const int row = SelectedRow();
    if (m_mode != kListHits || row < 0 || row + 1 >= RowCount())
        return;
    m_navigating = true;
    SelectRow(row + 1);
    ViewArticleAt(row + 1);
    m_navigating = false;
}

void CTrowlListView::PreviousArticle()
{
    const int row = SelectedRow();
    if (m_mode != kListHits || row <= 0)
        return;
    m_navigating = true;
    SelectRow(row - 1);
    ViewArticleAt(row - 1);
    m_navigating = false;
}

void CTrowlListView::MarkSelectedHit(int flags)
{
    const int row = SelectedRow();
    if (m_mode != kListHits || row < 0)
        return;
    m_model.SetImage(row, MarkedImage(m_model.Image(row), flags));
    if (m_doc && m_doc->currentSet)
        m_doc->currentSet->MarkHit(m_doc->selectedSearch.c_str(), RowKey(row).c_str(), flags);
}

void CTrowlListView::MarkAllRows(int flags)
{
    m_model.MarkAll(flags);
}

void CTrowlListView::MarkHitByKey(int flags, const std::string& key)
{
    if (m_mode != kListHits || key.empty())
        return;
    for (size_t row = 0; row < m_rowKeys.size(); ++row) {
        if (m_rowKeys[row] != key)
            continue;
        const int r = static_cast<int>(row);
        m_model.SetImage(r, MarkedImage(m_model.Image(r), flags));
        if (m_doc && m_doc->currentSet)
            m_doc->currentSet->MarkHit(m_doc->selectedSearch.c_str(), key.c_str(), flags);
        return;
    }
}

bool CTrowlListView::HasSelectedHit() const
{
    return m_mode == kListHits && SelectedRow() >= 0;
}

bool CTrowlListView::GetSelectedHitUrl(std::string& out) const
{
    return HasSelectedHit() && HitUrl(SelectedRow(), out);
}

bool CTrowlListView::GetSelectedHitNewsgroup(std::string& out) const
{
    if (!HasSelectedHit())
        return false;
    out = CellText(SelectedRow(), 3).toStdString();
    return true;
}

void CTrowlListView::Beep()
{
    QApplication::beep();
}

bool CTrowlListView::FindInSubject(const QString& text, bool down, bool matchCase)
{
    if (m_mode != kListHits)
        return false;
    if (RowCount() == 0) {
        Beep();
        return false;
    }
    const int step = down ? 1 : -1;
    const int selected = SelectedRow();
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int row = selected < 0 ? 0 : selected + step; row >= 0 && row < RowCount(); row += step) {
        if (CellText(row, 2).contains(text, cs)) {
            SelectRow(row);
            return true;
        }
    }
    Beep();
    return false;
}

void CTrowlListView::OnColumnClick(int column)
{
    if (m_mode != kListHits)
        return;
    const int code = SortCodeForColumnClick(column, m_sortCode);
    if (code < 0)
        return;
    ShowHits(m_doc->selectedSearch, code);
    if (Frame())
        Frame()->StopGettingArticle();
}

void CTrowlListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    CTrowlView* pane = m_doc ? m_doc->articleView : nullptr;
    if (!selected.isEmpty()) {
        const int row = selected.indexes().first().row();
        if (m_mode == kListHits && !m_navigating) {
            if (!ShowCachedArticleAt(row) && pane)
                pane->SetText(QString::fromLatin1(kViewPrompt));
        } else if (m_mode == kListSearches && m_doc) {
            m_doc->selectedSearch = CellText(row, 0).toStdString();
        }
    } else if (!deselected.isEmpty()) {
        if (m_mode == kListHits && pane)
            pane->SetText(QString());
        else if (m_mode == kListSearches && m_doc)
            m_doc->selectedSearch.clear();
    }
}

void CTrowlListView::keyPressEvent(QKeyEvent* e)
{
    const int row = SelectedRow();
    CTrowlView* pane = m_doc ? m_doc->articleView : nullptr;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_mode == kListHits && row >= 0 && !(pane && pane->IsArticleShown()))
            ViewArticleAt(row);
        else if (m_mode == kListSearches && row >= 0 && m_doc && m_doc->treeView)
            m_doc->treeView->SelectSearchItem(CellText(row, 0).toStdString(), 1);
        return;
    case Qt::Key_Delete:
        if (m_mode == kListSearches && Frame())
            Frame()->RunCommand(ID_SEARCH_DELETE); // only when its enable rule allows it
        return;
    default:
        QTreeView::keyPressEvent(e);
    }
}

void CTrowlListView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QModelIndex at = indexAt(e->position().toPoint());
    if (!at.isValid())
        return;
    SelectRow(at.row());
    if (m_mode == kListHits)
        ViewArticleAt(at.row());
    else if (m_mode == kListSearches && m_doc && m_doc->treeView)
        m_doc->treeView->SelectSearchItem(CellText(at.row(), 0).toStdString(), 1);
}

void CTrowlListView::contextMenuEvent(QContextMenuEvent* e)
{
    const QModelIndex at = indexAt(viewport()->mapFromGlobal(e->globalPos()));
    if (!at.isValid() || !Frame())
        return;
    SelectRow(at.row());
    QMenu* menu = nullptr;
    if (m_mode == kListHits)
        menu = Frame()->MenuPopup(kMenuArticle);
    else if (m_mode == kListSearches)
        menu = Frame()->MenuPopup(kMenuSearch);
    if (menu)
        menu->exec(e->globalPos());
}

bool CTrowlListView::event(QEvent* e)
{
    if (m_doc && m_doc->CyclePaneFocusOnTab(e))
        return true;
    return QTreeView::event(e);
}

void CTrowlListView::focusInEvent(QFocusEvent* e)
{
    if (Frame())
        Frame()->NoteActiveView(this);
    QTreeView::focusInEvent(e);
}
