#include "ui/frame/MailHost.h"

#include "platform/Prompts.h"
#include "search/settings/GeneralSettings.h"

CMailSettings CFrameMailHost::FromGeneralSettings(const GeneralSettings& s)
{
    CMailSettings m;
    m.mailAddress = s.MailAddress;
    m.userName = s.UserName;
    m.replyToAddress = s.ReplyToAddress;
    m.organization = s.Organization;
    m.sigFile = s.SigFile;
    m.bccAddress = s.BccAddress;
    m.replyMailClient = s.ReplyMailClient;
    m.notifyMailClient = s.NotifyMailClient;
    m.replyNewsClient = s.ReplyNewsClient;
    m.xNoArchive = s.XNoArchive != 0;
    m.ccReply = s.CcReply != 0;
    m.wrapReply = s.WrapReply != 0;
    m.useAssociations = s.UseAssociations != 0;
    m.wrapReplyWidth = s.WrapReplyWidth;
    m.smtpServer = s.SmtpServer;
    m.browser = s.Browser;
    return m;
}

CMailSettings CFrameMailHost::MailSettings()
{
    return FromGeneralSettings(m_settings());
}

void CFrameMailHost::ShowMessage(const std::string& text)
{
    qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
}

// The reply and posting dialogs are not part of this build yet: say so, and send nothing.
void CFrameMailHost::RunSmtpMailDialog(CSmtpMailDialogRequest&)
{
    qs::ShowPrompt("\"Mail Reply\" is not available in this version.", qs::PromptButtons::Ok,
                   qs::PromptIcon::Information);
}

void CFrameMailHost::RunNewsPostDialog(CNewsPostDialogRequest&)
{
    qs::ShowPrompt("\"Post Follow-up\" is not available in this version.", qs::PromptButtons::Ok,
                   qs::PromptIcon::Information);
}
