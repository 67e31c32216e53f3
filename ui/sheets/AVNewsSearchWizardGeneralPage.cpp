#include "ui/sheets/AVNewsSearchWizardGeneralPage.h"

#include "search/sets/SearchPageRules.h"
#include "search/web/AVNewsSearchDef.h"
#include "search/web/AVNewsSearchSet.h"
#include "ui/sheets/WizardText.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

CAVNewsSearchWizardGeneralPage::CAVNewsSearchWizardGeneralPage(AVSheetContext& context)
    : CFormPage(QStringLiteral("General")), m_context(context)
{
}

void CAVNewsSearchWizardGeneralPage::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("SearchName"));
    auto* nameLabel = new QLabel(tr("Search Name:"), this);
    nameLabel->setBuddy(m_name);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_name, 0, 1);
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("SearchDescription"));
    m_description->setTabChangesFocus(true);
    m_description->setMaximumHeight(m_description->fontMetrics().lineSpacing() * 4 + 12);
    auto* descriptionLabel = new QLabel(tr("Description:"), this);
    descriptionLabel->setBuddy(m_description);
    grid->addWidget(descriptionLabel, 1, 0, Qt::AlignTop);
    grid->addWidget(m_description, 1, 1);
    layout->addLayout(grid);
    AddWizardText(
        layout, this,
        {tr("On the next page you type the words and phrases the articles you want are likely to contain. "
            "Put the most important one first, and enclose a phrase in double quotes."),
         tr("Ignore Case finds a word whatever its capitals. Use Wildcards also finds the words that begin "
            "with one of yours, such as windows and winding for wind."),
         tr("The search focus decides how the words are combined: Wide finds articles with any of them, "
            "Narrow only articles where they stand close together."),
         tr("Start with a \"Narrow\" focus: it finds fewer, better hits. Widen it later if too few come back."),
         tr(kClickNextText)});
    layout->addStretch(1);
}

void CAVNewsSearchWizardGeneralPage::OnSetActive()
{
    SetWizardButtons(kWizardBack | kWizardNext);
}

bool CAVNewsSearchWizardGeneralPage::OnKillActive()
{
    const std::string name = NameFromField(m_name->text().toStdString());
    CAVNewsSearchSet& set = m_context.set;
    const std::string refusal =
        SearchNameRefusal(name, true, [&set](const std::string& n) { return set.SearchExists(n.c_str()); });
    if (!refusal.empty())
        return Refuse(m_name, refusal);
    CAVNewsSearchDef& def = m_context.def;
    def.name = name;
    m_name->setText(QString::fromStdString(name));
    def.description = m_description->toPlainText().toStdString();
    def.queryType = 0; // the wizard always makes a simple search
    std::string error;
    if (!PrepareHistoryFiles(HistoryKind::AltaVista, def.historyBase, def.hitCount, &error))
        return Refuse(m_name, "Unable to create the history files of this search: " + error);
    return CFormPage::OnKillActive();
}
