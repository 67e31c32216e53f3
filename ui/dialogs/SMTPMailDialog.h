#pragma once
// "SMTP Mail Reply": edits a mail reply that the reply command composed and sends it through the
// built-in SMTP client. The To, CC and Subject fields and the body go into the caller's message on
// Send; a To of fewer than 3 characters is refused, an empty Subject is asked about. The body is
// wrapped at the reply width when the WrapReply setting is on.

#include "search/core/DialogRunner.h"
#include "ui/dialogs/ReplyEditorPage.h"

struct MailReplyRequest;
class COutgoingMessage;

class CSMTPMailDialog : public CReplyEditorPage
{
    Q_OBJECT
public:
    // `frame` may be null (no font from the article pane then).
    CSMTPMailDialog(const MailReplyRequest& request, CMainFrame* frame);

    // Shows the dialog modally for the request; Ok once the mail was sent.
    static DialogResult Run(const MailReplyRequest& request, CMainFrame* frame, QWidget* parent);

    static constexpr const char* kHelpTopic = "Using the Quillsweep SMTP Mail Client";

private:
    void FillFields() override;
    bool OnSend() override;

    COutgoingMessage* m_message;
    std::string m_smtpServer, m_mailAddress;
};
