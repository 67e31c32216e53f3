#pragma once
// The wizard's last page: the picture, the congratulations, and whether the search starts as soon
// as the wizard finishes (checked at first).

#include "ui/forms/FormPage.h"

class QCheckBox;

class CAVNewsSearchWizardDonePage : public CFormPage
{
    Q_OBJECT
public:
    // `startNow` is written when the wizard finishes.
    explicit CAVNewsSearchWizardDonePage(bool& startNow);

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnWizardFinish() override;

private:
    bool& m_startNow;
    QCheckBox* m_start = nullptr;
};
