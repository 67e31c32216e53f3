#include "search/core/SheetRunner.h"

#include <atomic>

namespace {
std::atomic<ISheetRunner*> g_runner{nullptr};
}

ISheetRunner* SheetRunner()
{
    return g_runner.load();
}

void SetSheetRunner(ISheetRunner* runner)
{
    g_runner.store(runner);
}

SheetResult RunSheet(SheetRequest& request)
{
    ISheetRunner* runner = SheetRunner();
    return runner ? runner->Run(request) : SheetResult::Cancel;
}
