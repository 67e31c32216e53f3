/*
 * Edits the proxy choice, host and port of a GeneralSettings record through bound controls, and
 * keeps the authentication values apart in m_auth. OnInitDialog copies the three ProxyAuth values
 * into m_auth. The authentication button edits a copy of m_auth in CProxyAuthDialog and keeps the
 * copy only when that dialog returns OK. OnKillActive normalises host and port before the base
 * class handles the bound fields. OnOK copies m_auth into the settings only while "Use Proxy" is
 * checked.
 */
#include "ui/dialogs/ProxySetupDialog.h"

#include "search/net/ProxyAddress.h"
#include "ui/dialogs/ProxyAuthDialog.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/MainFrame.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CProxySetupDialog::CProxySetupDialog(GeneralSettings& settings)
    : CFormPage(QStringLiteral("HTTP Proxy Setup"), kProxySetupHelpTopic), m_settings(settings)
{
}

bool CProxySetupDialog::Run(CMainFrame& frame, GeneralSettings& settings)
{
    // The frame serves as the dialog's parent.
    return RunFormDialog(new CProxySetupDialog(settings), &frame);
}

void CProxySetupDialog::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("HTTP Proxy"), this);
    auto* grid = new QGridLayout(group);
    auto* direct = new QRadioButton(QStringLiteral("No Proxy (Direct Internet Access)"), group);
    m_useProxy = new QRadioButton(QStringLiteral("Use Proxy"), group);
    grid->addWidget(direct, 0, 0, 1, 4);
    grid->addWidget(m_useProxy, 1, 0, 1, 4);
    m_host = new QLineEdit(group);
    m_host->setMinimumWidth(240);
    m_port = new QLineEdit(group);
    m_port->setMaximumWidth(80);
    grid->addWidget(FieldLabel(QStringLiteral("Host:"), m_host), 2, 0);
    grid->addWidget(m_host, 2, 1);
    grid->addWidget(FieldLabel(QStringLiteral("Port:"), m_port), 2, 2);
    grid->addWidget(m_port, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Example:  Host: proxy.example.net   Port: 8080"), group), 3, 1,
                    1, 3);
    layout->addWidget(group);
    m_authButton = new QPushButton(QStringLiteral("Proxy Authentication..."), this);
    m_authButton->setObjectName(QStringLiteral("ProxyAuthentication"));
    layout->addWidget(m_authButton, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // Host and port are stored only with "Use Proxy"; "No Proxy" keeps them as they were.
    Binder().Use(GeneralSettingsValues(), m_settings);
    // The two radios map to UseProxy values 0 and 1.
    Binder().BindRadios("UseProxy", {{direct, 0}, {m_useProxy, 1}});
    Binder().Bind(m_host, "Proxy").OnlyWhen(m_useProxy);
    Binder().Bind(m_port, "ProxyPort").OnlyWhen(m_useProxy).Label("The proxy port");
    connect(m_useProxy, &QAbstractButton::toggled, this, [this] { UpdateEnabling(); });
    connect(m_authButton, &QAbstractButton::clicked, this, [this] { EditAuthentication(); });
}

void CProxySetupDialog::OnInitDialog()
{
    // Only these three fields of m_auth are used; they start from the settings each time the
    // dialog opens.
    m_auth.ProxyAuth = m_settings.ProxyAuth;
    m_auth.ProxyAuthType = m_settings.ProxyAuthType;
    m_auth.ProxyAuthEnable = m_settings.ProxyAuthEnable;
    // Host, port and the authentication button follow the radio choice from the start.
    UpdateEnabling();
}

void CProxySetupDialog::UpdateEnabling()
{
    const bool on = m_useProxy->isChecked();
    m_host->setEnabled(on);
    m_port->setEnabled(on);
    m_authButton->setEnabled(on);
}

void CProxySetupDialog::EditAuthentication()
{
    // The sub-dialog works on a copy, so cancelling it leaves m_auth unchanged.
    GeneralSettings edited = m_auth;
    if (CProxyAuthDialog::Run(this, edited))
        m_auth = edited;
}

bool CProxySetupDialog::OnKillActive()
{
    if (m_useProxy->isChecked()) {
        // The address as typed may carry a scheme, a path or its own port: what is stored is the
        // host alone, and a port typed after it takes the port field's place.
        const ProxyAddressCheck check =
            CheckProxyAddress(m_host->text().toStdString(), m_port->text().toStdString());
        if (!check.ok)
            return Refuse(check.field == ProxyAddressCheck::Field::Port ? m_port : m_host, check.message);
        // Writing the cleaned host and port back into the fields means the bound fields hold these
        // results when the base class's OnKillActive runs.
        m_host->setText(QString::fromStdString(check.host));
        m_port->setText(QString::number(check.port));
    }
    return CFormPage::OnKillActive();
}

void CProxySetupDialog::OnOK()
{
    if (!m_useProxy->isChecked())
        return; // the sub-dialog's edits are dropped with the proxy
    // Reached only with "Use Proxy", so the flag, the type and the joined credentials reach the
    // settings together.
    m_settings.ProxyAuth = m_auth.ProxyAuth;
    m_settings.ProxyAuthType = m_auth.ProxyAuthType;
    m_settings.ProxyAuthEnable = m_auth.ProxyAuthEnable;
}
