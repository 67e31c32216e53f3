#pragma once
// The wizard's General page: the name and the description of the new search, with a word about
// the keywords page that follows. Leaving it takes the name (refused when the set has it already,
// spelled exactly so, on every pass, since the search joins the set only at Finish), makes the
// search a simple one and gives it its history files.

#include "ui/forms/FormPage.h"
#include "ui/sheets/AVNewsSearchSheets.h"

class QLineEdit;
class QPlainTextEdit;

class CAVNewsSearchWizardGeneralPage : public CFormPage
{
    Q_OBJECT
public:
    explicit CAVNewsSearchWizardGeneralPage(AVSheetContext& context);

protected:
    void CreateControls() override;
    void OnSetActive() override;
    bool OnKillActive() override;

private:
    AVSheetContext& m_context;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_description = nullptr;
};
