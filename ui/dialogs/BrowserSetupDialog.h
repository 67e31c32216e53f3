#pragma once
// Options > Browser Setup: whether URLs open through the desktop's associations or a browser
// program of the user's choice, and which program. Edits a copy of the general settings.

#include "ui/forms/FormPage.h"

struct GeneralSettings;
class CMainFrame;
class QAbstractButton;
class QLineEdit;

class CBrowserSetupDialog : public CFormPage
{
    Q_OBJECT
public:
    explicit CBrowserSetupDialog(GeneralSettings& settings);

    // Runs the dialog on `settings` over `frame`; true on OK.
    static bool Run(CMainFrame& frame, GeneralSettings& settings);

protected:
    void CreateControls() override;
    void OnInitDialog() override;

private:
    void Browse();
    void UpdateEnabling();

    GeneralSettings& m_settings;
    QAbstractButton* m_useBrowser = nullptr;
    QLineEdit* m_browser = nullptr;
    QAbstractButton* m_browse = nullptr;
};
