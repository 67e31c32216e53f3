#pragma once
// The wizard's first page: the picture, what the wizard does in six steps, and Next.

#include "ui/forms/FormPage.h"

class CAVNewsSearchWizardWelcomePage : public CFormPage
{
    Q_OBJECT
public:
    CAVNewsSearchWizardWelcomePage();

protected:
    void CreateControls() override;
    void OnSetActive() override;
};
