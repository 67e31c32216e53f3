/*
 * Builds a search's three-page sheet over one NNTPSheetContext that the sheet itself holds. The
 * query and history pages get references to that context and the AutoSearch page gets one to its
 * definition, so they rely on the sheet to keep it alive. RunNNTPSearchSheet builds the sheet and
 * runs it in a single call.
 */
#include "ui/sheets/NNTPNewsSearchSheets.h"

#include "search/news/NNTPNewsSearchDef.h"
#include "ui/forms/FormSheet.h"
#include "ui/sheets/AVNewsSearchAutoPage.h"
#include "ui/sheets/NNTPNewsSearchHistoryPage.h"
#include "ui/sheets/NNTPNewsSearchQueryPage.h"

std::unique_ptr<CFormSheet> MakeNNTPSearchSheet(NNTPSearchSheetRequest& request, ServerAddedFn serverAdded,
                                                QWidget* parent)
{
    // A missing definition or set yields null, and RunNNTPSearchSheet then answers Cancel.
    if (!request.definition || !request.set)
        return nullptr;
    auto sheet = std::make_unique<CContextSheet<CPropertySheetHost, NNTPSheetContext>>(
        QString::fromStdString(request.title),
        NNTPSheetContext{*request.definition, *request.set, std::move(serverAdded)}, parent);
    // The context was moved into the sheet; pages must take this reference, not the temporary.
    NNTPSheetContext& c = sheet->SheetContext();
    sheet->AddPage(new CNNTPNewsSearchQueryPage(c));
    // The AutoSearch page edits only what both kinds have: the web searches' page is this one.
    sheet->AddPage(new CAVNewsSearchAutoPage(c.def));
    sheet->AddPage(new CNNTPNewsSearchHistoryPage(c));
    return sheet;
}

DialogResult RunNNTPSearchSheet(NNTPSearchSheetRequest& request, ServerAddedFn serverAdded, QWidget* parent)
{
    std::unique_ptr<CFormSheet> sheet = MakeNNTPSearchSheet(request, std::move(serverAdded), parent);
    // A sheet that could not be built counts as cancelled.
    return sheet ? sheet->Run() : DialogResult::Cancel;
}
