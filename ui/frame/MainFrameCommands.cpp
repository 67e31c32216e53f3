/*
 * Holds the main window's commands. A table builds the menu bar, and every menu item, accelerator
 * and toolbar button that shares an action runs its command through Run. Run checks the command's
 * enable rule in IsEnabled before Act performs it, so no route can do what the rule forbids.
 * Enabled and checked states are refreshed when a menu opens, on a 250 ms timer while no modal
 * dialog runs, after every command, and for the three pane commands whenever the focus or the
 * article selection changes. Act reads the document's current set and selected search and hands
 * off to the set, the panes or the frame, with a few helpers for searches, servers, sorting and
 * the Options dialogs.
 */
#include "ui/frame/MainFrameCommands.h"

#include "platform/Help.h"
#include "platform/Prompts.h"
#include "search/core/EventLog.h"
#include "search/core/NewsSearchSet.h"
#include "search/core/SearchName.h"
#include "search/news/NNTPNewsServer.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/BrowserSetupDialog.h"
#include "ui/dialogs/GeneralPrefsDialog.h"
#include "ui/dialogs/MailNewsSetupDialog.h"
#include "ui/dialogs/ProxySetupDialog.h"
#include "ui/frame/KeyboardMenus.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlStatusBar.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace {

// One row of the menu-bar table: the pop-up it belongs to, its command id or marker, and its text
// with the & mnemonic.
struct MenuItem
{
    int menu; // MenuPosition of its pop-up
    int id;   // 0: separator; -1: the Results Sorted By pop-up starts, -2: it ends
    const char* text;
};

// The menu bar in order. Texts after "\t" show the accelerator; only the accelerator table
// below binds keys (Print shows none: Ctrl+P is Previous Article).
const MenuItem kMenuItems[] = {
    {kMenuFile, ID_FILE_SAVE_AS, "&Save As..."},
    {kMenuFile, ID_FILE_SAVE_RESULTS, "Save &Results As..."},
    {kMenuFile, 0, nullptr},
    {kMenuFile, ID_FILE_PRINT, "&Print..."},
    {kMenuFile, ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
    {kMenuFile, ID_FILE_PRINT_SETUP, "Print Set&up..."},
    {kMenuFile, 0, nullptr},
    {kMenuFile, ID_APP_EXIT, "E&xit"},
    {kMenuEdit, ID_EDIT_COPY, "&Copy\tCtrl+C"},
    {kMenuEdit, 0, nullptr},
    {kMenuEdit, ID_EDIT_FIND, "&Find...\tCtrl+F"},
    {kMenuEdit, ID_EDIT_FIND_NEXT, "Find &Next\tF3"},
    {kMenuView, ID_VIEW_TOOLBAR, "&Toolbar"},
    {kMenuView, ID_VIEW_STATUS_BAR, "&Status Bar"},
    {kMenuView, 0, nullptr},
    {kMenuView, ID_VIEW_UNREAD, "&Unread Articles Only"},
    {kMenuView, ID_VIEW_ALL, "&All Articles"},
    {kMenuView, 0, nullptr},
    {kMenuView, -1, "&Results Sorted By"},
    {kMenuView, ID_SORT_DATE, "&Date"},
    {kMenuView, ID_SORT_SUBJECT, "&Subject"},
    {kMenuView, ID_SORT_NEWSGROUP, "&NewsGroup"},
    {kMenuView, ID_SORT_FROM, "&From"},
    {kMenuView, -2, nullptr},
    {kMenuView, 0, nullptr},
    {kMenuView, ID_VIEW_FIXED_FONT, "&Fixed Width Font"},
    {kMenuView, ID_VIEW_VARIABLE_FONT, "&Variable Width Font"},
    {kMenuServer, ID_SERVER_ADD, "&Add..."},
    {kMenuServer, 0, nullptr},
    {kMenuServer, ID_SERVER_DELETE, "&Delete"},
    {kMenuServer, 0, nullptr},
    {kMenuServer, ID_SERVER_PROPERTIES, "&Properties..."},
    {kMenuSearch, ID_SEARCH_START, "&Start"},
    {kMenuSearch, ID_SEARCH_STOP, "S&top"},
    {kMenuSearch, ID_SEARCH_NOW, "Search &Now!"},
    {kMenuSearch, 0, nullptr},
    {kMenuSearch, ID_SEARCH_START_ALL_AUTO, "Start All A&uto"},
    {kMenuSearch, ID_SEARCH_START_ALL, "Start &All"},
    {kMenuSearch, ID_SEARCH_STOP_ALL, "St&op All"},
    {kMenuSearch, 0, nullptr},
    {kMenuSearch, ID_SEARCH_WIZARD, "&Wizard..."},
    {kMenuSearch, ID_SEARCH_CREATE, "Cr&eate..."},
    {kMenuSearch, 0, nullptr},
    {kMenuSearch, ID_SEARCH_COPY, "&Copy"},
    {kMenuSearch, ID_SEARCH_DELETE, "&Delete"},
    {kMenuSearch, ID_SEARCH_RENAME, "&Rename"},
    {kMenuSearch, ID_SEARCH_CLEAR, "C&lear Results"},
    {kMenuSearch, 0, nullptr},
    {kMenuSearch, ID_SEARCH_PROPERTIES, "&Properties..."},
    {kMenuArticle, ID_ARTICLE_VIEW, "&View Article"},
    {kMenuArticle, ID_ARTICLE_REPLY_MAIL, "Reply By &Mail..."},
    {kMenuArticle, ID_ARTICLE_REPLY_NEWS, "Reply By &News..."},
    {kMenuArticle, 0, nullptr},
    {kMenuArticle, ID_ARTICLE_BROWSE_THREAD, "&Browse Article Thread..."},
    {kMenuArticle, ID_ARTICLE_READ_GROUP, "Read News&Group..."},
    {kMenuArticle, 0, nullptr},
    {kMenuArticle, ID_ARTICLE_NEXT, "Ne&xt Article\tCtrl+N"},
    {kMenuArticle, ID_ARTICLE_PREVIOUS, "&Previous Article\tCtrl+P"},
    {kMenuArticle, 0, nullptr},
    {kMenuArticle, ID_ARTICLE_MARK_READ, "Mark Article &Read\tCtrl+R"},
    {kMenuArticle, ID_ARTICLE_MARK_ALL_READ, "Mark &All Articles Read"},
    {kMenuArticle, ID_ARTICLE_MARK_UNREAD, "Mark Article &Unread\tCtrl+U"},
    {kMenuArticle, ID_ARTICLE_MARK_ALL_UNREAD, "Mark All Articles Unrea&d"},
    {kMenuArticle, 0, nullptr},
    {kMenuArticle, ID_ARTICLE_STOP, "&Stop Getting Article"},
    {kMenuOptions, ID_OPTIONS_GENERAL, "&General..."},
    {kMenuOptions, ID_OPTIONS_PROXY, "&Proxy Setup..."},
    {kMenuOptions, ID_OPTIONS_BROWSER, "&Browser Setup..."},
    {kMenuOptions, ID_OPTIONS_MAIL_NEWS, "&Mail and News Setup..."},
    {kMenuHelp, ID_HELP_INDEX, "Help &Index"},
    {kMenuHelp, ID_HELP_FEEDBACK, "&Feedback/Problem Reporting..."},
    {kMenuHelp, 0, nullptr},
    {kMenuHelp, ID_APP_ABOUT, "&About Quillsweep..."},
};

// A key sequence in Qt text form, bound to the command id it runs.
struct Accelerator
{
    const char* keys;
    int id;
};

// Several keys can share one command, as Ctrl+C and Ctrl+Ins do for Copy. F6, Shift+F6 and
// Shift+F10 have no menu item and exist only here.
const Accelerator kAccelerators[] = {
    {"Ctrl+C", ID_EDIT_COPY},           {"Ctrl+Ins", ID_EDIT_COPY},
    {"Ctrl+F", ID_EDIT_FIND},           {"Alt+F3", ID_EDIT_FIND},
    {"F3", ID_EDIT_FIND_NEXT},          {"Ctrl+N", ID_ARTICLE_NEXT},
    {"Ctrl+P", ID_ARTICLE_PREVIOUS},    {"Ctrl+R", ID_ARTICLE_MARK_READ},
    {"Ctrl+U", ID_ARTICLE_MARK_UNREAD}, {"F6", ID_NEXT_PANE},
    {"Shift+F6", ID_PREV_PANE},         {"Shift+F10", ID_CONTEXT_MENU},
};

// Commands whose rule reads the panes alone (the active pane, the article pane's selection): their
// state follows a move of the focus or a new selection at once, not at the next idle update.
const int kPaneCommands[] = {ID_EDIT_COPY, ID_EDIT_FIND, ID_EDIT_FIND_NEXT};

// Commands that need the list to show hits / a hit row selected / an article on display.
bool IsSortCommand(int id)
{
    // Depends on the four sort ids forming one contiguous range from ID_SORT_DATE to ID_SORT_FROM.
    // Both CheckState and Sort compute the sort code from the offset within that range.
    return id >= ID_SORT_DATE && id <= ID_SORT_FROM;
}

// The dialogs of the Options menu, opened from here alone. Each edits the copy of the settings it
// is given and returns true on OK; the frame then puts the copy in place and saves it.
using OptionsDialogFn = bool (*)(CMainFrame& frame, GeneralSettings& settings);
// Pairs an Options command id with its dialog's Run function. OptionsDialog finds the function by
// a linear search of kOptionsDialogs.
struct OptionsDialogEntry
{
    int id;
    OptionsDialogFn run;
};
const OptionsDialogEntry kOptionsDialogs[] = {
    {ID_OPTIONS_GENERAL, &CGeneralPrefsDialog::Run},
    {ID_OPTIONS_PROXY, &CProxySetupDialog::Run},
    {ID_OPTIONS_BROWSER, &CBrowserSetupDialog::Run},
    {ID_OPTIONS_MAIL_NEWS, &CMailNewsSetupDialog::Run},
};

} // namespace

// The QObject parent is the frame, so the command object, its timer and its connections end with
// the window.
CMainFrameCommands::CMainFrameCommands(CMainFrame& frame) : QObject(&frame), m_frame(frame) {}

// Stores a pointer to the frame's action map. This call must come before UpdatePaneCommands or
// UpdateCommandUI do anything, since both return early while the map is unset.
void CMainFrameCommands::CreateMenus(QMenu* const* menus, int menuCount, std::map<int, QAction*>& actions)
{
    m_actions = &actions;
    QMenu* sortMenu = nullptr;
    for (const MenuItem& item : kMenuItems) {
        // Rows whose pop-up position is outside the array passed in are skipped, not indexed.
        QMenu* menu = item.menu >= 0 && item.menu < menuCount ? menus[item.menu] : nullptr;
        if (!menu)
            continue;
        // Id -1 opens a sub-menu inside the current pop-up. Later rows go into it until id -2
        // closes it. In the table this puts Date, Subject, NewsGroup and From under View's Results
        // Sorted By.
        if (item.id == -1) {
            sortMenu = menu->addMenu(tr(item.text));
            continue;
        }
        if (item.id == -2) {
            sortMenu = nullptr;
            continue;
        }
        QMenu* target = sortMenu ? sortMenu : menu;
        if (item.id == 0) {
            target->addSeparator();
            continue;
        }
        // Actions are parented to the frame and stored by id in the shared map. The toolbar then
        // finds these same actions instead of making its own.
        QAction* action = new QAction(tr(item.text), &m_frame);
        action->setData(item.id);
        actions[item.id] = action;
        target->addAction(action);
        const int id = item.id;
        // The id is captured by value, so each action runs its own command through Run and is
        // checked against the rule first.
        connect(action, &QAction::triggered, this, [this, id] { Run(id); });
    }
    // Any command that CheckState answers with 0 or 1 gets a check mark. This works even before
    // the toolbar and status bar exist, because their null checks make CheckState return 0 rather
    // than -1.
    for (const MenuItem& item : kMenuItems)
        if (item.id > 0 && CheckState(item.id) >= 0)
            actions[item.id]->setCheckable(true);
    // Each pop-up refreshes all states just before it opens, so a menu never shows a state older
    // than the timer's last pass.
    for (int i = 0; i < menuCount; ++i)
        connect(menus[i], &QMenu::aboutToShow, this, &CMainFrameCommands::UpdateCommandUI);
    // Copy's state changes with the article selection, so it is refreshed at once instead of
    // waiting up to 250 ms.
    if (CTrowlView* article = m_frame.ArticleView())
        connect(article, &QPlainTextEdit::copyAvailable, this, &CMainFrameCommands::UpdatePaneCommands);
    // Accelerators act through Run: a key never does what the command's rule forbids.
    for (const Accelerator& a : kAccelerators) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(a.keys)), &m_frame);
        // Window context: the keys work in any pane of the frame while it is active, but not in
        // separate top-level dialogs.
        shortcut->setContext(Qt::WindowShortcut);
        const int id = a.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] { Run(id); });
    }
    // A help request that reaches the window itself opens the help contents.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), &m_frame);
    connect(help, &QShortcut::activated, this, [] { qs::ShowHelp(""); });
    // The toolbar follows the rules continuously, the menus when they open.
    auto* idle = new QTimer(this);
    // Keeps the toolbar buttons, which have no aboutToShow signal, in step with the rules.
    connect(idle, &QTimer::timeout, this, [this] {
        // Not while a dialog runs modally: a set may be inside one of its own operations then.
        if (!QApplication::activeModalWidget())
            UpdateCommandUI();
    });
    idle->start(250);
}

// A cheap refresh of the three pane commands only, for focus and selection changes.
void CMainFrameCommands::UpdatePaneCommands()
{
    if (!m_actions)
        return;
    for (int id : kPaneCommands)
        if (auto it = m_actions->find(id); it != m_actions->end())
            it->second->setEnabled(IsEnabled(id));
}

// Walks every action in the map, menu and toolbar alike. Each action gets its enabled state, and a
// check mark too when CheckState returns 0 or 1 rather than -1.
void CMainFrameCommands::UpdateCommandUI()
{
    if (!m_actions)
        return;
    for (auto& [id, action] : *m_actions) {
        action->setEnabled(IsEnabled(id));
        const int check = CheckState(id);
        if (check >= 0)
            action->setChecked(check == 1);
    }
}

// Enumerates the current set's searches. The first search whose server matches by ServerNamesEqual
// and that is started decides the answer.
bool CMainFrameCommands::ServerHasStartedSearch(const std::string& server) const
{
    CNewsSearchSet* set = m_frame.GetDocument()->currentSet;
    if (!set)
        return false;
    set->BeginSearchEnum();
    CSearchInfo info;
    while (set->GetNextSearchInfo(&info))
        if (ServerNamesEqual(info.server, server) && set->IsSearchStarted(info.name.c_str()))
            return true;
    return false;
}

// Holds every enable rule. Run, the menus and the toolbar all consult it. With no document every
// command is disabled; commands without a rule below are always enabled.
bool CMainFrameCommands::IsEnabled(int id) const
{
    CTrowlDoc* doc = m_frame.GetDocument();
    if (!doc)
        return false;
    CNewsSearchSet* set = doc->currentSet;
    const std::string& name = doc->selectedSearch;
    const char* n = name.c_str();
    CTrowlListView* list = m_frame.ListView();
    CTrowlView* article = m_frame.ArticleView();
    // haveName guards each set->... call below. A case that dereferences set tests haveName first,
    // or tests set itself.
    const bool haveName = set && !name.empty();
    const bool hitsListed = list && list->GetListMode() == kListHits;
    const bool hitSelected = list && list->HasSelectedHit();
    const bool articleShown = article && article->IsArticleShown();
    const bool newsSet = set && set == doc->NNTPSet();
    if (IsSortCommand(id))
        return haveName;
    switch (id) {
    case ID_FILE_SAVE_AS:
        // Save As works on either the article on display or the event log listed in the list pane.
        return articleShown || (list && list->GetListMode() == kListEventLog);
    case ID_FILE_SAVE_RESULTS:
    case ID_SEARCH_COPY:
    case ID_SEARCH_RENAME:
    case ID_SEARCH_CLEAR:
    case ID_SEARCH_PROPERTIES:
        return haveName;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW:
    case ID_ARTICLE_REPLY_MAIL:
    case ID_ARTICLE_REPLY_NEWS:
        return articleShown;
    case ID_EDIT_COPY:
        return article && article->OnUpdateEditCopy();
    case ID_EDIT_FIND:
        return article && article->OnUpdateEditFind();
    case ID_EDIT_FIND_NEXT:
        return article && article->OnUpdateEditFindNext();
    case ID_SERVER_ADD:
        return newsSet;
    case ID_SERVER_DELETE:
        // A server cannot be deleted while one of its searches is started in the current set.
        return newsSet && !doc->selectedServer.empty() && !ServerHasStartedSearch(doc->selectedServer);
    case ID_SERVER_PROPERTIES:
        // The AV set has no server tree items, so its server properties are available whenever
        // that set is current.
        return (newsSet && !doc->selectedServer.empty()) || (set && set == doc->AVSet());
    case ID_SEARCH_START:
        return haveName && !set->IsSearchStarted(n);
    case ID_SEARCH_STOP:
        return haveName && set->IsSearchStarted(n);
    case ID_SEARCH_NOW:
        // Search Now needs a started search that also has automatic searching enabled.
        return haveName && set->IsAutoSearchEnabled(n) && set->IsSearchStarted(n);
    case ID_SEARCH_START_ALL_AUTO:
    case ID_SEARCH_START_ALL:
    case ID_SEARCH_STOP_ALL:
        return set && set->GetSearchCount() > 0;
    case ID_SEARCH_WIZARD:
        return set && set->CanUseWizard();
    case ID_SEARCH_CREATE:
        return set != nullptr;
    case ID_SEARCH_DELETE: {
        // Only a search at rest (state 0) may go: one that is stopping still has a worker.
        CSearchInfo info;
        return haveName && !set->IsSearchStarted(n) && set->GetSearchInfo(n, &info) &&
               info.state == kSearchStopped;
    }
    case ID_ARTICLE_VIEW:
    case ID_ARTICLE_BROWSE_THREAD:
    case ID_ARTICLE_READ_GROUP:
    case ID_ARTICLE_NEXT:
    case ID_ARTICLE_PREVIOUS:
    case ID_ARTICLE_MARK_READ:
    case ID_ARTICLE_MARK_UNREAD:
        return hitSelected;
    case ID_ARTICLE_MARK_ALL_READ:
    case ID_ARTICLE_MARK_ALL_UNREAD:
        // Marking all needs the hit list shown and at least one hit in the selected search.
        return haveName && hitsListed && set->GetHitCount(n) > 0;
    case ID_ARTICLE_STOP:
        return m_frame.IsGettingArticle();
    default:
        return true;
    }
}

// Returns 1 for checked, 0 for unchecked, and -1 for commands without a check mark. CreateMenus
// and UpdateCommandUI both rely on the -1.
int CMainFrameCommands::CheckState(int id) const
{
    const GeneralSettings s = m_frame.Settings();
    // Prefers the list's live sort code to the stored one, so the mark follows a sort made since
    // the last settings change.
    const int sort = m_frame.ListView() ? m_frame.ListView()->GetSortCode() : s.ListSort;
    switch (id) {
    case ID_VIEW_TOOLBAR:
        return m_frame.ToolBar() && !m_frame.ToolBar()->isHidden();
    case ID_VIEW_STATUS_BAR:
        return m_frame.StatusBar() && !m_frame.StatusBar()->isHidden();
    case ID_VIEW_UNREAD:
        return s.ViewAllArticles == 0;
    case ID_VIEW_ALL:
        return s.ViewAllArticles != 0;
    case ID_SORT_DATE:
    case ID_SORT_SUBJECT:
    case ID_SORT_NEWSGROUP:
    case ID_SORT_FROM:
        // Sort codes come in pairs: codes 2k and 2k+1 both check the item at offset k from
        // ID_SORT_DATE. For example, codes 2 and 3 both check the item at offset 1.
        return sort / 2 == id - ID_SORT_DATE;
    case ID_VIEW_FIXED_FONT:
        return s.FixedFont == 1;
    case ID_VIEW_VARIABLE_FONT:
        return s.FixedFont == 0;
    default:
        return -1;
    }
}

// The single gate for menus, accelerators and toolbar buttons: a disabled command returns false
// and does nothing.
bool CMainFrameCommands::Run(int id)
{
    if (!IsEnabled(id))
        return false;
    Act(id);
    return true;
}

// Assumes Run has already checked IsEnabled. Cases that dereference set, list or article rely on
// that check to have found them present.
void CMainFrameCommands::Act(int id)
{
    CTrowlDoc* doc = m_frame.GetDocument();
    CNewsSearchSet* set = doc->currentSet;
    const std::string name = doc->selectedSearch;
    CTrowlListView* list = m_frame.ListView();
    CTrowlView* article = m_frame.ArticleView();
    CTrowlTreeView* tree = m_frame.TreeView();
    // All four sort ids fold into one case, and the offset is recovered from id inside it.
    switch (IsSortCommand(id) ? ID_SORT_DATE : id) {
    case ID_SORT_DATE:
        // Example: the item at offset 2 from ID_SORT_DATE sorts with code 4, the even code of its
        // pair in CheckState.
        Sort((id - ID_SORT_DATE) * 2);
        break;
    case ID_FILE_SAVE_AS:
        doc->OnFileSaveAs();
        break;
    case ID_FILE_SAVE_RESULTS:
        doc->SaveResultsAs(name);
        break;
    case ID_FILE_PRINT:
        article->OnFilePrint();
        break;
    case ID_FILE_PRINT_PREVIEW:
        article->OnFilePrintPreview();
        break;
    case ID_FILE_PRINT_SETUP:
        m_frame.EditPageLayout(&m_frame);
        break;
    case ID_APP_EXIT:
        m_frame.close();
        break;
    case ID_EDIT_COPY:
        article->copy();
        break;
    case ID_EDIT_FIND:
        article->OnEditFind();
        break;
    case ID_EDIT_FIND_NEXT:
        article->OnEditFindNext();
        break;
    case ID_VIEW_TOOLBAR:
        // Toggles visibility. The View menu's check mark follows through CheckState at the
        // UpdateCommandUI call below.
        m_frame.ToolBar()->setVisible(m_frame.ToolBar()->isHidden());
        break;
    case ID_VIEW_STATUS_BAR:
        m_frame.StatusBar()->setVisible(m_frame.StatusBar()->isHidden());
        break;
    case ID_VIEW_UNREAD:
        SetViewAll(false);
        break;
    case ID_VIEW_ALL:
        SetViewAll(true);
        break;
    case ID_VIEW_FIXED_FONT:
    case ID_VIEW_VARIABLE_FONT: {
        const bool fixed = id == ID_VIEW_FIXED_FONT;
        article->SetArticleFont(fixed);
        // The font change applies to the pane at once and is recorded in the settings without an
        // immediate save.
        m_frame.ChangeSettings([fixed](GeneralSettings& s) { s.FixedFont = fixed ? 1 : 0; });
        break;
    }
    case ID_SERVER_ADD:
        AddServer();
        break;
    case ID_SERVER_DELETE:
        DeleteServer();
        break;
    case ID_SERVER_PROPERTIES:
        ServerProperties();
        break;
    case ID_SEARCH_START:
    // Search Now restarts the search through the same StartSearch call as Start.
    case ID_SEARCH_NOW:
        set->StartSearch(name.c_str());
        break;
    case ID_SEARCH_STOP:
        set->StopSearch(name.c_str());
        break;
    case ID_SEARCH_START_ALL_AUTO:
        set->StartAllAutoSearches();
        break;
    case ID_SEARCH_START_ALL:
        set->StartAllSearches();
        break;
    case ID_SEARCH_STOP_ALL:
        set->StopAllSearches();
        break;
    case ID_SEARCH_WIZARD:
    case ID_SEARCH_CREATE:
        CreateWith(id == ID_SEARCH_WIZARD);
        break;
    case ID_SEARCH_COPY:
        CopySearch();
        break;
    case ID_SEARCH_DELETE:
        tree->DeleteSearchItem(name);
        // An empty name skips the tree update in UpdateSearchStatus but refreshes the search list
        // and the started and active counts in the status bar.
        m_frame.UpdateSearchStatus("", set);
        break;
    case ID_SEARCH_RENAME:
        tree->EditSelectedLabel();
        break;
    case ID_SEARCH_CLEAR:
        // The results are cleared only on an explicit Yes; any other answer leaves them alone.
        if (qs::ShowPrompt("Do you really want to clear the current search results?",
                           qs::PromptButtons::YesNo, qs::PromptIcon::Question) == qs::PromptAnswer::Yes)
            set->ClearSearchResults(name.c_str());
        break;
    case ID_SEARCH_PROPERTIES:
        set->EditSearchProperties(name.c_str());
        break;
    case ID_ARTICLE_VIEW:
        list->ViewSelectedArticle();
        break;
    case ID_ARTICLE_REPLY_MAIL:
        m_frame.OnReplyByMail();
        break;
    case ID_ARTICLE_REPLY_NEWS:
        m_frame.OnReplyByNews();
        break;
    case ID_ARTICLE_BROWSE_THREAD:
        m_frame.OnBrowseArticle();
        break;
    case ID_ARTICLE_READ_GROUP:
        m_frame.OnReadNewsgroup();
        break;
    case ID_ARTICLE_NEXT:
        list->NextArticle();
        break;
    case ID_ARTICLE_PREVIOUS:
        list->PreviousArticle();
        break;
    case ID_ARTICLE_MARK_READ:
        list->MarkSelectedHit(kMarkRead);
        break;
    case ID_ARTICLE_MARK_UNREAD:
        list->MarkSelectedHit(kMarkUnread);
        break;
    case ID_ARTICLE_MARK_ALL_READ:
    case ID_ARTICLE_MARK_ALL_UNREAD: {
        const int flags = id == ID_ARTICLE_MARK_ALL_READ ? kMarkRead : kMarkUnread;
        list->MarkAllHits(*set, name, flags);
        break;
    }
    case ID_ARTICLE_STOP:
        m_frame.StopGettingArticle();
        // Once the fetch is stopped, the article pane goes back to the list's view prompt text.
        article->SetText(QString::fromLatin1(CTrowlListView::kViewPrompt));
        break;
    case ID_OPTIONS_GENERAL:
    case ID_OPTIONS_PROXY:
    case ID_OPTIONS_BROWSER:
    case ID_OPTIONS_MAIL_NEWS:
        OptionsDialog(id);
        break;
    case ID_HELP_INDEX:
        qs::ShowHelp(""); // the contents page
        break;
    case ID_HELP_FEEDBACK:
        m_frame.OpenFeedbackDialog();
        break;
    case ID_APP_ABOUT: {
        CAboutDialog about(&m_frame);
        about.exec();
        break;
    }
    case ID_NEXT_PANE:
    case ID_PREV_PANE:
        // The document moves the focus to the next pane, or to the previous one when the id is
        // ID_PREV_PANE.
        doc->CyclePaneFocus(id == ID_PREV_PANE);
        break;
    case ID_CONTEXT_MENU:
        RequestKeyboardContextMenu(QApplication::focusWidget());
        break;
    default:
        break;
    }
    // Refreshes right after the command, so a started search, a toggled bar or a new sort shows
    // its state before the next timer pass.
    UpdateCommandUI();
}

// Switches between unread-only and all articles, then saves the settings. The hit list is rebuilt
// only when the value actually changed and a search's hits are listed.
void CMainFrameCommands::SetViewAll(bool on)
{
    CTrowlDoc* doc = m_frame.GetDocument();
    // The old value is read before the change, so choosing the mode already in force does not
    // rebuild the list.
    const bool was = m_frame.Settings().ViewAllArticles != 0;
    m_frame.ChangeSettings([on](GeneralSettings& s) { s.ViewAllArticles = on ? 1 : 0; });
    if (was != on && !doc->selectedSearch.empty() && m_frame.ListView()->GetListMode() == kListHits)
        m_frame.RefreshSearchResults(doc->selectedSearch.c_str(), doc->currentSet);
    m_frame.SaveSettings();
}

// Sets the same code in the list and in the settings, then lists the selected search's hits again
// in that order. This goes directly through the list in hits mode, and through the tree's
// selection otherwise.
void CMainFrameCommands::Sort(int code)
{
    CTrowlDoc* doc = m_frame.GetDocument();
    CTrowlListView* list = m_frame.ListView();
    // The list's code, the setting and the check mark are one value; the tree's selection then
    // lists the search's hits in that order.
    list->SetSortCode(code);
    m_frame.ChangeSettings([code](GeneralSettings& s) { s.ListSort = code; });
    if (list->GetListMode() == kListHits)
        list->ShowHits(doc->selectedSearch, code);
    else
        m_frame.TreeView()->SelectSearchItem(doc->selectedSearch, code);
}

// Copies the selected search under a new name built by MakeCopyName. A name counts as taken when
// the set already has it, or when it matches an enumerated name under SearchNamesEqual.
void CMainFrameCommands::CopySearch()
{
    CTrowlDoc* doc = m_frame.GetDocument();
    CNewsSearchSet* set = doc->currentSet;
    const std::string name = doc->selectedSearch;
    std::vector<std::string> existing;
    set->BeginSearchEnum();
    CSearchInfo info;
    while (set->GetNextSearchInfo(&info))
        existing.push_back(info.name);
    auto taken = [&](const std::string& candidate) {
        return set->SearchExists(candidate.c_str()) ||
               std::any_of(existing.begin(), existing.end(),
                           [&](const std::string& e) { return SearchNamesEqual(e, candidate); });
    };
    std::string newName;
    // MakeCopyName fails when it cannot find a free name. The user is then told, and nothing is
    // copied.
    if (!MakeCopyName(name, taken, newName)) {
        qs::ShowPrompt("Unable to copy the search: there are too many copies of it already.",
                       qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
        return;
    }
    set->CopySearch(name.c_str(), newName.c_str());
    // The tree gains the copy only if the set really holds it afterwards, so a failed copy leaves
    // no stray item.
    if (set->SearchExists(newName.c_str()))
        m_frame.TreeView()->AddSearchItem(newName);
}

// The set runs the wizard or the create dialog and reports the new name. A tree item is added only
// on success.
void CMainFrameCommands::CreateWith(bool wizard)
{
    CNewsSearchSet* set = m_frame.GetDocument()->currentSet;
    std::string newName;
    if (wizard ? set->CreateSearchWithWizard(newName) : set->CreateSearch(newName))
        m_frame.TreeView()->AddSearchItem(newName);
}

void CMainFrameCommands::AddServer()
{
    CNewsSearchSet* set = m_frame.GetDocument()->currentSet;
    std::string newName;
    // A tree item is added only when the set reports a server was added, using the name it
    // returns.
    if (set->AddServer(newName))
        m_frame.TreeView()->AddServerItem(newName);
}

// The tree deletes the selected server, and the status refresh with an empty name then updates the
// search list and the counts.
void CMainFrameCommands::DeleteServer()
{
    CTrowlDoc* doc = m_frame.GetDocument();
    m_frame.TreeView()->DeleteServerItem(doc->selectedServer);
    m_frame.UpdateSearchStatus("", doc->currentSet);
}

void CMainFrameCommands::ServerProperties()
{
    CTrowlDoc* doc = m_frame.GetDocument();
    const std::string oldName = doc->selectedServer;
    // The set edits the name in place. Comparing it with oldName afterwards detects a rename.
    std::string name = oldName;
    doc->currentSet->EditServerProperties(name);
    // Only the news set shows servers as tree items, so only a news-set rename renames one.
    if (doc->currentSet == doc->NNTPSet() && name != oldName)
        m_frame.TreeView()->RenameServerItem(oldName, name);
}

// Runs the Options dialog for the given id. The dialog works on a copy of the settings, and only
// OK changes and saves them.
void CMainFrameCommands::OptionsDialog(int id)
{
    OptionsDialogFn run = nullptr;
    for (const OptionsDialogEntry& e : kOptionsDialogs)
        if (e.id == id)
            run = e.run;
    if (!run)
        return; // every Options command has its dialog in the table
    if (!m_frame.EditSettings([&](GeneralSettings& settings) { return run(m_frame, settings); }))
        return; // cancelled: nothing saved, nothing changed
    // Saves only after the new settings are in place, so the saved file holds what the dialog
    // accepted.
    m_frame.SaveSettings();
    // The event log does not reread the settings by itself, so General's log limit and log level
    // are pushed into the live log here.
    if (id == ID_OPTIONS_GENERAL)
        if (CEventLog* log = m_frame.EventLog()) {
            const GeneralSettings s = m_frame.Settings();
            log->SetMaximum(s.MaxEvents);
            log->SetLevel(s.EventLevel);
        }
}
