#pragma once
// The Search History page of a news-server search: how many hits the history keeps, and Clear
// History Now, which clears the stored search's history at once (a search not stored yet only
// loses the sheet's hit count).

#include "ui/forms/FormPage.h"
#include "ui/sheets/NNTPNewsSearchSheets.h"

class CNNTPNewsSearchHistoryPage : public CFormPage
{
    Q_OBJECT
public:
    explicit CNNTPNewsSearchHistoryPage(NNTPSheetContext& context);

protected:
    void CreateControls() override;

private:
    NNTPSheetContext& m_context;
};
