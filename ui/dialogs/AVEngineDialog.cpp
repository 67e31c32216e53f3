/*
 * Builds a form page for the web search query URL: a line edit bound to AltaVistaQueryURL in the
 * given settings, a grid of selectable example URLs, and a Default button. Run wraps a new page in
 * RunFormDialog. When the page is left, the text is normalised first. An empty result is refused
 * before the base validation runs; if that validation passes, the normalised URL is written back
 * to the settings.
 */
#include "ui/dialogs/AVEngineDialog.h"

#include "search/settings/GeneralSettings.h"
#include "search/web/QueryUrl.h"
#include "ui/forms/FormSheet.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CAVEngineDialog::CAVEngineDialog(GeneralSettings& settings)
    : CFormPage(QStringLiteral("AltaVista Search Engine Properties")), m_settings(settings)
{
}

bool CAVEngineDialog::Run(GeneralSettings& settings, QWidget* parent)
{
    return RunFormDialog(new CAVEngineDialog(settings), parent);
}

void CAVEngineDialog::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr("AltaVista Query URL"), this);
    auto* column = new QVBoxLayout(box);
    m_url = new QLineEdit(box);
    auto* prompt = new QLabel(tr("\"Query URL\" for the AltaVista search engine:"), box);
    prompt->setBuddy(m_url);
    column->addWidget(prompt);
    column->addWidget(m_url);
    column->addWidget(new QLabel(tr("Examples:"), box));
    auto* examples = new QGridLayout;
    int row = 0;
    for (const QueryUrlExample& e : kQueryUrlExamples) {
        // Each example takes two grid rows: its label, then its indented URL below it.
        examples->addWidget(new QLabel(tr(e.label), box), row++, 0);
        auto* url = new QLabel(QString::fromLatin1(e.url), box);
        url->setTextInteractionFlags(Qt::TextSelectableByMouse);
        url->setIndent(20);
        examples->addWidget(url, row++, 0);
    }
    column->addLayout(examples);
    auto* defaultButton = new QPushButton(tr("Default"), box);
    defaultButton->setObjectName(QStringLiteral("Default"));
    defaultButton->setAutoDefault(false); // Enter stays with OK
    column->addWidget(defaultButton, 0, Qt::AlignRight);
    layout->addWidget(box);

    Binder().Use(GeneralSettingsValues(), m_settings);
    Binder().Bind(m_url, "AltaVistaQueryURL");
    // Only the field changes: nothing is stored before OK.
    connect(defaultButton, &QPushButton::clicked, this,
            [this] { m_url->setText(QString::fromStdString(GeneralSettings().AltaVistaQueryURL)); });
}

bool CAVEngineDialog::OnKillActive()
{
    const std::string url = NormaliseQueryUrl(m_url->text().toStdString());
    if (url.empty())
        return Refuse(m_url, "You must enter an AltaVista server query URL");
    // The base checks run only after the URL has been found non-empty.
    if (!CFormPage::OnKillActive())
        return false;
    m_settings.AltaVistaQueryURL = url;
    return true;
}
