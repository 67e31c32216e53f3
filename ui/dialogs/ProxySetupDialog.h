#pragma once
// Options > Proxy Setup: whether HTTP requests go through a proxy, its host and port, and (through
// the authentication sub-dialog) the credentials sent to it. Edits a copy of the general settings;
// with "No Proxy" only that choice is stored.

#include "search/settings/GeneralSettings.h"
#include "ui/forms/FormPage.h"

class CMainFrame;
class QAbstractButton;
class QLineEdit;

class CProxySetupDialog : public CFormPage
{
    Q_OBJECT
public:
    explicit CProxySetupDialog(GeneralSettings& settings);

    // Runs the dialog on `settings` over `frame`; true on OK.
    static bool Run(CMainFrame& frame, GeneralSettings& settings);

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    bool OnKillActive() override;
    void OnOK() override;

private:
    void UpdateEnabling();
    void EditAuthentication();

    GeneralSettings& m_settings;
    // The authentication values as the sub-dialog left them; they reach the settings only on OK
    // with "Use Proxy".
    GeneralSettings m_auth;
    QAbstractButton* m_useProxy = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QAbstractButton* m_authButton = nullptr;
};
