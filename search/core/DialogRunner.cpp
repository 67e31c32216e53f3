#include "search/core/DialogRunner.h"

#include <atomic>

namespace {
std::atomic<IDialogRunner*> g_runner{nullptr};
}

IDialogRunner* DialogRunner()
{
    return g_runner.load(std::memory_order_acquire);
}

void SetDialogRunner(IDialogRunner* runner)
{
    g_runner.store(runner, std::memory_order_release);
}

const char* SearchSheetTitle(DialogKind kind)
{
    switch (kind) {
    case DialogKind::SearchCreate:
        return "Create a Search";
    case DialogKind::SearchProperties:
        return "Search Properties";
    case DialogKind::SearchWizard:
        return "Create a Search Wizard";
    default:
        return "";
    }
}
