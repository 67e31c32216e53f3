// The main frame's replies and browsing: the Article menu's Reply By Mail, Reply By News, Browse
// Article Thread and Read NewsGroup. The records are composed below the window
// (search/mail/Replies) from the shown article's headers, the text of it a reply quotes (the
// article pane's text without a multipart's part lines, CArticleDisplay::QuoteText) and the
// settings; mail and news dispatch takes them from there.
#include "ui/frame/MainFrame.h"

#include "platform/Prompts.h"
#include "search/articles/ArticleDisplay.h"
#include "search/mail/MailDispatcher.h"
#include "search/mail/OutgoingArticle.h"
#include "search/mail/OutgoingMessage.h"
#include "search/mail/Replies.h"
#include "ui/frame/TrowlListView.h"

void CMainFrame::OnReplyByMail()
{
    CArticleDisplay* display = ArticleDisplay();
    if (!display)
        return;
    COutgoingMessage message;
    ComposeMailReply(display->Headers(), display->QuoteText(), Settings(), message);
    MailDispatcher().SendMail(&message);
}

void CMainFrame::OnReplyByNews()
{
    CArticleDisplay* display = ArticleDisplay();
    if (!display)
        return;
    COutgoingArticle reply;
    ComposeNewsReply(display->Headers(), display->QuoteText(), display->CurrentUrl(), Settings(), reply);
    MailDispatcher().PostNews(&reply);
}

void CMainFrame::OnBrowseArticle()
{
    std::string url;
    if (ListView() && ListView()->GetSelectedHitUrl(url))
        MailDispatcher().OpenUrl(url, "ArticleBrowse");
}

void CMainFrame::OnReadNewsgroup()
{
    std::string group;
    if (!ListView() || !ListView()->GetSelectedHitNewsgroup(group)) {
        qs::ShowPrompt("No newsgroup?", qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
        return;
    }
    std::string url;
    ListView()->GetSelectedHitUrl(url);
    MailDispatcher().OpenUrl(NewsgroupUrl(url, group), "ReadNewsgroup");
}
