#pragma once
// "Mail and News Setup": the user's identity, the SMTP and news servers, the mail client of the
// new-hit reports, the mail and news clients of replies, and the reply options, edited on a copy
// of the general settings. OK checks, in this order: the wrap width (from 20 to 998, whether or
// not wrapping is on), the mail address, and the SMTP server whenever a chosen road sends
// through the built-in client. A stored choice of the desktop's composer is shown, with a warning,
// also when no composer is installed (its radios are then grey).

#include "ui/forms/FormPage.h"

#include <cstdint>

struct GeneralSettings;
class CMainFrame;
class QAbstractButton;
class QLabel;
class QLineEdit;

class CMailNewsSetupDialog : public CFormPage
{
    Q_OBJECT
public:
    explicit CMailNewsSetupDialog(GeneralSettings& settings);

    // Runs the dialog on `settings` (a copy) over `frame`; true on OK, with the copy changed.
    static bool Run(CMainFrame& frame, GeneralSettings& settings);

    static constexpr const char* kHelpTopic = "Setting Options \u00bb Mail and News Setup";

private:
    void CreateControls() override;
    void OnInitDialog() override;
    bool OnKillActive() override;
    void UpdateControls();
    // The value the radios of a question choose now.
    int64_t Chosen(const char* valueName);

    GeneralSettings& m_settings;
    QAbstractButton* m_notifyComposer = nullptr;
    QAbstractButton* m_replyComposer = nullptr;
    QAbstractButton* m_newsBrowser = nullptr;
    QAbstractButton* m_noArchive = nullptr;
    QAbstractButton* m_wrap = nullptr;
    QAbstractButton* m_copy = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_bcc = nullptr;
    QLabel* m_composerWarning = nullptr;
};
