/*
 * Builds the web search's wizard or property sheet from a request and runs it. MakeAVSearchSheet
 * checks the request's definition and set pointers and wraps them with the viewer source into one
 * context. By the request's kind, it hands that context to MakeWizard or MakePropertySheet. Each
 * of these moves the context into the sheet and gives every page a reference to the sheet's own
 * copy. RunAVSearchSheet builds the sheet and runs it modally, and ends as Cancel when nothing
 * could be built.
 */
#include "ui/sheets/AVNewsSearchSheets.h"

#include "search/web/AVNewsSearchDef.h"
#include "ui/forms/FormSheet.h"
#include "ui/sheets/AVNewsSearchAdvQueryPage.h"
#include "ui/sheets/AVNewsSearchAutoPage.h"
#include "ui/sheets/AVNewsSearchFiltersPage.h"
#include "ui/sheets/AVNewsSearchGeneralPage.h"
#include "ui/sheets/AVNewsSearchHistoryPage.h"
#include "ui/sheets/AVNewsSearchRawQueryPage.h"
#include "ui/sheets/AVNewsSearchSimpleQueryPage.h"
#include "ui/sheets/AVNewsSearchWizardAutoPage.h"
#include "ui/sheets/AVNewsSearchWizardDonePage.h"
#include "ui/sheets/AVNewsSearchWizardGeneralPage.h"
#include "ui/sheets/AVNewsSearchWizardHistoryPage.h"
#include "ui/sheets/AVNewsSearchWizardRefinePage.h"
#include "ui/sheets/AVNewsSearchWizardWelcomePage.h"

namespace {

std::unique_ptr<CFormSheet> MakeWizard(AVSearchSheetRequest& request, AVSheetContext context, QWidget* parent)
{
    auto sheet = std::make_unique<CContextSheet<CWizardHost, AVSheetContext>>(
        QString::fromStdString(request.title), std::move(context), parent);
    // The pages take the sheet's copy of the context, not the parameter just moved from, so their
    // references live as long as the sheet.
    AVSheetContext& c = sheet->SheetContext();
    sheet->AddPage(new CAVNewsSearchWizardWelcomePage);
    sheet->AddPage(new CAVNewsSearchWizardGeneralPage(c));
    // false builds the shared Simple Query page without Help, as the wizard's pages have none.
    sheet->AddPage(new CAVNewsSearchSimpleQueryPage(c, false));
    sheet->AddPage(new CAVNewsSearchWizardRefinePage);
    sheet->AddPage(new CAVNewsSearchFiltersPage(c, false));
    sheet->AddPage(new CAVNewsSearchWizardHistoryPage(c));
    sheet->AddPage(new CAVNewsSearchWizardAutoPage(c.def));
    sheet->AddPage(new CAVNewsSearchWizardDonePage(request.startNow));
    return sheet;
}

std::unique_ptr<CFormSheet> MakePropertySheet(AVSearchSheetRequest& request, AVSheetContext context,
                                              QWidget* parent)
{
    auto sheet = std::make_unique<CContextSheet<CPropertySheetHost, AVSheetContext>>(
        QString::fromStdString(request.title), std::move(context), parent);
    AVSheetContext& c = sheet->SheetContext();
    // The two query pages are made first so the General page can be given them; they are still
    // added after it, in this order.
    auto* simple = new CAVNewsSearchSimpleQueryPage(c);
    auto* advanced = new CAVNewsSearchAdvQueryPage(c);
    sheet->AddPage(new CAVNewsSearchGeneralPage(c, simple, advanced));
    sheet->AddPage(simple);
    sheet->AddPage(advanced);
    sheet->AddPage(new CAVNewsSearchAutoPage(c.def));
    sheet->AddPage(new CAVNewsSearchFiltersPage(c));
    sheet->AddPage(new CAVNewsSearchHistoryPage(c));
    sheet->AddPage(new CAVNewsSearchRawQueryPage(c));
    return sheet;
}

} // namespace

std::unique_ptr<CFormSheet> MakeAVSearchSheet(AVSearchSheetRequest& request, TestPageViewerSource viewer,
                                              QWidget* parent)
{
    // Without a definition or a set there is nothing to edit: no sheet is built, which
    // RunAVSearchSheet reports as Cancel.
    if (!request.definition || !request.set)
        return nullptr;
    AVSheetContext context{*request.definition, *request.set, std::move(viewer)};
    return request.kind == DialogKind::SearchWizard ? MakeWizard(request, std::move(context), parent)
                                                    : MakePropertySheet(request, std::move(context), parent);
}

DialogResult RunAVSearchSheet(AVSearchSheetRequest& request, TestPageViewerSource viewer, QWidget* parent)
{
    std::unique_ptr<CFormSheet> sheet = MakeAVSearchSheet(request, std::move(viewer), parent);
    // The sheet goes before this returns: its pages end their tests and join their workers.
    return sheet ? sheet->Run() : DialogResult::Cancel;
}
