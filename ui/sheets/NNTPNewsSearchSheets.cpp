#include "ui/sheets/NNTPNewsSearchSheets.h"

#include "search/news/NNTPNewsSearchDef.h"
#include "ui/forms/FormSheet.h"
#include "ui/sheets/AVNewsSearchAutoPage.h"
#include "ui/sheets/NNTPNewsSearchHistoryPage.h"
#include "ui/sheets/NNTPNewsSearchQueryPage.h"

namespace {

// The sheet keeps the context its pages refer to.
class CNNTPSheet : public CPropertySheetHost
{
public:
    CNNTPSheet(const QString& title, NNTPSheetContext context, QWidget* parent)
        : CPropertySheetHost(title, parent), m_context(std::move(context))
    {
    }
    NNTPSheetContext& Context() { return m_context; }

private:
    NNTPSheetContext m_context;
};

} // namespace

std::unique_ptr<CFormSheet> MakeNNTPSearchSheet(NNTPSearchSheetRequest& request, ServerAddedFn serverAdded,
                                                QWidget* parent)
{
    if (!request.definition || !request.set)
        return nullptr;
    auto sheet = std::make_unique<CNNTPSheet>(
        QString::fromStdString(request.title),
        NNTPSheetContext{*request.definition, *request.set, std::move(serverAdded)}, parent);
    NNTPSheetContext& c = sheet->Context();
    sheet->AddPage(new CNNTPNewsSearchQueryPage(c));
    // The AutoSearch page edits only what both kinds have: the web searches' page is this one.
    sheet->AddPage(new CAVNewsSearchAutoPage(c.def));
    sheet->AddPage(new CNNTPNewsSearchHistoryPage(c));
    return sheet;
}

DialogResult RunNNTPSearchSheet(NNTPSearchSheetRequest& request, ServerAddedFn serverAdded, QWidget* parent)
{
    std::unique_ptr<CFormSheet> sheet = MakeNNTPSearchSheet(request, std::move(serverAdded), parent);
    return sheet ? sheet->Run() : DialogResult::Cancel;
}
