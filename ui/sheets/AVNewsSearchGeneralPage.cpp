#include "ui/sheets/AVNewsSearchGeneralPage.h"

#include "platform/Prompts.h"
#include "search/sets/SearchPageRules.h"
#include "search/web/AVNewsSearchDef.h"
#include "search/web/AVNewsSearchSet.h"
#include "search/web/SimpleQuery.h"
#include "ui/forms/FormSheet.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

CAVNewsSearchGeneralPage::CAVNewsSearchGeneralPage(AVSheetContext& context, CFormPage* simplePage,
                                                   CFormPage* advancedPage)
    : CFormPage(QStringLiteral("General"), "Setting Search Properties - General"), m_context(context),
      m_simplePage(simplePage), m_advancedPage(advancedPage)
{
}

void CAVNewsSearchGeneralPage::CreateControls()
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
    m_description->setTabChangesFocus(true); // Enter makes new lines, Tab moves on
    auto* descriptionLabel = new QLabel(tr("Description:"), this);
    descriptionLabel->setBuddy(m_description);
    grid->addWidget(descriptionLabel, 1, 0, Qt::AlignTop);
    grid->addWidget(m_description, 1, 1);
    layout->addLayout(grid);

    auto* kind = new QGroupBox(tr("Query Construction Interface"), this);
    auto* kindColumn = new QVBoxLayout(kind);
    auto* simple = new QRadioButton(tr("Simple Query"), kind);
    auto* advanced = new QRadioButton(tr("Advanced Query"), kind);
    kindColumn->addWidget(simple);
    kindColumn->addWidget(advanced);
    layout->addWidget(kind);
    layout->addStretch(1);

    Binder().Use(AVSearchValues(), m_context.def);
    Binder().Bind(m_description, "SearchDescription");
    // A stored type other than 0 or 1 checks neither; leaving with neither stores 0.
    Binder().BindRadios("SearchQueryType", {{simple, 0}, {advanced, 1}});
    connect(simple, &QRadioButton::clicked, this, [=, this] { OnQueryKindClicked(simple, 0, m_simplePage); });
    connect(advanced, &QRadioButton::clicked, this,
            [=, this] { OnQueryKindClicked(advanced, 1, m_advancedPage); });
}

void CAVNewsSearchGeneralPage::OnInitDialog()
{
    // Fixed here: a new search keeps an editable name even after it was taken once.
    m_name->setText(QString::fromStdString(m_context.def.name));
    m_newSearch = m_context.def.name.empty();
    m_name->setReadOnly(!m_newSearch);
}

void CAVNewsSearchGeneralPage::OnSetActive()
{
    if (!m_newSearch)
        PostInitFocus(m_description);
}

void CAVNewsSearchGeneralPage::OnQueryKindClicked(QRadioButton* radio, uint32_t type, CFormPage* page)
{
    // The other page comes up only when the kind changes; leaving this page stores it first (or
    // refuses, and the sheet stays here).
    if (page && radio->isChecked() && m_context.def.queryType != type && Sheet())
        Sheet()->SetActivePage(page);
}

bool CAVNewsSearchGeneralPage::OnKillActive()
{
    const std::string name = NameFromField(m_name->text().toStdString());
    CAVNewsSearchSet& set = m_context.set;
    const std::string refusal =
        SearchNameRefusal(name, m_newSearch, [&set](const std::string& n) { return set.SearchExists(n.c_str()); });
    if (!refusal.empty())
        return Refuse(m_name, refusal);
    if (!CFormPage::OnKillActive()) // description and query kind
        return false;
    m_context.def.name = name;
    m_name->setText(QString::fromStdString(name));
    std::string error;
    if (!PrepareHistoryFiles(HistoryKind::AltaVista, m_context.def.historyBase, m_context.def.hitCount, &error))
        return Refuse(m_name, "Unable to create the history files of this search: " + error);
    return true;
}

void CAVNewsSearchGeneralPage::OnOK()
{
    // Only a word of warning: the sheet is accepted all the same.
    const CAVNewsSearchDef& def = m_context.def;
    if (def.queryType == 0 && KeywordsAreEmpty(def.keywords))
        qs::ShowPrompt("WARNING: You must provide words or phrases to search for in the Simple Query dialog",
                       qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
    else if (def.queryType == 1 && def.query.empty() && def.ranking.empty())
        qs::ShowPrompt("WARNING: You must provide words or phrases to search for in the Advanced Query dialog",
                       qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
}
