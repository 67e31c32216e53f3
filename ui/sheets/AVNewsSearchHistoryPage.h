#pragma once
// The Search History page of a web search: how many days of news a run covers, how many hits the
// history keeps, and Clear History Now, which clears the stored search's history at once. A change
// of the days makes the next run cover them all again. The wizard's Search History page is the
// same page with its explanations and without the button.

#include "ui/forms/FormPage.h"
#include "ui/sheets/AVNewsSearchSheets.h"

class QBoxLayout;
class QLineEdit;
class QPushButton;

class CAVNewsSearchHistoryPage : public CFormPage
{
    Q_OBJECT
public:
    explicit CAVNewsSearchHistoryPage(AVSheetContext& context, bool withHelp = true);

protected:
    void CreateControls() override;
    bool OnKillActive() override;

    // Where a subclass adds its own text, below the fields.
    virtual void AddExplanation(QBoxLayout*) {}
    QPushButton* ClearButton() const { return m_clear; }

private:
    void OnClearHistoryNow();

    AVSheetContext& m_context;
    QPushButton* m_clear = nullptr;
};
