/*
 * Turns the History page into the wizard's. It is built without Help, hides Clear History Now and
 * puts advice under the fields through the base page's AddExplanation hook.
 */
#include "ui/sheets/AVNewsSearchWizardHistoryPage.h"

#include "ui/sheets/WizardText.h"

#include <QPushButton>

CAVNewsSearchWizardHistoryPage::CAVNewsSearchWizardHistoryPage(AVSheetContext& context)
    : CAVNewsSearchHistoryPage(context, false)
{
}

void CAVNewsSearchWizardHistoryPage::AddExplanation(QBoxLayout* layout)
{
    ClearButton()->hide();
    AddWizardText(
        layout, this,
        {tr("Each run looks at the news of the last days given above. A new search does well with 7 "
            "days: later runs only ask for what is new since the run before."),
         tr("The history remembers the hits already reported, so that they are not reported again. "
            "Keep more hits for a search that finds many."),
         tr(kClickNextText)});
}
