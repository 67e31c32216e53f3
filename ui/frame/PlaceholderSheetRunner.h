#pragma once
// Stands in for the property sheets, the creation wizard and the engine dialog until their pages
// exist: it says so and ends the sheet as cancelled, so nothing is created or changed.

#include "search/news/NNTPDialogs.h"
#include "search/core/SheetRunner.h"

class PlaceholderSheetRunner : public ISheetRunner
{
public:
    SheetResult Run(SheetRequest& request) override;
};

// The same for the news-server search sheet and the news server dialog.
class PlaceholderNNTPDialogRunner : public INNTPDialogRunner
{
public:
    bool RunSearchSheet(NNTPSheetRequest& request) override;
    bool RunServerDialog(NNTPServerDialogRequest& request) override;
};
