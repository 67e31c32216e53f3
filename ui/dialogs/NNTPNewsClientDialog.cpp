/*
 * Builds the news form of the reply editor page and runs one posting from it. Run refuses a
 * request with no article, and the constructor copies the request's servers and addresses into a
 * job template. FillFields loads the article's newsgroups, subject and body into the page. OnSend
 * writes the edited fields back into the shared article and hands a copy of it to the page's
 * exchange worker. The outcome comes back to a callback that either reports the failure and keeps
 * the dialog open, or replaces the article with the posted one and closes.
 */
#include "ui/dialogs/NNTPNewsClientDialog.h"

#include "search/mail/MailDispatcher.h"
#include "search/mail/OutgoingArticle.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/FrameArticle.h"
#include "ui/frame/MainFrame.h"

#include <QLineEdit>

namespace {

CReplyEditorPage::Form NewsForm()
{
    // Supplies the first field's label and object name and the send button's text and object name,
    // which CReplyEditorPage::CreateControls puts on the page.
    return {QStringLiteral("NNTP News Client"),
            QStringLiteral("Newsgroups:"),
            "newsgroups",
            QStringLiteral("Post"),
            "post",
            CNNTPNewsClientDialog::kHelpTopic};
}

} // namespace

CNNTPNewsClientDialog::CNNTPNewsClientDialog(const NewsPostRequest& request, CMainFrame* frame)
    : CReplyEditorPage(NewsForm(), request.wrap, request.wrapWidth, frame), m_article(request.article)
{
    m_job.newsServer = request.newsServer;
    m_job.smtpServer = request.smtpServer;
    m_job.mailAddress = request.mailAddress;
    m_job.replyMailClient = request.replyMailClient;
}

DialogResult CNNTPNewsClientDialog::Run(const NewsPostRequest& request, CMainFrame* frame, QWidget* parent)
{
    // A request without an article opens nothing and counts as a cancel.
    if (!request.article)
        return DialogResult::Cancel;
    return RunFormDialog(new CNNTPNewsClientDialog(request, frame), parent) ? DialogResult::Ok
                                                                            : DialogResult::Cancel;
}

void CNNTPNewsClientDialog::FillFields()
{
    SetFieldText(m_first, m_article->header.newsgroups);
    SetFieldText(m_subject, m_article->header.subject);
    SetBody(m_article->body);
}

bool CNNTPNewsClientDialog::OnSend()
{
    CMessageHeader& h = m_article->header;
    h.newsgroups = FieldText(m_first);
    h.cc = FieldText(m_cc);
    h.subject = FieldText(m_subject);
    m_article->body = BodyText();

    // A fresh copy on each send, so the work function captures its own job and nothing of the
    // dialog.
    FollowUpJob job = m_job;
    job.article = *m_article;
    job.article.answeredArticle = nullptr; // the worker reads no frame state
    // The login stored for the server, if any; else the client asks when the server wants one.
    if (!Frame() || !LookupNewsServerLogin(Frame()->GetDocument(), job.newsServer, job.user, job.password)) {
        // With no frame, or no stored login for the server, user and password go out empty,
        // whatever the lookup left in them.
        job.user.clear();
        job.password.clear();
    }
    StartExchange([job](CExchangeAbort& abort) { return PostFollowUp(job, abort); },
                  [this](const ExchangeOutcome& outcome) {
                      // Not done and not cancelled means a failure to show; a cancelled login
                      // returns quietly with the dialog still open.
                      if (!outcome.done) {
                          if (!outcome.cancelled)
                              ShowFailure(outcome.failure);
                          return;
                      }
                      // The posted article arrives with the answered-article pointer cleared
                      // before sending, so the pointer is saved and put back after the copy.
                      const CArticleHeaders* answered = m_article->answeredArticle;
                      *m_article = outcome.posted;
                      m_article->answeredArticle = answered;
                      // The composer copy is sent only when the outcome carries one and the frame
                      // still exists; it is copied because SendMailMapi takes a non-const pointer.
                      if (outcome.composerCopy && Frame()) {
                          COutgoingMessage copy = *outcome.composerCopy;
                          Frame()->MailDispatcher().SendMailMapi(&copy);
                      }
                      Finish(outcome.messages);
                  });
    // False keeps the page open; Finish closes it with Ok once the exchange succeeds.
    return false; // open until the exchange reports
}
