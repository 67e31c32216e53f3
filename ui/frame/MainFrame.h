#pragma once
// The program's one top-level window: the three panes in two splitters, the toolbar and the
// status bar, the new-hits icon and the busy cursor. It owns the core side of the program (the
// settings, the event log, mail dispatch: CProgramServices), which answers the search core's
// services; the window gives it only what touches widgets (pane refreshes, the icon).

#include "search/core/ProgramServices.h"
#include "ui/frame/MailHost.h"

#include <QMainWindow>
#include <QPageLayout>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qs {
class SettingsStore;
} // namespace qs
class CEventLog;
class CTrowlDoc;
class CTrowlTreeView;
class CTrowlListView;
class CTrowlView;
class CTrowlStatusBar;
class QSplitter;
class QToolBar;
class QMenu;
class QAction;
class QPrinter;
class CArticleDisplay;
class CFrameArticle;
class CMainFrameCommands;

// Command ids of the toolbar and menus.
enum CommandId
{
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_EDIT_COPY = 57634,
    ID_EDIT_FIND = 57636,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP_INDEX = 57666,
    ID_SEARCH_STOP = 32778,
    ID_SEARCH_START = 32780,
    ID_SEARCH_NOW = 32791,
    ID_SEARCH_WIZARD = 32848,
    ID_SEARCH_CREATE = 32774,
    ID_SEARCH_DELETE = 32775,
    ID_SEARCH_PROPERTIES = 32776,
    ID_EDIT_FIND_NEXT = 32814,
    ID_ARTICLE_REPLY_MAIL = 32815,
    ID_ARTICLE_REPLY_NEWS = 32816,
    ID_ARTICLE_NEXT = 32819,
    ID_ARTICLE_PREVIOUS = 32820,
    ID_ARTICLE_STOP = 32821,
};

// Positions of the menu bar's pop-ups, the one definition of them: the menu bar is built in this
// order and the panes' context menus are taken from here.
enum MenuPosition
{
    kMenuFile = 0,
    kMenuEdit = 1,
    kMenuView = 2,
    kMenuServer = 3,
    kMenuSearch = 4,
    kMenuArticle = 5,
    kMenuOptions = 6,
    kMenuHelp = 7,
    kMenuCount = 8
};

class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    // Loads the settings, makes the panes and bars, then starts the core services (the event log
    // with "Program started", mail dispatch, their registration). `appDirectory` is the home
    // folder ending in '/'.
    CMainFrame(qs::SettingsStore& store, const std::string& appDirectory, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Shows the window where and how it was last closed (clamped to the available screen).
    void ShowInitial();
    // Saves the settings, stops every run and joins every worker, then deletes the sets and the
    // event log. Runs once (at close, or at destruction at the latest).
    void Shutdown();

    // The core side of the program: the core services the search core sees.
    CProgramServices& Core() { return *m_core; }
    // Settings: a copy taken under the core's lock, and a change made under it. A change never
    // opens a dialog or a prompt: the lock is held while it runs.
    GeneralSettings Settings() const { return m_core->Settings(); }
    void ChangeSettings(const std::function<void(GeneralSettings&)>& change)
    {
        m_core->ChangeSettings(change);
    }
    // Runs a settings dialog on a copy of the settings, with the lock free, and puts the copy in
    // place when the dialog returns true (OK). The new-hits icon's flag, which a run may set while
    // the dialog is open, keeps its live value.
    bool EditSettings(const std::function<bool(GeneralSettings&)>& dialog);
    // Saves the settings with the window's placement, pane sizes and sort order; a failure is
    // told (CProgramServices::SaveSettings).
    bool SaveSettings(CProgramServices::SaveMoment moment = CProgramServices::SaveMoment::Change);
    // Sends mail and news the way the settings say (built-in clients, composer, browser).
    CMailDispatcher& MailDispatcher() { return m_core->MailDispatcher(); }
    std::string GetAppDirectory() const { return m_appDirectory; }

    CTrowlDoc* GetDocument() const { return m_doc.get(); }
    CTrowlTreeView* TreeView() const { return m_tree; }
    CTrowlListView* ListView() const { return m_list; }
    CTrowlView* ArticleView() const { return m_article; }
    CTrowlStatusBar* StatusBar() const { return m_statusBar; }
    QSplitter* OuterSplitter() const { return m_outer; }
    QSplitter* InnerSplitter() const { return m_inner; }
    QToolBar* ToolBar() const { return m_toolBar; }
    CEventLog* EventLog() const { return m_core->EventLog(); }
    QMenu* MenuPopup(int position) const;
    QAction* Action(int commandId) const;

    // The pane that has (or last had) the focus; SetActiveView gives it the focus. The commands
    // that follow the active pane are brought up to date whenever it is noted.
    QWidget* GetActiveView() const { return m_activeView; }
    void SetActiveView(QWidget* pane);
    void NoteActiveView(QWidget* pane);

    // Notifications (UI thread): the core services call them through their window callbacks.
    void SetNotifyIcon(bool on);
    bool IsNotifyIconOn() const { return m_notifyIcon; }
    void UpdateSearchStatus(const char* name, CNewsSearchSet* set);
    void RefreshSearchResults(const char* name, CNewsSearchSet* set);
    void RefreshEventLog(bool clearFirst);

    // The article fetch state that the busy cursor follows.
    void SetGettingArticle(bool on);
    bool IsGettingArticle() const { return m_gettingArticle; }
    void StopGettingArticle();
    // Reads the whole article on display from the URL cache (CR LF line ends); false when it is
    // not there.
    bool SaveWholeArticle(std::string& out);
    // ---- article display and commands (FrameArticle.cpp, MainFrameCommands.cpp) ----------------
    void ViewArticle(const std::string& key, const std::string& url);
    bool ShowCachedArticle(const std::string& key, const std::string& url);
    CArticleDisplay* ArticleDisplay() const;
    CMainFrameCommands* Commands() const { return m_commands; }
    // Runs a command when its enable rule allows it now; false when refused.
    bool RunCommand(int commandId);

    // Opens the feedback and problem reporting dialog.
    void OpenFeedbackDialog();

    // ---- printing ----------------------------------------------------------------------------------
    // The one page layout (paper, orientation, margins) of every print and preview while the
    // program runs: the default printer's until Print Setup changes it.
    QPageLayout PageLayout();
    void SetPageLayout(const QPageLayout& layout) { m_pageLayout = layout; }
    // Print Setup over `parent`: true once the user changed the layout with OK.
    bool EditPageLayout(QWidget* parent);
    // Gives a printer made for a print or a preview that layout. A printer that refuses it whole
    // (margins below its own least) takes its paper, orientation and the margins it can.
    void PreparePrinter(QPrinter& printer);

    // ---- replies and browsing (FrameReplies.cpp) ------------------------------------------------
    // Answer the article on display by mail or by news, through the mail and news dispatch.
    void OnReplyByMail();
    void OnReplyByNews();
    // Open the selected hit's page, or its newsgroup, in the browser.
    void OnBrowseArticle();
    void OnReadNewsgroup();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void CreateClient();
    void CreateMenus();
    void CreateToolBar();
    void OnSize();
    WindowPlacementValues CurrentPlacement() const;

    std::string m_appDirectory;
    // Declared before the core services: it outlives the mail dispatcher they own.
    std::unique_ptr<CFrameMailHost> m_mailHost;
    // Declared before the rest: destroyed after everything that reads the settings or logs.
    std::unique_ptr<CProgramServices> m_core;

    std::unique_ptr<CTrowlDoc> m_doc;
    QSplitter* m_outer = nullptr;
    QSplitter* m_inner = nullptr;
    CTrowlTreeView* m_tree = nullptr;
    CTrowlListView* m_list = nullptr;
    CTrowlView* m_article = nullptr;
    CTrowlStatusBar* m_statusBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QMenu* m_menus[kMenuCount] = {};
    std::map<int, QAction*> m_actions;
    QPointer<QWidget> m_activeView;
    std::optional<QPageLayout> m_pageLayout; // made at first use: asking the printer may take a while

    std::unique_ptr<CFrameArticle> m_articles;
    CMainFrameCommands* m_commands = nullptr;
    bool m_notifyIcon = false;
    bool m_gettingArticle = false;
    bool m_shutDown = false;
    bool m_settingsSaved = false;
};
