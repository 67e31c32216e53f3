/*
 * Fills the shared reply page from the caller's outgoing message and, on Send, writes the fields
 * back into that message before a copy goes to SendMailReply on the worker. The dialog stays open
 * while the exchange runs; the callback then either ends it with the exchange's messages or shows
 * the failure and keeps the text for another try.
 */
#include "ui/dialogs/SMTPMailDialog.h"

#include "platform/Prompts.h"
#include "search/core/DialogRunner.h"
#include "search/core/Utf8Text.h"
#include "search/mail/OutgoingMessage.h"
#include "ui/forms/FormSheet.h"

#include <QLineEdit>

namespace {

CReplyEditorPage::Form MailForm()
{
    return {QStringLiteral("SMTP Mail Reply"), QStringLiteral("To:"), "to", QStringLiteral("Send"), "send",
            CSMTPMailDialog::kHelpTopic};
}

} // namespace

CSMTPMailDialog::CSMTPMailDialog(const MailReplyRequest& request, CMainFrame* frame)
    : CReplyEditorPage(MailForm(), request.wrap, request.wrapWidth, frame), m_message(request.message),
      m_smtpServer(request.smtpServer), m_mailAddress(request.mailAddress)
{
}

DialogResult CSMTPMailDialog::Run(const MailReplyRequest& request, CMainFrame* frame, QWidget* parent)
{
    // A request without a message shows nothing and counts as Cancel, so FillFields and OnSend can
    // use m_message without a null check.
    if (!request.message)
        return DialogResult::Cancel;
    return RunFormDialog(new CSMTPMailDialog(request, frame), parent) ? DialogResult::Ok
                                                                      : DialogResult::Cancel;
}

void CSMTPMailDialog::FillFields()
{
    SetFieldText(m_first, m_message->header.to);
    SetFieldText(m_subject, m_message->header.subject);
    SetBody(m_message->body);
}

bool CSMTPMailDialog::OnSend()
{
    CMessageHeader& h = m_message->header;
    h.to = FieldText(m_first);
    // The length is counted in characters, as the header states: "ab" is refused, "a@b" passes.
    if (Utf8Length(h.to) < 3)
        return Refuse(m_first, "Unable to send mail: TO: field is invalid");
    h.cc = FieldText(m_cc);
    h.subject = FieldText(m_subject);
    if (h.subject.empty() &&
        qs::ShowPrompt("Do you really want to send a message with no Subject?", qs::PromptButtons::YesNo,
                       qs::PromptIcon::Exclamation) != qs::PromptAnswer::Yes) {
        m_subject->setFocus(Qt::OtherFocusReason);
        return false;
    }
    m_message->body = BodyText();
    // The worker gets its own copy of the message and of the server and address strings, so it
    // does not read the record the dialog edits while the exchange runs.
    const COutgoingMessage message = *m_message;
    StartExchange([message, server = m_smtpServer, address = m_mailAddress](
                      CExchangeAbort& abort) { return SendMailReply(message, server, address, abort); },
                  [this](const ExchangeOutcome& outcome) {
                      if (outcome.done)
                          Finish(outcome.messages);
                      else
                          ShowFailure(outcome.failure);
                  });
    return false; // open until the exchange reports
}
