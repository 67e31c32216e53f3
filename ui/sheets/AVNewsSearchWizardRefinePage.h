#pragma once
// The wizard's Refine Search page: the picture and what the filters page that follows can do.

#include "ui/forms/FormPage.h"

class CAVNewsSearchWizardRefinePage : public CFormPage
{
    Q_OBJECT
public:
    CAVNewsSearchWizardRefinePage();

protected:
    void CreateControls() override;
    void OnSetActive() override;
};
