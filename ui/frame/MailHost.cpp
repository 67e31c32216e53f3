/*
 * Gives mail code the settings and warning prompts of the main window.
 */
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
