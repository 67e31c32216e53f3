#include "ui/dialogs/ProxyAuthDialog.h"

#include "search/net/ProxyAddress.h"
#include "search/settings/GeneralSettings.h"
#include "ui/forms/FormSheet.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

CProxyAuthDialog::CProxyAuthDialog(GeneralSettings& values)
    : CFormPage(QStringLiteral("HTTP Proxy Authentication"), kProxySetupHelpTopic), m_values(values)
{
}

bool CProxyAuthDialog::Run(QWidget* parent, GeneralSettings& values)
{
    return RunFormDialog(new CProxyAuthDialog(values), parent);
}

void CProxyAuthDialog::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    m_enable = new QCheckBox(QStringLiteral("Enable HTTP Proxy Authentication"), this);
    layout->addWidget(m_enable);
    auto* fields = new QFormLayout;
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("ProxyUser"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("ProxyPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    fields->addRow(QStringLiteral("User Name:"), m_user);
    fields->addRow(QStringLiteral("Password:"), m_password);
    layout->addLayout(fields);
    auto* group = new QGroupBox(QStringLiteral("HTTP Proxy Authentication Type"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_http11 = new QRadioButton(QStringLiteral("HTTP 1.1 Proxy Authentication"), group);
    m_http10 = new QRadioButton(QStringLiteral("HTTP 1.0 Proxy Authentication"), group);
    groupLayout->addWidget(m_http11);
    groupLayout->addWidget(m_http10);
    layout->addWidget(group);
    layout->addStretch(1);

    // The flag is always stored; the type only while authentication is on (it stays otherwise).
    Binder().Use(GeneralSettingsValues(), m_values);
    Binder().Bind(m_enable, "ProxyAuthEnable");
    Binder().BindRadios("ProxyAuthType", {{m_http11, 407}, {m_http10, 401}}, m_http11).OnlyWhen(m_enable);
    connect(m_enable, &QAbstractButton::toggled, this, [this] { UpdateEnabling(); });
}

void CProxyAuthDialog::OnInitDialog()
{
    if (!m_values.ProxyAuth.empty()) {
        std::string user, password;
        SplitProxyCredentials(m_values.ProxyAuth, user, password);
        m_user->setText(QString::fromStdString(user));
        m_password->setText(QString::fromStdString(password));
    }
    UpdateEnabling();
}

void CProxyAuthDialog::UpdateEnabling()
{
    const bool on = m_enable->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{m_user, m_password, m_http11, m_http10})
        w->setEnabled(on);
}

bool CProxyAuthDialog::OnKillActive()
{
    if (m_enable->isChecked()) {
        const std::string user = m_user->text().toStdString();
        const std::string password = m_password->text().toStdString();
        if (user.empty() || password.empty())
            return Refuse(m_user, "You must enter both a user name and password");
        // The user name ends at the first ':' of the stored text, so it can never hold one; a
        // password may, but only one read back from the settings: a typed one is refused.
        if (user.find(':') != std::string::npos ||
            (m_password->isModified() && password.find(':') != std::string::npos))
            return Refuse(m_user, "User name and password cannot contain a \":\"");
        m_values.ProxyAuth = JoinProxyCredentials(user, password);
    }
    // A changed proxy login applies from the next request on: no restart is asked for.
    return CFormPage::OnKillActive();
}
