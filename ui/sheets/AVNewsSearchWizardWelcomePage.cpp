/*
 * Opens the wizard with the picture and the six steps it takes, in the order of the pages that
 * follow. It has no fields and nothing to check when left.
 */
#include "ui/sheets/AVNewsSearchWizardWelcomePage.h"

#include "ui/sheets/WizardText.h"

CAVNewsSearchWizardWelcomePage::CAVNewsSearchWizardWelcomePage() : CFormPage(QStringLiteral("Welcome")) {}

void CAVNewsSearchWizardWelcomePage::CreateControls()
{
    AddPictureAndText(this, {tr("Welcome to the Quillsweep Search Creation Wizard\n\n"
                                "This Wizard helps you accomplish the following tasks in several steps:"),
                             tr("1.  Assign a Search Name and Description\n\n"
                                "2.  Specify Search Keywords\n\n"
                                "3.  Refine your search with custom filters\n\n"
                                "4.  Set limits for age and number of search hits\n\n"
                                "5.  Schedule your search and set notification options\n\n"
                                "6.  Start your search"),
                             tr(kClickNextText)});
}

void CAVNewsSearchWizardWelcomePage::OnSetActive()
{
    // Next only: there is no page before this one to go back to.
    SetWizardButtons(kWizardNext);
}
