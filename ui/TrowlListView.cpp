/*
 * A QTreeWidget list pane that fills itself in one of three modes: event log records, the searches
 * of the document's current set, or the hits of one search. Each Show method clears the rows,
 * records its mode, sets its header and then reads its source through that source's own
 * enumeration; with no document, frame log or set, only the header is left. The mode limits
 * FindInSubject to hit lists, and the sort code is kept across ShowHits calls. The constructor
 * registers the view with the document, and Tab keys and focus changes are passed on to the
 * document and the frame.
 */
#include "ui/TrowlListView.h"

#include "search/EventLog.h"
#include "search/NewsSearchSet.h"
#include "search/SearchHit.h"
#include "ui/MainFrame.h"
#include "ui/TrowlDoc.h"
#include "ui/TrowlTreeView.h"

#include <QDateTime>
#include <QKeyEvent>

namespace {
QString Q(const std::string& s)
{
    // Converts with an explicit length, so the whole std::string is taken as UTF-8.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

CTrowlListView::CTrowlListView(CTrowlDoc* doc, QWidget* parent) : QTreeWidget(parent), m_doc(doc)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Registers itself with the document so the document can reach this pane.
    if (m_doc)
        m_doc->listView = this;
}

void CTrowlListView::ResetList()
{
    ClearList();
    // Unlike ClearList, this also drops the header labels and the columns.
    setHeaderLabels({});
    setColumnCount(0);
}

void CTrowlListView::ClearList()
{
    clear();
    m_mode = kListNothing;
}

void CTrowlListView::ShowEventLog()
{
    clear();
    m_mode = kListEventLog;
    setHeaderLabels({QStringLiteral("Date/Time  "), QStringLiteral("Type"), QStringLiteral("Source"),
                     QStringLiteral("Event")});
    CEventLog* log = m_doc && m_doc->Frame() ? m_doc->Frame()->EventLog() : nullptr;
    if (!log)
        return;
    // BeginRead must come before the ReadNext loop, which adds one row per record.
    log->BeginRead();
    CEventRecord r;
    while (log->ReadNext(&r))
        new QTreeWidgetItem(this, {Q(r.dateTime), Q(r.typeName), Q(r.source), Q(r.text)});
}

void CTrowlListView::ShowSearches(const std::string& server)
{
    clear();
    m_mode = kListSearches;
    setHeaderLabels({QStringLiteral("Search"), QStringLiteral("Status"), QStringLiteral("Hits"),
                     QStringLiteral("AutoSearch"), QStringLiteral("Query")});
    CNewsSearchSet* set = m_doc ? m_doc->currentSet : nullptr;
    if (!set)
        return;
    const QString wanted = Q(server);
    set->BeginSearchEnum();
    CSearchInfo info;
    while (set->GetNextSearchInfo(&info)) {
        // An empty server shows every search; otherwise the server names must match, ignoring
        // case.
        if (!server.empty() && Q(info.server).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        new QTreeWidgetItem(this, {Q(info.name), Q(info.status), Q(info.hitCount).trimmed(), Q(info.schedule),
                                   Q(info.query)});
    }
}

void CTrowlListView::ShowHits(const std::string& name, int sortCode)
{
    clear();
    m_mode = kListHits;
    // Only codes 0 to 7 replace the stored code; 8, for example, leaves the previous code (1 at
    // the start) in force.
    if (sortCode >= 0 && sortCode <= 7)
        m_sortCode = sortCode;
    setHeaderLabels({QStringLiteral("Subject"), QStringLiteral("Date"), QStringLiteral("Newsgroup"),
                     QStringLiteral("From")});
    CNewsSearchSet* set = m_doc ? m_doc->currentSet : nullptr;
    if (!set)
        return;
    // With no frame, read articles are included as well.
    bool includeRead = m_doc->Frame() ? m_doc->Frame()->Settings().ViewAllArticles != 0 : true;
    set->OpenHitList(name.c_str(), m_sortCode, false, includeRead);
    while (CSearchHit* hit = set->GetNextHit(name.c_str())) {
        auto* row = new QTreeWidgetItem(
            this, {Q(hit->subject),
                   QDateTime::fromSecsSinceEpoch(hit->date).toString(QStringLiteral("yy/MM/dd HH:mm")),
                   Q(hit->newsgroup), Q(hit->from)});
        // The message id is kept in column 0's UserRole, not shown, so a row can be traced back to
        // its hit.
        row->setData(0, Qt::UserRole, Q(hit->messageId));
    }
}

bool CTrowlListView::FindInSubject(const QString& text, bool forward, bool matchCase)
{
    if (m_mode != kListHits || topLevelItemCount() == 0)
        return false;
    const int count = topLevelItemCount();
    // With no current row, the start is -1 going forward (so row 0 is checked first) or count
    // going backward (so the last row is checked first).
    int start = currentItem() ? indexOfTopLevelItem(currentItem()) : (forward ? -1 : count);
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The loop stops at either end of the list; it does not wrap around.
    for (int i = start + (forward ? 1 : -1); i >= 0 && i < count; i += forward ? 1 : -1) {
        if (topLevelItem(i)->text(0).contains(text, cs)) {
            setCurrentItem(topLevelItem(i));
            return true;
        }
    }
    return false;
}

bool CTrowlListView::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress && m_doc) {
        auto* key = static_cast<QKeyEvent*>(e);
        // Handled in event() because QWidget::event would otherwise use Tab to move the focus
        // itself before keyPressEvent is called.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Passes true for Backtab, or for Tab pressed with Shift.
            m_doc->CyclePaneFocus(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
            // Returning true consumes the key, so the tree widget never sees it.
            return true;
        }
    }
    return QTreeWidget::event(e);
}

void CTrowlListView::focusInEvent(QFocusEvent* e)
{
    if (m_doc && m_doc->Frame())
        m_doc->Frame()->NoteActiveView(this);
    QTreeWidget::focusInEvent(e);
}
