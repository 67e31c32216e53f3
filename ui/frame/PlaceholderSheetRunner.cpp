/*
 * Each entry point tells the user, in an Information prompt with only Ok, that the titled sheet or
 * dialog is not available, then reports it as cancelled or not completed, so callers create
 * nothing.
 */
#include "ui/frame/PlaceholderSheetRunner.h"

#include "platform/Prompts.h"

namespace {

void SayNotAvailable(const std::string& title)
{
    qs::ShowPrompt("\"" + title + "\" is not available in this version.", qs::PromptButtons::Ok,
                   qs::PromptIcon::Information);
}

} // namespace

SheetResult PlaceholderSheetRunner::Run(SheetRequest& request)
{
    SayNotAvailable(request.title);
    return SheetResult::Cancel;
}

bool PlaceholderNNTPDialogRunner::RunSearchSheet(NNTPSheetRequest& request)
{
    SayNotAvailable(request.title);
    return false;
}

bool PlaceholderNNTPDialogRunner::RunServerDialog(NNTPServerDialogRequest&)
{
    SayNotAvailable("News Server Properties");
    return false;
}
