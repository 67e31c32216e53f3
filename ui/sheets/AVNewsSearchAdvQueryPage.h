#pragma once
// The Advanced Query page of a web search: the selection and ranking criteria typed directly.
// Only an advanced search checks and stores them; Test Search sends them once.

#include "ui/forms/FormPage.h"
#include "ui/sheets/AVNewsSearchSheets.h"

#include <memory>

class CQueryTestControl;
class QPlainTextEdit;

class CAVNewsSearchAdvQueryPage : public CFormPage
{
    Q_OBJECT
public:
    explicit CAVNewsSearchAdvQueryPage(AVSheetContext& context);
    ~CAVNewsSearchAdvQueryPage() override;

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnKillActive() override;

private:
    bool IsAdvanced() const { return m_context.def.queryType == 1; }
    void EnableQueryControls();
    void FillFields();
    // Both fields empty: the refusal (true when it was made).
    bool RefuseEmptyCriteria();
    void OnTestSearch();

    AVSheetContext& m_context;
    QPlainTextEdit* m_selection = nullptr;
    QPlainTextEdit* m_ranking = nullptr;
    // Last: destroyed first, so a running test ends before the page's widgets go.
    std::unique_ptr<CQueryTestControl> m_testControl;
};
