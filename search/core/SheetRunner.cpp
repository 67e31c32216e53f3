/*
 * Routes sheet requests to the registered runner; with none registered, RunSheet answers Cancel
 * without showing anything.
 */
#include "search/core/SheetRunner.h"

#include "platform/RegisteredService.h"

ISheetRunner* SheetRunner()
{
    return qs::RegisteredService<ISheetRunner>::Get();
}

void SetSheetRunner(ISheetRunner* runner)
{
    qs::RegisteredService<ISheetRunner>::Set(runner);
}

SheetResult RunSheet(SheetRequest& request)
{
    ISheetRunner* runner = SheetRunner();
    return runner ? runner->Run(request) : SheetResult::Cancel;
}
