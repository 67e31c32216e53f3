/*
 * Adapts the AutoSearch page to the wizard. It is built without Help, sets Back and Next when
 * shown, and adds a paragraph of advice through each of the base page's two introduction hooks.
 */
#include "ui/sheets/AVNewsSearchWizardAutoPage.h"

#include "ui/sheets/WizardText.h"

CAVNewsSearchWizardAutoPage::CAVNewsSearchWizardAutoPage(CSearchDefinition& def)
    : CAVNewsSearchAutoPage(def, false)
{
}

void CAVNewsSearchWizardAutoPage::OnSetActive()
{
    SetWizardButtons(kWizardBack | kWizardNext);
}

void CAVNewsSearchWizardAutoPage::AddIntroduction(QBoxLayout* layout)
{
    AddWizardText(
        layout, this,
        {tr("AutoSearch runs the search again and again on its own, every so many minutes, hours or "
            "days, for as long as the program runs.")});
}

void CAVNewsSearchWizardAutoPage::AddMailIntroduction(QBoxLayout* layout)
{
    AddWizardText(
        layout, this,
        {tr("Each run that finds new hits can tell you by mail; the mail can list the new hits too.")});
}
