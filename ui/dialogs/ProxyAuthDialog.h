#pragma once
// The HTTP Proxy Authentication dialog of Proxy Setup: whether the stored credentials are sent,
// the user name and password they hold, and which header carries them. It edits the three
// `ProxyAuth...` values of the record it is given (its owner's copies, not the settings).

#include "ui/forms/FormPage.h"

struct GeneralSettings;
class QAbstractButton;
class QCheckBox;
class QLineEdit;

// The help topic of both proxy dialogs.
inline constexpr const char* kProxySetupHelpTopic = "Setting Options \u00bb Proxy Setup";

class CProxyAuthDialog : public CFormPage
{
    Q_OBJECT
public:
    // `values`: the record whose ProxyAuth, ProxyAuthType and ProxyAuthEnable are edited.
    explicit CProxyAuthDialog(GeneralSettings& values);

    // Runs the dialog over `parent`; true on OK.
    static bool Run(QWidget* parent, GeneralSettings& values);

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    void UpdateEnabling();

    GeneralSettings& m_values;
    QCheckBox* m_enable = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QAbstractButton* m_http11 = nullptr;
    QAbstractButton* m_http10 = nullptr;
};
