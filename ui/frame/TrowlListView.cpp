/*
 * Fills the middle pane with one of three lists: the event log, the searches of the current set,
 * or the hits of one search. CListRowsModel holds either plain text rows or a CHitTable, and draws
 * the row images when they are first needed. CTrowlListView picks the mode and fills the model,
 * text rows through SetColumns and hits through a CHitLoader that reads off the UI thread and
 * answers through HitsLoaded. A generation number lets only the newest read be shown. Mark-all
 * requests get increasing numbers, so a read that began before some of them still shows their
 * marks. Selection, keys, double clicks and context menus go on to the frame, the tree and the
 * article pane.
 */
#include "ui/frame/TrowlListView.h"

#include "platform/Prompts.h"
#include "search/core/EventLog.h"
#include "search/core/HitDate.h"
#include "search/core/MimeText.h"
#include "search/core/NewsSearchSet.h"
#include "search/core/SearchHit.h"
#include "search/news/NNTPNewsServer.h"
#include "ui/frame/KeyboardMenus.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PaneItemDelegate.h"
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

#include <utility>

namespace {

QString Q(std::string_view s)
{
    // The length is passed, so the view needs no terminating zero.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A fixed-width text of the core (a hit count, an event type) as a cell shows it: without the
// blanks that pad it.
std::string Unpadded(std::string text)
{
    // Only trailing blanks go. Example: "12   " becomes "12", and a text of blanks alone becomes
    // empty, because npos + 1 wraps to 0.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Column headings; the blanks inside them are part of the headings and widen the columns. The
// headings are shown and read without them.
constexpr const char* kSearchColumns = "Name             ,Status,Hit Count,AutoSearch,Query,Description";
// SetColumns splits these on commas and sizes each column from the padded text; headerData shows
// them trimmed.
constexpr const char* kHitColumns = "Status,Date          ,Subject,NewsGroup,From";
constexpr const char* kEventColumns = "Date/Time  ,Type,Source,Event";

// The row images, 16 x 13, drawn here: event marks, search states and hit marks.
QPixmap DrawListImage(int index)
{
    // Transparent and 16 x 13 to match the view's icon size. An index with no case here gives a
    // blank image.
    QPixmap pm(16, 13);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A bordered sheet, the base of the event and hit images.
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
        // Green lens while searching, amber while waiting, grey when stopped; the "New" states add
        // a red dot at the top right.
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
        // Unread hits are a yellow sheet with a V across the top, read ones grey; "New" adds a red
        // dot at the bottom right.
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

// Flag value 2 marks read and value 1 marks unread, with read winning when both are set; the
// new-ness of the current image is kept. Example: kImageUnreadNew with flags 2 gives
// kImageReadNew, and flags 0 leaves the image as it was.
int MarkedImage(int current, int flags)
{
    const bool isNew = current == kImageReadNew || current == kImageUnreadNew;
    if (flags & 2)
        return isNew ? kImageReadNew : kImageRead;
    if (flags & 1)
        return isNew ? kImageUnreadNew : kImageUnread;
    return current;
}

// The same rule applied to hit flags: only kHitNew survives from the old flags, and then kHitRead
// or kHitUnread is added. Example: kHitNew|kHitUnread marked with 2 gives kHitNew|kHitRead.
int MarkedHitFlags(int hitFlags, int flags)
{
    const int isNew = hitFlags & kHitNew;
    if (flags & 2)
        return isNew | kHitRead;
    if (flags & 1)
        return isNew | kHitUnread;
    return hitFlags;
}

// Each sortable column has a pair of codes, and clicking again flips within the pair. Columns 2 to
// 4 start on the even code; the date column starts on 1. Example: column 3 with code 4 gives 5,
// and with code 5 gives 4. The status column and any other gives -1, and the list is not
// re-sorted.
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

namespace {

int HitImage(int flags)
{
    // Relies on each "New" hit image being numbered one above its plain image.
    return ((flags & kHitRead) ? kImageRead : kImageUnread) + ((flags & kHitNew) ? 1 : 0);
}

// What a hit's image shows, in words: its Status cell as a screen reader reads it.
const char* HitImageWords(int image)
{
    switch (image) {
    case kImageRead:
        return "Read";
    case kImageReadNew:
        return "Read and new";
    case kImageUnread:
        return "Unread";
    case kImageUnreadNew:
        return "Unread and new";
    default:
        // Non-hit images have no words.
        return "";
    }
}

} // namespace

// Switches the model to text rows. The hit table is detached and returned so that the caller can
// hand it to the loader to free.
std::unique_ptr<CHitTable> CListRowsModel::Reset(QStringList headers, std::vector<Row> rows)
{
    beginResetModel();
    m_headers = std::move(headers);
    m_rows = std::move(rows);
    std::unique_ptr<CHitTable> old = std::move(m_hits);
    endResetModel();
    return old;
}

// The new table goes in and the old one comes back to the caller. The mark-all count restarts at
// 0, so none of the older mark-alls applies to the new rows.
std::unique_ptr<CHitTable> CListRowsModel::ResetHits(std::unique_ptr<CHitTable> hits)
{
    beginResetModel();
    m_rows.clear();
    std::swap(m_hits, hits);
    m_marksOfAll = 0;
    m_lastMarkOfAll = 0;
    endResetModel();
    return hits;
}

namespace {
// Stored hit flags keep the hit bits in the low byte, and above them the mark-all count at the
// moment the row was last marked on its own.
constexpr int kHitBits = 0xff;
constexpr int kMarkedAfterShift = 8;
} // namespace

int CListRowsModel::HitFlags(int row) const
{
    const int stored = m_hits->Flags(static_cast<size_t>(row));
    const int flags = stored & kHitBits;
    // A row stamped below the current count has had a mark-all after its own mark, so the last
    // mark-all's flags are laid over its bits. Example: stamp 0, count 2, last mark-all read, so
    // the row shows as read.
    return (stored >> kMarkedAfterShift) < m_marksOfAll ? MarkedHitFlags(flags, m_lastMarkOfAll) : flags;
}

void CListRowsModel::MarkRow(int row, int flags)
{
    if (!m_hits || row < 0 || row >= rowCount())
        return;
    const int current = HitFlags(row);
    const int marked = MarkedHitFlags(current, flags);
    if (marked == current)
        return;
    // The effective flags are stored with the current count as stamp. A later MarkAll raises the
    // count and so overrides this mark. Example: count 3 and this row marked unread, then a
    // mark-all read makes the count 4; since 3 < 4 the row shows read.
    m_hits->SetFlags(static_cast<size_t>(row), marked | (m_marksOfAll << kMarkedAfterShift));
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i, {Qt::DecorationRole, Qt::AccessibleTextRole});
}

void CListRowsModel::MarkAll(int flags)
{
    if (!m_hits || m_hits->empty() || (flags & (kMarkRead | kMarkUnread)) == 0)
        return;
    // MarkAll touches no row: rows resolve at read time in HitFlags. At the largest count that
    // still fits after the shift, every row's effective flags are written out first, so the count
    // can start again from 0 without losing a mark.
    if (m_marksOfAll == (INT32_MAX >> kMarkedAfterShift)) {
        // Out of numbers (never in practice): the marks go into the rows and the count restarts.
        for (size_t row = 0; row < m_hits->size(); ++row)
            m_hits->SetFlags(row, HitFlags(static_cast<int>(row)));
        m_marksOfAll = 0;
    }
    ++m_marksOfAll;
    m_lastMarkOfAll = flags;
    // The range is valid because an empty table returned earlier.
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole, Qt::AccessibleTextRole});
}

int CListRowsModel::Image(int row) const
{
    // An out-of-range row has no image (-1); in text mode the row carries its own image.
    if (row < 0 || row >= rowCount())
        return -1;
    return m_hits ? HitImage(HitFlags(row)) : m_rows[row].image;
}

QString CListRowsModel::FormatHitDate(int64_t date)
{
    // strftime writes the month name in the locale's own encoding.
    return QString::fromLocal8Bit(HitDateText(date, HitDateForm::kLocaleDayMonthYear));
}

QString CListRowsModel::Cell(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0)
        return {};
    ++m_cellTexts;
    if (m_hits) {
        switch (column) {
        // Column 0 of a hit has no text; its status is the image and its accessible words.
        case 1:
            return FormatHitDate(m_hits->Date(row));
        case 2: // subject and author as a person reads them; the history keeps them as they came
            return Q(DecodeHeaderText(m_hits->Subject(row)));
        case 3:
            return Q(m_hits->Newsgroup(row));
        case 4:
            return Q(DecodeHeaderText(m_hits->From(row)));
        default:
            return {};
        }
    }
    const Row& r = m_rows[row];
    // Text rows with fewer cells than headings show the missing columns as empty.
    return column < static_cast<int>(r.cells.size()) ? Q(r.cells[column]) : QString();
}

int CListRowsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // When a hit table is present it alone decides the row count.
    return static_cast<int>(m_hits ? m_hits->size() : m_rows.size());
}

int CListRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant CListRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return Cell(index.row(), index.column());
    const int image = Image(index.row());
    if (role == Qt::AccessibleTextRole && m_hits && index.column() == 0)
        return QString::fromLatin1(HitImageWords(image));
    // Images 1 to 13 are drawn on first request and cached in m_images; other numbers, including 0
    // and -1, get no picture.
    if (role == Qt::DecorationRole && index.column() == 0 && image > 0 && image < 14) {
        QPixmap& pm = const_cast<QPixmap&>(m_images[image]);
        if (pm.isNull())
            pm = DrawListImage(image);
        return pm;
    }
    return {};
}

QVariant CListRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_headers.size())
        return m_headers[section].trimmed();
    return {};
}

// ---- view -------------------------------------------------------------------------------------

CTrowlListView::CTrowlListView(CTrowlDoc* doc, QWidget* parent) : CUniformRowView(parent), m_doc(doc)
{
    // The model is a member, so it lives exactly as long as the view.
    setModel(&m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new CPaneItemDelegate(this));
    setIconSize(QSize(16, 13));
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    connect(header(), &QHeaderView::sectionClicked, this, &CTrowlListView::OnColumnClick);
    // Every read finished by the loader comes back through HitsLoaded together with its
    // generation.
    m_loader = std::make_unique<CHitLoader>(
        this, [this](uint64_t generation, std::shared_ptr<CLoadedHits> loaded) { HitsLoaded(generation, loaded); });
    if (m_doc)
        m_doc->listView = this;
}

CTrowlListView::~CTrowlListView()
{
    // Joins the loader, which writes the marks still waiting, before the rows and the model go.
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
    // The hit search is forgotten and the widths saved only when leaving hit mode, while the five
    // hit columns are still shown.
    if (m_mode != kListHits)
        return;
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
    // Unlike ClearList, this also leaves the mode.
    LeaveHitMode();
    m_mode = kListNothing;
    ClearList();
}

void CTrowlListView::ClearList()
{
    CancelHitLoad();
    // Headings and rows both go, but the mode stays; any old hit table is freed by the loader.
    m_loader->Discard(m_model.Reset({}, {}));
}

void CTrowlListView::SetColumns(const char* resource, std::vector<CListRowsModel::Row> rows)
{
    const QStringList headings = QString::fromLatin1(resource).split(QLatin1Char(','));
    m_loader->Discard(m_model.Reset(headings, std::move(rows)));
    const QFontMetrics fm(header()->font());
    for (int i = 0; i < headings.size(); ++i)
        header()->resizeSection(i, fm.horizontalAdvance(headings[i]) + 15);
}

int CTrowlListView::HeadingWidth(int column) const
{
    // The header measures the heading it shows; the blanks that end the stored one add their room.
    const QString& heading = m_model.Headers().value(column);
    const QFontMetrics fm(header()->font());
    // Example: for a stored "Date          " the header's hint measures "Date" alone, so the width
    // of the trailing blanks is added on.
    return header()->sectionSizeHint(column) + fm.horizontalAdvance(heading) -
           fm.horizontalAdvance(heading.trimmed());
}

void CTrowlListView::AutoSizeColumns(int n)
{
    // With rows the columns fit their contents, else their headings.
    for (int i = 0; i < n && i < m_model.columnCount(); ++i) {
        // sizeHintForColumn measures rows only, so an empty list sizes columns by their headings
        // alone.
        const int contents = RowCount() > 0 ? sizeHintForColumn(i) : 0;
        header()->resizeSection(i, std::max(contents, HeadingWidth(i)));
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
    // With no log the list still gets its headings, just no rows.
    CEventLog* log = Frame() ? Frame()->EventLog() : nullptr;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (log) {
        log->BeginRead();
        CEventRecord r;
        while (log->ReadNext(&r)) {
            // Any type name containing "Error" gets the error image.
            const bool error = r.typeName.find("Error") != std::string::npos;
            rows.push_back({{r.dateTime, Unpadded(r.typeName), r.source, r.text},
                            error ? kImageErrorEvent : kImageEvent});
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
    // Rows follow the order of the searches in the tree; a name the set has no information for is
    // left out, and an empty server lists every search.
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
        // Auto searches waiting show amber, running ones green, and all others stopped; either of
        // the first and last gets the "New" variant when new results exist.
        if (info.state == kSearchAutoWaiting)
            image = info.newResults ? kImageWaitingNew : kImageWaiting;
        else if (info.state == kSearchSearching)
            image = kImageSearching;
        else
            image = info.newResults ? kImageStoppedNew : kImageStopped;
        rows.push_back(
            {{info.name, info.status, Unpadded(info.hitCount), info.schedule, info.query, info.description}, image});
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
    // A code outside 0 to 7 keeps the current sort; a valid one is also stored in the settings.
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

    // Without a frame, read hits are listed too.
    const bool includeRead = Frame() ? Frame()->Settings().ViewAllArticles != 0 : true;
    HitListJob job = set->BeginHitListRead(name.c_str(), m_sortCode, false, includeRead);
    const uint64_t generation = ++m_generation;
    // With no read function, or one meant to run in place, the read happens here and goes through
    // the same HitsLoaded path as a loader read.
    if (!job.read || job.inPlace) {
        HitListResult result = job.read ? job.read() : HitListResult{};
        auto loaded = std::make_shared<CLoadedHits>();
        CHitLoader::TakeHits(result, *loaded);
        // The number of the last queued mark. Example: first mark 5 and two marks queued give 6.
        loaded->marksBefore = m_firstMark - 1 + m_marks.size(); // read here and now: it has them all
        loaded->finish = std::move(job.finish);
        HitsLoaded(generation, loaded);
        return;
    }
    // Otherwise the pane waits with a busy cursor for this generation.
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
    // A newer read was started, or the list left hit mode: these rows are dropped.
    if (generation != m_generation || m_mode != kListHits) {
        m_loader->Discard(std::move(loaded->hits));
        return;
    }
    CSearchInfo info;
    CNewsSearchSet* set = m_doc ? m_doc->currentSet : nullptr;
    if (set && set == m_hitsSet && m_doc->treeView && set->GetSearchInfo(m_hitsName.c_str(), &info))
        m_doc->treeView->UpdateSearchItem(info); // the count it shows follows the file just read
    if (m_loadingGeneration == generation)
        CancelHitLoad();
    // Marks of all hits of this search asked for before the rows are shown, but written after
    // they were read, are shown with them.
    std::vector<int> missed;
    const uint64_t end = m_firstMark + m_marks.size();
    // Queued marks numbered after this read began that belong to this search are collected for
    // replay. Example: marksBefore 6 and the queue holding 5 to 8 replay marks 7 and 8 of this
    // search.
    for (uint64_t number = std::max(loaded->marksBefore + 1, m_firstMark); number < end; ++number) {
        const HandedMark& mark = m_marks[number - m_firstMark];
        if (mark.set == m_hitsSet && mark.name == m_hitsName)
            missed.push_back(mark.flags);
    }
    // Later reads begin later: the marks this one had, every later one has.
    const uint64_t had = std::min(end, loaded->marksBefore + 1);
    if (had > m_firstMark) {
        m_marks.erase(m_marks.begin(), m_marks.begin() + static_cast<std::ptrdiff_t>(had - m_firstMark));
        m_firstMark = had;
    }
    SaveHitWidths();
    // A long list takes a while to free: the old one goes to the loader for that.
    m_loader->Discard(m_model.ResetHits(std::move(loaded->hits)));
    // Replayed only after ResetHits, which restarts the mark count for the new table.
    for (int flags : missed)
        m_model.MarkAll(flags);
    ApplyHitWidths();
    FocusRow0();
}

void CTrowlListView::ApplyHitWidths()
{
    // The first time rows arrive, columns 0 and 1 fit their contents and the rest of the viewport
    // is split one half and two quarters. Example: viewport 800 with the first two columns at 200
    // gives 300, 150 and 150. After that the saved widths are reused.
    if (m_hitWidths[0] == -1 && m_model.rowCount() > 0) {
        for (int i = 0; i < 2; ++i)
            header()->resizeSection(i, std::max(sizeHintForColumn(i), HeadingWidth(i)));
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

std::string CTrowlListView::RowKey(int row) const
{
    const CHitTable* hits = m_model.Hits();
    if (m_mode != kListHits || !hits || row < 0 || static_cast<size_t>(row) >= hits->size())
        return {};
    // The key of a row is its message id; it is empty outside hit mode or out of range.
    return std::string(hits->MessageId(static_cast<size_t>(row)));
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
    // True only with a current set, a key and a non-empty URL.
    return set && !key.empty() && set->GetHitUrl(key.c_str(), url) && !url.empty();
}

bool CTrowlListView::ShowCachedArticleAt(int row)
{
    std::string url;
    if (!HitUrl(row, url) || !Frame())
        return false;
    // Shows the article only when the frame already holds it in its cache, and returns false
    // otherwise.
    return Frame()->ShowCachedArticle(RowKey(row), url);
}

void CTrowlListView::ViewArticleAt(int row)
{
    std::string url;
    // A hit with an empty newsgroup cell cannot be viewed, and the prompt appears.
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
    // Set while selecting, so selectionChanged does not also try the cached copy, since
    // ViewArticleAt follows.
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
    // The row changes at once; the set is told under the document's selected search name.
    m_model.MarkRow(row, flags);
    if (m_doc && m_doc->currentSet)
        m_doc->currentSet->MarkHit(m_doc->selectedSearch.c_str(), RowKey(row).c_str(), flags);
}

void CTrowlListView::MarkAllRows(int flags)
{
    m_model.MarkAll(flags);
}

void CTrowlListView::MarkAllHits(CNewsSearchSet& set, const std::string& name, int flags)
{
    // Rows change at once. The set's job runs on the loader under a new mark number, and
    // m_marksRunning counts the jobs still running. The first number queued becomes m_firstMark,
    // and HitsLoaded trims the queue.
    MarkAllRows(flags);
    HitMarkJob job = set.BeginMarkAllHits(name.c_str(), flags);
    if (!job.mark)
        return;
    ++m_marksRunning;
    const uint64_t number = m_loader->SubmitMark(std::move(job.mark), [this](bool) { --m_marksRunning; });
    if (m_marks.empty())
        m_firstMark = number;
    m_marks.push_back({&set, name, flags});
}

void CTrowlListView::MarkHitByKey(int flags, const std::string& key)
{
    const CHitTable* hits = m_model.Hits();
    if (m_mode != kListHits || key.empty() || !hits)
        return;
    // Only the first row with the key is marked.
    for (size_t row = 0; row < hits->size(); ++row) {
        if (hits->MessageId(row) != key)
            continue;
        m_model.MarkRow(static_cast<int>(row), flags);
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
    // True even when the newsgroup cell is empty.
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
    // The search starts at row 0 when nothing is selected, else one row past the selection in the
    // chosen direction, and it does not wrap. Example: selection 4 going up checks rows 3 to 0.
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
    // A column without sort codes changes nothing.
    const int code = SortCodeForColumnClick(column, m_sortCode);
    if (code < 0)
        return;
    ShowHits(m_doc->selectedSearch, code);
    if (Frame())
        Frame()->StopGettingArticle();
}

void CTrowlListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    CUniformRowView::selectionChanged(selected, deselected);
    CTrowlView* pane = m_doc ? m_doc->articleView : nullptr;
    if (!selected.isEmpty()) {
        const int row = selected.indexes().first().row();
        // A hit shows its cached article, or the prompt text when none is cached; a search row
        // becomes the document's selected search.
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
        // Enter views the hit only when no article is shown yet; on a search it selects that
        // search in the tree.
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
        CUniformRowView::keyPressEvent(e);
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
    // From the keyboard the menu is the current row's, beside it; from the mouse the menu of the
    // row under the pointer, there.
    const bool keyboard = e->reason() == QContextMenuEvent::Keyboard;
    // From the keyboard the menu is the current row's, placed beside it; from the mouse it belongs
    // to the row under the pointer.
    const QModelIndex at = keyboard ? currentIndex() : indexAt(viewport()->mapFromGlobal(e->globalPos()));
    if (!at.isValid() || !Frame())
        return;
    SelectRow(at.row());
    QMenu* menu = nullptr;
    if (m_mode == kListHits)
        menu = Frame()->MenuPopup(kMenuArticle);
    else if (m_mode == kListSearches)
        menu = Frame()->MenuPopup(kMenuSearch);
    if (!menu)
        return;
    menu->exec(keyboard ? MenuPointBeside(*this, visualRect(m_model.index(at.row(), 0))) : e->globalPos());
}

bool CTrowlListView::event(QEvent* e)
{
    // Tab is caught here, before the widget's own Tab focus handling.
    if (m_doc && m_doc->CyclePaneFocusOnTab(e))
        return true;
    return CUniformRowView::event(e);
}

void CTrowlListView::focusInEvent(QFocusEvent* e)
{
    // The frame keeps track of the active pane, which CyclePaneFocus reads.
    if (Frame())
        Frame()->NoteActiveView(this);
    CUniformRowView::focusInEvent(e);
}
