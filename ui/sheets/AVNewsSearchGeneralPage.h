#pragma once
// The General page of a web search's sheets: the name (read-only for a stored search), the
// description and the choice of Simple or Advanced Query. Leaving it takes the name, refusing one
// the core's name rule refuses and, for a new search, one the set has already (exact spelling),
// and gives the search its history files. Choosing the other query kind jumps to its page.

#include "ui/forms/FormPage.h"
#include "ui/sheets/AVNewsSearchSheets.h"

class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

class CAVNewsSearchGeneralPage : public CFormPage
{
    Q_OBJECT
public:
    // `simplePage` and `advancedPage` are the sheet's query pages (activated by the radios).
    CAVNewsSearchGeneralPage(AVSheetContext& context, CFormPage* simplePage, CFormPage* advancedPage);

    bool IsNewSearch() const { return m_newSearch; }

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnKillActive() override;
    void OnOK() override;

private:
    void OnQueryKindClicked(QRadioButton* radio, uint32_t type, CFormPage* page);

    AVSheetContext& m_context;
    CFormPage* m_simplePage;
    CFormPage* m_advancedPage;
    bool m_newSearch = true;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_description = nullptr;
};
