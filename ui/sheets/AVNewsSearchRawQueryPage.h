#pragma once
// The Raw Query page of a web search: the query as it is sent (compiled with its filters) and the
// ranking words, read-only, shown anew each time the page comes up, so it reflects what the
// other pages have just stored.

#include "ui/forms/FormPage.h"
#include "ui/sheets/AVNewsSearchSheets.h"

class QPlainTextEdit;

class CAVNewsSearchRawQueryPage : public CFormPage
{
    Q_OBJECT
public:
    explicit CAVNewsSearchRawQueryPage(AVSheetContext& context);

protected:
    void CreateControls() override;
    void OnSetActive() override;

private:
    void ShowRawQuery();

    AVSheetContext& m_context;
    QPlainTextEdit* m_query = nullptr;
    QPlainTextEdit* m_ranking = nullptr;
};
