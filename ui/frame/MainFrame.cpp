/*
 * Builds and runs the program's top-level window. The constructor makes the document, the three
 * panes in two splitters, the menus with their command object, the toolbar and the status bar,
 * then starts the core services with callbacks that route search and event-log notifications back
 * into the panes. Settings are always read as copies through Settings() and written through
 * ChangeSettings lambdas, both passing through the core. Shutdown tears things down in a fixed
 * order: prompts answer at once, then article fetches end, then the search sets, then the core.
 * The article display and printing calls forward to helpers created once, each guarded for the
 * moment after shutdown.
 */
#include "ui/frame/MainFrame.h"

#include "platform/Help.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/EventLog.h"
#include "search/core/NewsSearchSet.h"
#include "ui/dialogs/FeedbackDialog.h"
#include "ui/dialogs/PrintSetupDialog.h"
#include "ui/forms/ScreenFit.h"
#include "ui/forms/ToolTips.h"
#include "ui/frame/CommandButtonAccessible.h"
#include "ui/frame/FrameArticle.h"
#include "ui/frame/Icons.h"
#include "ui/frame/MainFrameCommands.h"
#include "ui/frame/MessageBoxPrompts.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlStatusBar.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>

#include <iterator>

namespace {

// One toolbar position: a command id with its tooltip and status-bar prompt, or a separator when
// the id is 0 and both texts are null.
struct ToolbarSlot
{
    int command; // 0: separator
    const char* tip;
    const char* prompt;
};

// The toolbar's 21 slots; the 16 buttons take the strip's images in this order.
const ToolbarSlot kToolbarSlots[] = {
    {ID_FILE_SAVE_AS, "Save As", "Save the event log, search results or article in a file"},
    {ID_FILE_PRINT, "Print", "Print the article"},
    {0, nullptr, nullptr},
    {ID_EDIT_COPY, "Copy", "Copy the selection to the clipboard"},
    {0, nullptr, nullptr},
    {ID_SEARCH_START, "Start", "Start the selected search"},
    {ID_SEARCH_STOP, "Stop", "Stop the selected search"},
    {ID_SEARCH_NOW, "Search Now!", "Run the selected search now"},
    {0, nullptr, nullptr},
    {ID_SEARCH_WIZARD, "Wizard", "Create a search with the wizard"},
    {ID_SEARCH_CREATE, "Create", "Create a search"},
    {ID_SEARCH_DELETE, "Delete", "Delete the selected search"},
    {ID_SEARCH_PROPERTIES, "Properties", "Edit the properties of the selected search"},
    {0, nullptr, nullptr},
    {ID_ARTICLE_REPLY_MAIL, "Reply By Mail", "Reply to the article by mail"},
    {ID_ARTICLE_REPLY_NEWS, "Reply By News", "Post a follow-up to the article"},
    {ID_ARTICLE_NEXT, "Next Article", "Show the next article"},
    {ID_ARTICLE_PREVIOUS, "Previous Article", "Show the previous article"},
    {ID_ARTICLE_STOP, "Stop Getting Article", "Stop getting the article"},
    {0, nullptr, nullptr},
    {ID_HELP_INDEX, "Help Index", "List the help topics"},
};

// Titles by MenuPosition; every title has a mnemonic letter of its own.
const char* const kMenuTitles[] = {"&File",   "&Edit",    "&View",    "Se&rver",
                                   "&Search", "&Article", "&Options", "&Help"};
// Keeps the title table and the MenuPosition enum the same length, so CreateMenus can index
// kMenuTitles by position without a bounds check.
static_assert(std::size(kMenuTitles) == kMenuCount);

} // namespace

// The order of the steps matters. The document exists before the panes that are given it. The
// menus create the actions that the toolbar then reuses. The core starts last, once every widget
// its callbacks touch is in place.
CMainFrame::CMainFrame(qs::SettingsStore& store, const std::string& appDirectory, QWidget* parent)
    : QMainWindow(parent), m_appDirectory(appDirectory),
      m_core(std::make_unique<CProgramServices>(store, appDirectory))
{
    setWindowTitle(QStringLiteral("Quillsweep"));
    setObjectName(QStringLiteral("QuillsweepClass"));
    // Clears a closing flag that a previous frame in the same process may have left set, so
    // prompts are shown normally again.
    MessageBoxPrompts::SetClosing(false);
    WrapLongToolTips(); // every window of the program shows a long tooltip wrapped
    m_doc = std::make_unique<CTrowlDoc>(this);
    CreateClient();
    m_articles = std::make_unique<CFrameArticle>(*this);
    CreateMenus();
    CreateToolBar();
    m_statusBar = new CTrowlStatusBar(this);
    setStatusBar(m_statusBar);
    setWindowIcon(ui_icons::WindowIcon(false));
    // SetNotifyIcon returns early when the flag already matches. Forcing m_notifyIcon to false
    // first makes sure the call below really changes the icon.
    if (Settings().NotifyIcon) {
        m_notifyIcon = false;
        SetNotifyIcon(true); // the new-hits icon of the last run is shown again
    }
    // The host captures the core pointer rather than the frame, so worker threads that ask for
    // mail settings reach the core's locked copy and never the window.
    m_mailHost = std::make_unique<CFrameMailHost>([core = m_core.get()] { return core->Settings(); });
    // Each callback only forwards to a frame method. They are the only path by which the core
    // updates panes, the event-log list and the window icon.
    CProgramServices::WindowCallbacks window;
    window.updateSearchStatus = [this](const char* name, CNewsSearchSet* set) {
        UpdateSearchStatus(name, set);
    };
    window.refreshSearchResults = [this](const char* name, CNewsSearchSet* set) {
        RefreshSearchResults(name, set);
    };
    window.eventLogChanged = [this] { RefreshEventLog(false); };
    window.newHitsIcon = [this](bool on) { SetNotifyIcon(on); };
    m_core->Start(this, std::move(window), *m_mailHost);
}

CMainFrame::~CMainFrame()
{
    Shutdown();
}

// The dialog edits a plain copy with no lock held. Only the final assignment runs under the core's
// lock.
bool CMainFrame::EditSettings(const std::function<bool(GeneralSettings&)>& dialog)
{
    GeneralSettings edited = Settings();
    if (!dialog(edited))
        return false;
    // The NotifyIcon value is copied from the live settings inside the lock. This way a run that
    // switches the icon while the dialog is open is not undone by the dialog's stale copy.
    ChangeSettings([&](GeneralSettings& s) {
        edited.NotifyIcon = s.NotifyIcon;
        s = edited;
    });
    return true;
}

// Collects what SaveSettings stores about the window. Values that cannot be read from the widgets
// fall back to the current settings.
WindowPlacementValues CMainFrame::CurrentPlacement() const
{
    WindowPlacementValues w;
    w.maximized = isMaximized() ? 1 : 0;
    w.minimized = isMinimized() ? 1 : 0;
    // When the window is maximized or minimized, its restore rectangle is stored instead, so the
    // next start comes back at its normal size.
    QRect normal = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
    if (normal.isValid() && !normal.isEmpty()) {
        w.haveRectangle = true;
        w.x = normal.x();
        w.y = normal.y();
        w.width = normal.width();
        w.height = normal.height();
    }
    // The outer splitter's first size is the height of the tree-and-list row. The inner splitter's
    // first size is the width of the tree.
    const QList<int> rows = m_outer->sizes();
    const QList<int> cols = m_inner->sizes();
    const GeneralSettings s = Settings();
    w.rowHeight = rows.isEmpty() ? s.WindowRowHeight : rows.first();
    w.colWidth = cols.isEmpty() ? s.WindowColWidth : cols.first();
    w.listSort = m_list ? m_list->GetSortCode() : s.ListSort;
    return w;
}

bool CMainFrame::SaveSettings(CProgramServices::SaveMoment moment)
{
    // The placement is read before the settings change, and its list sort is written into the
    // settings. This keeps the stored settings and the saved placement in agreement about the sort
    // order.
    WindowPlacementValues w = CurrentPlacement();
    ChangeSettings([&](GeneralSettings& s) { s.ListSort = w.listSort; });
    return m_core->SaveSettings(w, moment);
}

// Builds the layout: a vertical outer splitter holding the tree-and-list splitter above the
// article pane. The list pane starts as the active view and takes the stored sort code before
// anything is listed.
void CMainFrame::CreateClient()
{
    const GeneralSettings s = Settings();
    m_outer = new QSplitter(Qt::Vertical, this);
    m_inner = new QSplitter(Qt::Horizontal, m_outer);
    m_tree = new CTrowlTreeView(m_doc.get(), m_inner);
    m_list = new CTrowlListView(m_doc.get(), m_inner);
    m_article = new CTrowlView(m_doc.get(), m_outer);
    m_tree->setAccessibleName(tr("Tree pane"));
    m_list->setAccessibleName(tr("List pane"));
    m_article->setAccessibleName(tr("Article pane"));
    m_list->SetSortCode(s.ListSort);
    m_outer->addWidget(m_inner);
    m_outer->addWidget(m_article);
    m_inner->setChildrenCollapsible(true);
    m_outer->setChildrenCollapsible(true);
    setCentralWidget(m_outer);
    m_activeView = m_list;
}

void CMainFrame::CreateMenus()
{
    for (int i = 0; i < kMenuCount; ++i)
        m_menus[i] = menuBar()->addMenu(tr(kMenuTitles[i]));
    // The command object is parented to the frame, so Qt deletes it with the window. It fills
    // m_actions, which CreateToolBar and Action() then read.
    m_commands = new CMainFrameCommands(*this);
    m_commands->CreateMenus(m_menus, kMenuCount, m_actions);
}

QMenu* CMainFrame::MenuPopup(int position) const
{
    // An out-of-range position gives null instead of reading past m_menus.
    return position >= 0 && position < kMenuCount ? m_menus[position] : nullptr;
}

QAction* CMainFrame::Action(int commandId) const
{
    auto it = m_actions.find(commandId);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateToolBar()
{
    m_toolBar = addToolBar(tr("Toolbar"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setIconSize(QSize(16, 15));
    CCommandButtonAccessible::Install(); // a button's shortcut is read apart from its name
    // Advances only for real buttons, not separators. The 16 images are therefore matched to the
    // 16 commands in table order.
    int image = 0;
    for (const ToolbarSlot& slot : kToolbarSlots) {
        if (slot.command == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        // Reuses the menu's action, so a button and its menu item share one enabled state and one
        // trigger, both kept up to date by the command object.
        QAction* action = Action(slot.command);
        if (!action) {
            // Commands whose handlers come with the menus stay disabled until they exist.
            action = new QAction(tr(slot.tip), this);
            action->setEnabled(false);
            m_actions[slot.command] = action;
        }
        action->setIcon(QIcon(ui_icons::ToolbarImage(image++)));
        // The button's text is the command alone: its menu item's text adds a TAB and the shortcut.
        action->setIconText(tr(slot.tip));
        action->setToolTip(tr(slot.tip));
        action->setStatusTip(tr(slot.prompt));
        // Stores the command id on the action, as CMainFrameCommands does for menu actions.
        action->setData(slot.command);
        m_toolBar->addAction(action);
    }
}

void CMainFrame::ShowInitial()
{
    // A negative stored width or height means no rectangle was saved. In that case the window
    // opens at 800x600, shrunk to fit the screen room. A stored size is raised to at least 100 on
    // each side.
    const GeneralSettings s = Settings();
    // The stored rectangle is the window's inside: it comes back with its frame on the screen.
    if (s.WindowWidth >= 0 && s.WindowHeight >= 0)
        setGeometry(PlaceOnScreen(
            QRect(s.WindowPosX, s.WindowPosY, std::max(s.WindowWidth, 100), std::max(s.WindowHeight, 100))));
    else
        resize(QSize(800, 600).boundedTo(ScreenRoom(*this)));
    if (s.WindowMaximize)
        showMaximized();
    else if (s.WindowMinimize)
        showMinimized();
    else
        show();
    // Pane sizes once the window has its size: the stored ones, or 3/5 of the height and 200 wide.
    const int client = m_outer->height() > 0 ? m_outer->height() : height();
    // Example with no stored sizes and an outer splitter 600 high: the row gets 600*3/5 = 360. The
    // article pane gets 600 - 360 - handleWidth, but never less than 1.
    const int row = s.WindowRowHeight >= 0 ? s.WindowRowHeight : client * 3 / 5;
    m_outer->setSizes({row, std::max(client - row - m_outer->handleWidth(), 1)});
    const int col = s.WindowColWidth >= 0 ? s.WindowColWidth : 200;
    // The list pane gets whatever width the tree and the handle leave, with a floor of 1 so the
    // splitter never receives a zero or negative size.
    m_inner->setSizes({col, std::max(m_inner->width() - col - m_inner->handleWidth(), 1)});
}

void CMainFrame::Shutdown()
{
    // Both closeEvent and the destructor call this. The flag makes the second call do nothing, so
    // the sets and the core are stopped only once.
    if (m_shutDown)
        return;
    m_shutDown = true;
    MessageBoxPrompts::SetClosing(true); // a worker that asks now is answered at once
    m_articles.reset(); // article fetches end and their workers are joined first
    // Every run stops and every worker is joined inside the sets before anything they use goes.
    if (m_doc)
        m_doc->DestroySets();
    m_core->Stop(); // unregistered, and the event log closes: nothing is left to log
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    // The flag keeps a repeated close event from saving a second time. The destructor's Shutdown
    // does not save at all, so only a close saves the placement.
    if (!m_settingsSaved) {
        SaveSettings(CProgramServices::SaveMoment::Closing);
        m_settingsSaved = true;
    }
    Shutdown();
    e->accept();
}

void CMainFrame::changeEvent(QEvent* e)
{
    // Only window-state changes (maximize, minimize, restore) are treated as a resize here.
    if (e->type() == QEvent::WindowStateChange)
        OnSize();
    QMainWindow::changeEvent(e);
}

void CMainFrame::OnSize()
{
    // Restoring the window while a search's hit list is on show counts as the user having seen the
    // new hits, so the new-hits icon is cleared.
    if (!isMinimized() && m_doc && !m_doc->selectedSearch.empty() && m_list &&
        m_list->GetListMode() == kListHits)
        SetNotifyIcon(false);
}

void CMainFrame::SetActiveView(QWidget* pane)
{
    if (!pane)
        return;
    NoteActiveView(pane);
    pane->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::NoteActiveView(QWidget* pane)
{
    m_activeView = pane;
    if (m_commands)
        m_commands->UpdatePaneCommands();
}

void CMainFrame::SetNotifyIcon(bool on)
{
    // Returns early on no change, so a run that reports hits repeatedly does not rewrite the
    // setting or reload the icon each time.
    if (on == m_notifyIcon)
        return;
    m_notifyIcon = on;
    // The flag is stored as 1 or 0 in the settings. The constructor reads it to show the icon
    // again at the next start.
    ChangeSettings([on](GeneralSettings& s) { s.NotifyIcon = on ? 1 : 0; });
    setWindowIcon(ui_icons::WindowIcon(on));
}

void CMainFrame::UpdateSearchStatus(const char* rawName, CNewsSearchSet* set)
{
    if (!m_doc)
        return;
    // A null name is treated as empty. Callers pass "" to refresh the list and the status bar
    // without touching a tree item.
    const std::string name = rawName ? rawName : "";
    CTrowlDoc& doc = *m_doc;
    CSearchInfo info;
    if (set && !name.empty() && set->GetSearchInfo(name.c_str(), &info))
        m_tree->UpdateSearchItem(info);
    // Rebuilds the search list only when it shows the set that sent the notification. Updates are
    // held off so the rebuild paints once.
    if (doc.currentSet && doc.currentSet == set && m_list->GetListMode() == kListSearches) {
        m_list->setUpdatesEnabled(false);
        m_list->ShowSearches(doc.selectedServer);
        m_list->setUpdatesEnabled(true);
    }
    // With a search selected and its hits or the log listed, only a notification for that very
    // search changes the status text; other notifications leave it alone.
    if (!doc.selectedSearch.empty() && m_list->GetListMode() != kListSearches) {
        if (doc.selectedSearch == name && doc.currentSet == set && set &&
            set->GetSearchInfo(name.c_str(), &info))
            m_statusBar->SetStatusText(
                QString::fromUtf8(info.status + ":  Current Hit Count: " + info.hitCount));
    } else if (!doc.currentSet) {
        m_statusBar->SetStatusText(QString());
    } else if (doc.currentSet == set) {
        // Example: a set with one search searching, one auto-waiting and one stopped gives "2
        // Searches Started  (1 Active)".
        int started = 0;
        int active = 0;
        set->BeginSearchEnum();
        CSearchInfo each;
        while (set->GetNextSearchInfo(&each)) {
            if (each.state == kSearchAutoWaiting || each.state == kSearchSearching)
                ++started;
            if (each.state == kSearchSearching)
                ++active;
        }
        m_statusBar->SetStatusText(
            QStringLiteral("%1 Searches Started  (%2 Active)").arg(started).arg(active));
    }
}

void CMainFrame::RefreshSearchResults(const char* rawName, CNewsSearchSet* set)
{
    if (!m_doc)
        return;
    const std::string name = rawName ? rawName : "";
    CTrowlDoc& doc = *m_doc;
    if (doc.selectedSearch.empty() || !doc.currentSet || doc.currentSet != set ||
        doc.selectedSearch != name || m_list->GetListMode() != kListHits)
        return;
    // The hit list is rebuilt for the selected search. The article pane is then emptied, because
    // its hit row may no longer be the selected one.
    m_list->ShowHits(name, 8);
    m_article->SetText(QString());
    CSearchInfo info;
    if (set->GetSearchInfo(name.c_str(), &info))
        m_tree->UpdateSearchItem(info);
}

void CMainFrame::RefreshEventLog(bool clearFirst)
{
    if (!m_doc || m_list->GetListMode() != kListEventLog)
        return;
    // Clearing first is optional. Without it ShowEventLog works on the rows already in the list.
    if (clearFirst)
        m_list->clear();
    m_list->setUpdatesEnabled(false);
    m_list->ShowEventLog();
    m_list->setUpdatesEnabled(true);
}

void CMainFrame::SetGettingArticle(bool on)
{
    if (on == m_gettingArticle)
        return;
    m_gettingArticle = on;
    // QApplication keeps override cursors on a stack. The early return above pairs every set with
    // exactly one restore, so the busy cursor never sticks.
    if (on)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CMainFrame::StopGettingArticle()
{
    // After Shutdown has reset m_articles, only the busy cursor is dropped.
    if (m_articles)
        m_articles->Display().StopGettingArticle();
    else
        SetGettingArticle(false);
}

bool CMainFrame::SaveWholeArticle(std::string& out)
{
    if (!m_articles)
        return false;
    out.clear();
    // The callback appends each piece in turn and returns true every time, so out ends up holding
    // the whole cached article.
    return m_articles->Display().WriteArticleFromCache([&out](std::string_view piece) {
        out.append(piece);
        return true;
    });
}

void CMainFrame::ViewArticle(const std::string& key, const std::string& url)
{
    if (m_articles)
        m_articles->Display().ViewArticle(key, url);
}

bool CMainFrame::ShowCachedArticle(const std::string& key, const std::string& url)
{
    return m_articles && m_articles->Display().ShowCachedArticle(key, url);
}

CArticleDisplay* CMainFrame::ArticleDisplay() const
{
    return m_articles ? &m_articles->Display() : nullptr;
}

bool CMainFrame::RunCommand(int commandId)
{
    return m_commands && m_commands->Run(commandId);
}

void CMainFrame::OpenFeedbackDialog()
{
    ShowFeedbackDialog(*this);
}

QPageLayout CMainFrame::PageLayout()
{
    // The default printer's layout is read at high resolution only once; later calls return the
    // stored or the Print Setup layout.
    if (!m_pageLayout)
        m_pageLayout = QPrinter(QPrinter::HighResolution).pageLayout();
    return *m_pageLayout;
}

bool CMainFrame::EditPageLayout(QWidget* parent)
{
    QPageLayout layout = PageLayout();
    if (!CPrintSetupDialog::Run(parent, layout))
        return false;
    SetPageLayout(layout);
    return true;
}

void CMainFrame::PreparePrinter(QPrinter& printer)
{
    const QPageLayout layout = PageLayout();
    // setPageLayout returns false when the printer refuses the layout as a whole. The fallback
    // then applies the paper, the orientation and the margins one by one, so the printer keeps the
    // parts it accepts.
    if (printer.setPageLayout(layout))
        return;
    printer.setPageSize(layout.pageSize());
    printer.setPageOrientation(layout.orientation());
    printer.setPageMargins(layout.margins(), layout.units());
}
