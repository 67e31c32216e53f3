#include "ui/sheets/AVNewsSearchGeneralPage.h"

#include "platform/Prompts.h"
#include "search/web/AVNewsSearchDef.h"
#include "search/web/AVNewsSearchSet.h"
#include "search/web/SimpleQuery.h"
#include "ui/forms/FormSheet.h"
#include "ui/sheets/SearchNameFields.h"

#include <QGroupBox>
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
    const SearchNameFields fields = AddSearchNameFields(this, layout);
    m_name = fields.name;
    m_description = fields.description;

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
    // The name first; then the description and the query kind, which refuse nothing.
    return TakeSearchName(*this, m_name, m_context.set, m_context.def, HistoryKind::AltaVista, m_newSearch) &&
           CFormPage::OnKillActive();
}

void CAVNewsSearchGeneralPage::OnOK()
{
    // Only a word of warning: the sheet is accepted all the same.
    const CAVNewsSearchDef& def = m_context.def;
    if (def.queryType == 0 && KeywordsAreEmpty(def.keywords))
        qs::ShowPrompt("WARNING: You must provide words or phrases to search for in the Simple Query dialog",
                       qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
    else if (def.queryType == 1 && def.query.empty() && def.ranking.empty())
        qs::ShowPrompt(
            "WARNING: You must provide words or phrases to search for in the Advanced Query dialog",
            qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
}
