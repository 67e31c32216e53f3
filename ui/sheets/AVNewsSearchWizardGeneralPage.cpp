/*
 * Collects the new search's name and description in the wizard, with advice about the keywords
 * page that follows. The fields come from AddSearchNameFields. Leaving the page first hands the
 * name to TakeSearchName against the set. Only then are the description stored and the query
 * forced to simple.
 */
#include "ui/sheets/AVNewsSearchWizardGeneralPage.h"

#include "search/web/AVNewsSearchDef.h"
#include "search/web/AVNewsSearchSet.h"
#include "ui/sheets/SearchNameFields.h"
#include "ui/sheets/WizardText.h"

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
    const SearchNameFields fields = AddSearchNameFields(this, layout);
    m_name = fields.name;
    m_description = fields.description;
    // About four lines of text plus 12 pixels of margin; a 15-pixel line spacing, for example,
    // gives 4 × 15 + 12 = 72 pixels.
    m_description->setMaximumHeight(m_description->fontMetrics().lineSpacing() * 4 + 12);
    AddWizardText(
        layout, this,
        {tr("On the next page you type the words and phrases the articles you want are likely to contain. "
            "Put the most important one first, and enclose a phrase in double quotes."),
         tr("Ignore Case finds a word whatever its capitals. Use Wildcards also finds the words that begin "
            "with one of yours, such as windows and winding for wind."),
         tr("The search focus decides how the words are combined: Wide finds articles with any of them, "
            "Narrow only articles where they stand close together."),
         tr("Start with a \"Narrow\" focus: it finds fewer, better hits. Widen it later if too few come "
            "back."),
         tr(kClickNextText)});
    layout->addStretch(1);
}

void CAVNewsSearchWizardGeneralPage::OnSetActive()
{
    SetWizardButtons(kWizardBack | kWizardNext);
}

bool CAVNewsSearchWizardGeneralPage::OnKillActive()
{
    // Not in the set before Finish: the exact-name test runs on every pass.
    CAVNewsSearchDef& def = m_context.def;
    // A refused name keeps the user on this page, and neither the description nor the query type
    // is stored then.
    if (!TakeSearchName(*this, m_name, m_context.set, def, HistoryKind::AltaVista, true))
        return false;
    def.description = m_description->toPlainText().toStdString();
    def.queryType = 0; // the wizard always makes a simple search
    // The base check runs last, after the definition has been updated.
    return CFormPage::OnKillActive();
}
