/*
 * Ends the wizard with a congratulation and a Start checkbox, checked at first. The constructor
 * keeps a reference to the request's startNow, and only Finish copies the checkbox into it. Going
 * Back or cancelling leaves startNow as it was.
 */
#include "ui/sheets/AVNewsSearchWizardDonePage.h"

#include "ui/sheets/WizardText.h"

#include <QBoxLayout>
#include <QCheckBox>

CAVNewsSearchWizardDonePage::CAVNewsSearchWizardDonePage(bool& startNow)
    : CFormPage(QStringLiteral("Done!")), m_startNow(startNow)
{
}

void CAVNewsSearchWizardDonePage::CreateControls()
{
    QBoxLayout* column = AddPictureAndText(
        this, {tr("Congratulations!\n\nYou have successfully built a Quillsweep Internet News search.")});
    m_start = new QCheckBox(tr("Start search automatically when Wizard finishes"), this);
    m_start->setObjectName(QStringLiteral("StartWhenFinished"));
    column->insertWidget(column->count() - 1, m_start); // above the stretch
}

void CAVNewsSearchWizardDonePage::OnInitDialog()
{
    m_start->setChecked(true);
}

void CAVNewsSearchWizardDonePage::OnSetActive()
{
    SetWizardButtons(kWizardBack | kWizardFinish);
}

// Returning true lets the wizard finish; nothing here can refuse.
bool CAVNewsSearchWizardDonePage::OnWizardFinish()
{
    m_startNow = m_start->isChecked();
    return true;
}
