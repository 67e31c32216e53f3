#pragma once
// The main window's command surface: the menu bar with its items, the toolbar's commands, the
// keyboard accelerators, and the enable, check and action rule of every command. Every way of
// reaching a command (menu, toolbar, accelerator, the panes' Delete key) goes through Run, which
// acts only when the command's enable rule allows it at that moment.

#include <QObject>

#include <functional>
#include <map>
#include <string>

class CMainFrame;
class QAction;
class QMenu;

enum MoreCommandIds
{
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_SAVE_RESULTS = 32841,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_VIEW_UNREAD = 32812,
    ID_VIEW_ALL = 32813,
    ID_SORT_DATE = 32844,
    ID_SORT_SUBJECT = 32845,
    ID_SORT_NEWSGROUP = 32846,
    ID_SORT_FROM = 32847,
    ID_VIEW_FIXED_FONT = 32852,
    ID_VIEW_VARIABLE_FONT = 32851,
    ID_SERVER_ADD = 32860,
    ID_SERVER_DELETE = 32857,
    ID_SERVER_PROPERTIES = 32858,
    ID_SEARCH_START_ALL_AUTO = 32785,
    ID_SEARCH_START_ALL = 32786,
    ID_SEARCH_STOP_ALL = 32784,
    ID_SEARCH_COPY = 32862,
    ID_SEARCH_RENAME = 32855,
    ID_SEARCH_CLEAR = 32854,
    ID_ARTICLE_VIEW = 32822,
    ID_ARTICLE_BROWSE_THREAD = 32817,
    ID_ARTICLE_READ_GROUP = 32818,
    ID_ARTICLE_MARK_READ = 32805,
    ID_ARTICLE_MARK_ALL_READ = 32806,
    ID_ARTICLE_MARK_UNREAD = 32807,
    ID_ARTICLE_MARK_ALL_UNREAD = 32808,
    ID_OPTIONS_GENERAL = 32787,
    ID_OPTIONS_PROXY = 32772,
    ID_OPTIONS_BROWSER = 32773,
    ID_OPTIONS_MAIL_NEWS = 32783,
    ID_HELP_FEEDBACK = 32853,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_CONTEXT_MENU = 57682, // the focused pane's context menu, as the Menu key opens it
};

class CMainFrameCommands : public QObject
{
    Q_OBJECT
public:
    explicit CMainFrameCommands(CMainFrame& frame);

    // Fills the frame's pop-ups (File, Edit, View, Server, Search, Article, Options, Help) and
    // registers every command's action; installs the accelerators on the frame.
    void CreateMenus(QMenu* const* menus, int menuCount, std::map<int, QAction*>& actions);

    bool IsEnabled(int id) const;
    // 1 checked, 0 not, -1 the command has no check mark.
    int CheckState(int id) const;
    // Runs the command if its enable rule allows it now; false when refused.
    bool Run(int id);
    // Brings every action's enabled and checked state up to date.
    void UpdateCommandUI();
    // Brings the commands that follow the panes up to date: called when the focus moves between
    // panes and when the article pane's selection comes or goes.
    void UpdatePaneCommands();

private:
    void Act(int id);
    void SetViewAll(bool on);
    void Sort(int code);
    void CopySearch();
    void AddServer();
    void DeleteServer();
    void ServerProperties();
    void CreateWith(bool wizard);
    void OptionsDialog(int id);
    bool ServerHasStartedSearch(const std::string& server) const;

    CMainFrame& m_frame;
    std::map<int, QAction*>* m_actions = nullptr;
};
