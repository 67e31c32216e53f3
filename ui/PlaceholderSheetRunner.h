#pragma once
// Stands in for the property sheets, the creation wizard and the engine dialog until their pages
// exist: it says so and ends the sheet as cancelled, so nothing is created or changed.

#include "search/SheetRunner.h"

class PlaceholderSheetRunner : public ISheetRunner
{
public:
    SheetResult Run(SheetRequest& request) override;
};
