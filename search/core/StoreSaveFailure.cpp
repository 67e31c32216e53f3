#include "search/core/StoreSaveFailure.h"

#include "platform/Prompts.h"

std::string SaveFailureText(const std::string& what, const std::string& path, const std::string& reason,
                            SaveMoment moment)
{
    return "Unable to save " + what + " in " + path + ": " + reason + ".\n\n" +
           (moment == SaveMoment::Change
                ? "The changes are kept and saved with the next save, at the latest when Quillsweep closes."
                : "Choose Retry once the settings store is free, or Cancel to close without saving the "
                  "changes.");
}

bool SaveTellingFailure(const std::function<std::optional<std::string>()>& save, const std::string& what,
                        const std::string& path, SaveMoment moment)
{
    for (;;) {
        const std::optional<std::string> reason = save();
        if (!reason)
            return true;
        const std::string text = SaveFailureText(what, path, *reason, moment);
        if (moment == SaveMoment::Change) {
            qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
            return false;
        }
        if (qs::ShowPrompt(text, qs::PromptButtons::RetryCancel, qs::PromptIcon::Exclamation) !=
            qs::PromptAnswer::Retry)
            return false;
    }
}
