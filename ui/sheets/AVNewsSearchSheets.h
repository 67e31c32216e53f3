#pragma once
// The sheets of a web search, as the set asks for them (search/core/DialogRunner.h): "Create a
// Search" on a new definition and "Search Properties" on a copy, each with the seven pages
// General, Simple Query, Advanced Query, AutoSearch, Filters, History and Raw Query; and the
// "Create a Search Wizard" with Welcome, General, Simple Query, Refine Search, Search Filters,
// Search History, AutoSearch and Done!. The pages edit the request's definition in place and call
// back into its set; the wizard's last page sets the request's startNow.
//
// UI thread only.

#include "search/core/DialogRunner.h"
#include "search/web/AVNewsSearchDef.h"
#include "search/web/TestSearch.h"

#include <functional>
#include <memory>

class CFormSheet;
class QWidget;

// How a Test Search shows its saved reply, read from the settings when the test ends.
using TestPageViewerSource = std::function<TestPageViewer()>;

// What the pages of one sheet share: the definition they edit, its set, and the viewer.
struct AVSheetContext
{
    CAVNewsSearchDef& def;
    CAVNewsSearchSet& set;
    TestPageViewerSource viewer;
};

// Builds the sheet or wizard of the request's kind (not shown yet). The request must outlive it.
std::unique_ptr<CFormSheet> MakeAVSearchSheet(AVSearchSheetRequest& request, TestPageViewerSource viewer,
                                              QWidget* parent = nullptr);

// Builds and runs it modally; how it ended. Once it returns, every Test Search it started has
// ended and its worker is joined.
DialogResult RunAVSearchSheet(AVSearchSheetRequest& request, TestPageViewerSource viewer, QWidget* parent);
