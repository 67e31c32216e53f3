/*
 * Builds the browser setup page: two radio buttons bound to UseAssociations (associations 1,
 * browser 0), a Browser filename field and a Browse button, all bound to the given general
 * settings. The field is enabled only while the browser radio is checked; this is set when the
 * page opens and again on each toggle. An empty filename is refused only when the browser radio is
 * checked.
 */
#include "ui/dialogs/BrowserSetupDialog.h"

#include "search/settings/GeneralSettings.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/MainFrame.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

CBrowserSetupDialog::CBrowserSetupDialog(GeneralSettings& settings)
    : CFormPage(QStringLiteral("Browser Setup")), m_settings(settings)
{
}

bool CBrowserSetupDialog::Run(CMainFrame& frame, GeneralSettings& settings)
{
    return RunFormDialog(new CBrowserSetupDialog(settings), &frame);
}

void CBrowserSetupDialog::CreateControls()
{
    auto* grid = new QGridLayout(this);
    auto* associations = new QRadioButton(QStringLiteral("Use default URL associations"), this);
    m_useBrowser = new QRadioButton(QStringLiteral("Use browser to launch URLs"), this);
    grid->addWidget(associations, 0, 0, 1, 2);
    grid->addWidget(m_useBrowser, 1, 0, 1, 2);
    m_browser = new QLineEdit(this);
    grid->addWidget(FieldLabel(QStringLiteral("Web Browser Filename:"), m_browser), 2, 0, 1, 2);
    m_browser->setMinimumWidth(320);
    m_browse = new QPushButton(QStringLiteral("Browse..."), this);
    m_browse->setObjectName(QStringLiteral("Browse"));
    grid->addWidget(m_browser, 3, 0);
    grid->addWidget(m_browse, 3, 1);
    grid->setRowStretch(4, 1);

    Binder().Use(GeneralSettingsValues(), m_settings);
    Binder().BindRadios("UseAssociations", {{associations, 1}, {m_useBrowser, 0}});
    // The lambda copies this plain pointer, so the check reads the radio's state at the time it
    // runs.
    QAbstractButton* useBrowser = m_useBrowser;
    // An empty string means the text is accepted; any other string is the message that refuses it.
    Binder().Bind(m_browser, "Browser").CheckText([useBrowser](const std::string& text) {
        return useBrowser->isChecked() && text.empty()
                   ? std::string("You must specify a web browser program to access URLs")
                   : std::string();
    });
    connect(m_useBrowser, &QAbstractButton::toggled, this, [this] { UpdateEnabling(); });
    connect(m_browse, &QAbstractButton::clicked, this, [this] { Browse(); });
}

void CBrowserSetupDialog::OnInitDialog()
{
    // Sets the field's enabled state to match whichever radio is checked when the page opens.
    UpdateEnabling();
}

void CBrowserSetupDialog::UpdateEnabling()
{
    m_browser->setEnabled(m_useBrowser->isChecked());
}

void CBrowserSetupDialog::Browse()
{
    // Programs carry no extension here: no filter; the dialog starts at what the field holds.
    const QString chosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("Select Browser Filename"), m_browser->text());
    // A cancelled file dialog returns an empty string, which leaves the field as it was.
    if (!chosen.isEmpty())
        m_browser->setText(chosen);
}
