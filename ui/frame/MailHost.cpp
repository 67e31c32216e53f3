#include "ui/frame/MailHost.h"

#include "platform/Prompts.h"
#include "search/settings/GeneralSettings.h"

CMailSettings CFrameMailHost::MailSettings()
{
    return MailSettingsOf(m_settings());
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
