#pragma once
// The Search Filters page of a web search (also the wizard's fifth page): the newsgroup filter
// (only, or not, these newsgroups) and the three exclusions (any text, Subject, From), each with
// its check box, its pair of choices and its words. Leaving stores them without a check.

#include "ui/forms/FormPage.h"
#include "ui/sheets/AVNewsSearchSheets.h"

class CAVNewsSearchFiltersPage : public CFormPage
{
    Q_OBJECT
public:
    explicit CAVNewsSearchFiltersPage(AVSheetContext& context, bool withHelp = true);

protected:
    void CreateControls() override;

private:
    AVSheetContext& m_context;
};
