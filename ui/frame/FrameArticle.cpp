/*
 * CFrameArticle is the main window's host for the article display. It owns the fetchers and the
 * display, and sends each fetch report to the display through handlers that hold only a weak
 * pointer to itself. Each host call goes on to the frame's panes, status bar, settings or core
 * log, or to a prompt. The fetchers must be built before the display, which takes them by
 * reference.
 */
#include "ui/frame/FrameArticle.h"

#include "platform/Prompts.h"
#include "platform/UrlCache.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/news/NNTPNewsServer.h"
#include "search/core/NewsSearchSet.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlStatusBar.h"
#include "ui/frame/TrowlView.h"

bool LookupNewsServerLogin(CTrowlDoc* doc, const std::string& server, std::string& user,
                           std::string& password)
{
    // The cast gives null when the document's news set is not an NNTP search set; the result is
    // then false and the user name and password are left as they were.
    auto* set = doc ? dynamic_cast<CNNTPNewsSearchSet*>(doc->NNTPSet()) : nullptr;
    return set && set->GetServerLogin(server, user, password);
}

CFrameArticle::CFrameArticle(CMainFrame& frame)
    : m_frame(frame), m_self(std::make_shared<CFrameArticle*>(this))
{
    // A report may still be queued for the window when this object goes (at shut-down): the
    // handlers reach it only while it lives.
    std::weak_ptr<CFrameArticle*> self = m_self;
    m_fetchers = std::make_unique<CArticleFetchers>(
        &frame,
        [self](int lParam) {
            // Each report handler locks the weak pointer; once m_self is reset the lock fails and
            // the report is dropped.
            if (auto alive = self.lock())
                (*alive)->m_display->OnHttpArticleDone(lParam);
        },
        [self](int lParam) {
            if (auto alive = self.lock())
                (*alive)->m_display->OnNntpArticleDone(lParam);
        });
    // A news server that needs a login: its stored credentials, looked up when the fetch starts.
    m_fetchers->SetNewsCredentialsLookup(
        [&frame](const std::string& server, std::string& user, std::string& password) {
            // The document is looked up anew at each fetch start, so a frame with no document
            // yields false.
            return LookupNewsServerLogin(frame.GetDocument(), server, user, password);
        });
    m_display = std::make_unique<CArticleDisplay>(*this, *m_fetchers,
                                                  qs::CUrlCache::FolderFor(frame.GetAppDirectory()));
}

CFrameArticle::~CFrameArticle()
{
    // Reset first, so a report handler that runs after this point finds the object gone.
    m_self.reset();
    m_fetchers.reset(); // aborts and joins the workers; their reports are dropped
}

ArticleFetchSettings CFrameArticle::FetchSettings()
{
    return FetchSettingsOf(m_frame.Settings());
}

void CFrameArticle::SetPaneText(const QString& text)
{
    if (CTrowlView* pane = m_frame.ArticleView())
        pane->SetText(text);
}

void CFrameArticle::ShowArticle(const QString& text, bool cut)
{
    if (CTrowlView* pane = m_frame.ArticleView()) {
        pane->ClearText();
        // The article keeps CR LF line ends; the pane shows lines, not carriage returns.
        QString lines = text;
        // For example, "a\r\nb" becomes "a\nb".
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        pane->SetText(lines);
        pane->MarkArticleShown(cut);
    }
}

void CFrameArticle::SetStatusText(const QString& text)
{
    if (CTrowlStatusBar* bar = m_frame.StatusBar())
        bar->SetStatusText(text);
}

void CFrameArticle::UpdateSearchStatus()
{
    CTrowlDoc* doc = m_frame.GetDocument();
    // With no document, the search status is left as it is.
    if (doc)
        m_frame.UpdateSearchStatus(doc->selectedSearch.c_str(), doc->currentSet);
}

void CFrameArticle::MarkHitRead(const std::string& key)
{
    if (CTrowlListView* list = m_frame.ListView())
        list->MarkHitByKey(kMarkRead, key);
}

void CFrameArticle::ActivateArticlePane()
{
    m_frame.SetActiveView(m_frame.ArticleView());
}

void CFrameArticle::LogEvent(int type, const std::string& source, const std::string& text)
{
    m_frame.Core().LogEvent(type, source.c_str(), text.c_str());
}

void CFrameArticle::ShowMessage(const std::string& text)
{
    qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
}

void CFrameArticle::SetGettingArticle(bool on)
{
    m_frame.SetGettingArticle(on);
}
