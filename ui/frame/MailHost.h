#pragma once
// The main frame's side of mail and news dispatch: the settings snapshot and message boxes (the
// reply and posting dialogs come through the dialog runner).

#include "search/mail/MailDispatcher.h"

#include <functional>

struct GeneralSettings;

class CFrameMailHost : public IMailDispatchHost
{
public:
    // `settings` returns a copy taken under the frame's lock (workers call it too).
    explicit CFrameMailHost(std::function<GeneralSettings()> settings) : m_settings(std::move(settings)) {}

    CMailSettings MailSettings() override;
    void ShowMessage(const std::string& text) override;

private:
    std::function<GeneralSettings()> m_settings;
};
