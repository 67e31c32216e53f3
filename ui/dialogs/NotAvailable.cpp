/*
 * Tells the user, in an information prompt with only an OK button, that the named thing is not
 * available.
 */
#include "ui/dialogs/NotAvailable.h"

#include "platform/Prompts.h"

void ShowNotAvailable(const std::string& what)
{
    qs::ShowPrompt(what + " is not available in this version.", qs::PromptButtons::Ok,
                   qs::PromptIcon::Information);
}
