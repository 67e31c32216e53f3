/*
 * Answers every sheet request with an information prompt naming its title as unavailable, then
 * returns Cancel.
 */
#include "ui/PlaceholderSheetRunner.h"

#include "platform/Prompts.h"

SheetResult PlaceholderSheetRunner::Run(SheetRequest& request)
{
    qs::ShowPrompt("\"" + request.title + "\" is not available in this version.", qs::PromptButtons::Ok,
                   qs::PromptIcon::Information);
    return SheetResult::Cancel;
}
