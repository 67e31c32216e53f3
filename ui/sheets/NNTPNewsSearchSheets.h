#pragma once
// The sheets of a news-server search, as the set asks for them (search/core/DialogRunner.h):
// "Create a Search" on a new definition and "Search Properties" on a copy, each with the pages
// News Server Query, AutoSearch and Search History. The pages edit the request's definition in
// place and call back into its set; the query page opens the news server dialog and the
// newsgroup selection through the dialog runner.
//
// UI thread only.

#include "search/core/DialogRunner.h"

#include <functional>
#include <memory>
#include <string>

class CFormSheet;
class CNNTPNewsSearchDef;
class CNNTPNewsSearchSet;
class QWidget;

// Told the name of a server that Add News Server added (the window adds its tree node).
using ServerAddedFn = std::function<void(const std::string& name)>;

// What the pages of one sheet share: the definition they edit, its set, and who hears of a new
// server.
struct NNTPSheetContext
{
    CNNTPNewsSearchDef& def;
    CNNTPNewsSearchSet& set;
    ServerAddedFn serverAdded;
};

// Builds the sheet of the request's kind (not shown yet); null for a request without definition
// or set. The request must outlive it.
std::unique_ptr<CFormSheet> MakeNNTPSearchSheet(NNTPSearchSheetRequest& request, ServerAddedFn serverAdded,
                                                QWidget* parent = nullptr);

// Builds and runs it modally; how it ended.
DialogResult RunNNTPSearchSheet(NNTPSearchSheetRequest& request, ServerAddedFn serverAdded, QWidget* parent);
