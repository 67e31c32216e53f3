#pragma once
// The main window's side of the article display: the panes, status bar, settings and event log
// it works on, and the real fetchers it owns.

#include "search/articles/ArticleDisplay.h"

#include <memory>
#include <string>

class CMainFrame;
class CTrowlDoc;

// The stored user name and password of the news server (names compared ignoring case), for
// article fetches from servers that need a login; false when it needs none or is unknown.
bool LookupNewsServerLogin(CTrowlDoc* doc, const std::string& server, std::string& user,
                           std::string& password);

class CFrameArticle : public IArticleDisplayHost
{
public:
    explicit CFrameArticle(CMainFrame& frame);
    ~CFrameArticle() override;
    CArticleDisplay& Display() { return *m_display; }

    ArticleFetchSettings FetchSettings() override;
    void SetPaneText(const QString& text) override;
    void ShowArticle(const QString& text, bool cut) override;
    void SetStatusText(const QString& text) override;
    void UpdateSearchStatus() override;
    void MarkHitRead(const std::string& key) override;
    void ActivateArticlePane() override;
    void LogEvent(int type, const std::string& source, const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void SetGettingArticle(bool on) override;

private:
    CMainFrame& m_frame;
    std::shared_ptr<CFrameArticle*> m_self;
    std::unique_ptr<CArticleFetchers> m_fetchers;
    std::unique_ptr<CArticleDisplay> m_display;
};
