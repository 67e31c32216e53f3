/*
 * Holds the one registered dialog runner in a process-wide service slot, and gives each search
 * sheet kind its caption.
 */
#include "search/core/DialogRunner.h"

IDialogRunner* DialogRunner()
{
    return qs::RegisteredService<IDialogRunner>::Get();
}

void SetDialogRunner(IDialogRunner* runner)
{
    qs::RegisteredService<IDialogRunner>::Set(runner);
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
    // Other kinds carry their own captions in their request types.
    default:
        return "";
    }
}
