/*
 * Shows the picture and a list of what the following filters page can do. The page has no fields
 * of its own, and when shown it offers Back and Next.
 */
#include "ui/sheets/AVNewsSearchWizardRefinePage.h"

#include "ui/sheets/WizardText.h"

// Only a title is passed, so the page has no Help, like the wizard's other pages.
CAVNewsSearchWizardRefinePage::CAVNewsSearchWizardRefinePage() : CFormPage(QStringLiteral("Refine Search")) {}

void CAVNewsSearchWizardRefinePage::CreateControls()
{
    AddPictureAndText(
        this,
        {tr("The next dialog allows you to refine your search by:"),
         tr("Selecting newsgroups by name to include or exclude in your search"),
         tr("Adding Filter Keywords that will exclude articles that contain certain terms"),
         tr("Adding Subject Filter Keywords to exclude articles that contain certain words in the Subject: "
            "line"),
         tr("Excluding articles published by certain individuals whom you can specify by e-mail address"),
         tr(kClickNextText)});
}

void CAVNewsSearchWizardRefinePage::OnSetActive()
{
    SetWizardButtons(kWizardBack | kWizardNext);
}
