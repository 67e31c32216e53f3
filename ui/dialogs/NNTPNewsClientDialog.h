#pragma once
// "NNTP News Client": edits a news follow-up that the reply command composed and posts it
// through the posting client, with the login stored for its server, then sends the mail copy
// (to the CC field's addresses, or else to the Bcc address) through the built-in SMTP client or
// hands it to the desktop's composer. Once the article is posted the dialog closes, whatever
// happens to the copy. A login the user cancels leaves the dialog open without an error.

#include "search/core/DialogRunner.h"
#include "ui/dialogs/ReplyEditorPage.h"

class COutgoingArticle;

class CNNTPNewsClientDialog : public CReplyEditorPage
{
    Q_OBJECT
public:
    // `frame` (may be null) gives the stored logins of the news servers and the composer.
    CNNTPNewsClientDialog(const NewsPostRequest& request, CMainFrame* frame);

    // Shows the dialog modally for the request; Ok once the article was posted.
    static DialogResult Run(const NewsPostRequest& request, CMainFrame* frame, QWidget* parent);

    static constexpr const char* kHelpTopic = "Using the Quillsweep NNTP News Client";

private:
    void FillFields() override;
    bool OnSend() override;

    COutgoingArticle* m_article;
    FollowUpJob m_job; // the servers, the sender and the copy's road
};
