#pragma once
// The wizard's AutoSearch page: the AutoSearch page's schedule and mail report, with a word about
// each.

#include "ui/sheets/AVNewsSearchAutoPage.h"

class CAVNewsSearchWizardAutoPage : public CAVNewsSearchAutoPage
{
    Q_OBJECT
public:
    explicit CAVNewsSearchWizardAutoPage(CSearchDefinition& def);

protected:
    void OnSetActive() override;
    void AddIntroduction(QBoxLayout* layout) override;
    void AddMailIntroduction(QBoxLayout* layout) override;
};
