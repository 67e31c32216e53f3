#pragma once
// The Simple Query page of a web search (also the wizard's third page): keywords, Ignore Case and
// Use Wildcards, and the search focus from Wide to Narrow on a slider whose range follows the
// number of keywords (search/web/SimpleQuery.h). The keywords are counted when the page is made,
// when their field loses the focus, before a query is built and every 1500 ms. Leaving the page
// (a simple search only) builds the query; Test Search sends it once.

#include "search/web/SimpleQuery.h"
#include "ui/forms/FormPage.h"
#include "ui/sheets/AVNewsSearchSheets.h"

#include <memory>

class CQueryTestControl;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;

class CAVNewsSearchSimpleQueryPage : public CFormPage
{
    Q_OBJECT
public:
    // `withHelp`: false in the wizard, whose pages have no Help.
    CAVNewsSearchSimpleQueryPage(AVSheetContext& context, bool withHelp = true);
    ~CAVNewsSearchSimpleQueryPage() override;

    // Counts the keywords and places the slider (nothing while its thumb is dragged).
    void RecountWords();
    // Builds the query into the definition; false (with its message) when it refused.
    bool BuildSimpleQuery();

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnKillActive() override;

private:
    bool IsSimple() const { return m_context.def.queryType == 0; }
    void EnableQueryControls();
    void OnTestSearch();

    AVSheetContext& m_context;
    CFocusScale m_scale;
    size_t m_words = 0;
    QLineEdit* m_keywords = nullptr;
    QCheckBox* m_ignoreCase = nullptr;
    QCheckBox* m_wildcard = nullptr;
    QGroupBox* m_focusBox = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_wide = nullptr;
    QLabel* m_narrow = nullptr;
    QTimer* m_countTimer = nullptr;
    bool m_placing = false; // the page itself moves the slider
    // Last: destroyed first, so a running test ends before the page's widgets go.
    std::unique_ptr<CQueryTestControl> m_testControl;
};
