#pragma once
// The wizard's Search History page: the days and hits of the History page with a word of advice,
// and without Clear History Now (a new search has no history to clear). It keeps the wizard's
// buttons as the page before set them.

#include "ui/sheets/AVNewsSearchHistoryPage.h"

class CAVNewsSearchWizardHistoryPage : public CAVNewsSearchHistoryPage
{
    Q_OBJECT
public:
    explicit CAVNewsSearchWizardHistoryPage(AVSheetContext& context);

protected:
    void AddExplanation(QBoxLayout* layout) override;
};
