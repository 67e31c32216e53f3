/*
 * Loops over the store's state until it is open or the user chooses to quit. A store in use is
 * reopened after each Retry. An unusable store whose file exists is set aside and replaced once,
 * after a Yes. The loop then reads the state again, so whatever the reopened or new store reports
 * is handled by the same switch. The result's `run` is set only when the state reaches Open; every
 * other return leaves it false.
 */
#include "search/settings/SettingsStoreStart.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"

#include <sys/stat.h>

namespace {

using qs::PromptAnswer;
using qs::PromptButtons;
using qs::PromptIcon;
using State = qs::SettingsStore::State;

bool Exists(const std::string& path)
{
    // lstat does not follow symbolic links, so a link whose target is missing still counts as
    // existing and is offered to be set aside.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Another program holds the store: true to try again.
bool AskRetry(const std::string& path, const std::string& reason)
{
    const std::string text =
        "The settings store " + path + " is in use by another program (" + reason +
        ").\n\nChoose Retry once it is free, or Cancel to quit without changing anything.";
    return qs::ShowPrompt(text, PromptButtons::RetryCancel, PromptIcon::Exclamation) == PromptAnswer::Retry;
}

// The store cannot be used: true to start with new settings.
bool AskStartNew(const std::string& path, const std::string& reason)
{
    const std::string text =
        "The settings store " + path + " cannot be used: " + reason +
        ".\n\nStart with new settings? The file is kept beside it under a new name, and "
        "Quillsweep starts as it does the first time. Choose No to quit without changing "
        "anything.";
    return qs::ShowPrompt(text, PromptButtons::YesNo, PromptIcon::Exclamation) == PromptAnswer::Yes;
}

void TellEnd(const std::string& text)
{
    qs::ShowPrompt(text, PromptButtons::Ok, PromptIcon::Stop);
}

} // namespace

SettingsStoreStart SettleSettingsStore(qs::SettingsStore& store)
{
    const std::string& path = store.Path();
    SettingsStoreStart result;
    std::string kept;
    // Every case that does not return changes the store (Reopen or a new store) and then falls
    // back here to read the new state.
    for (;;) {
        switch (store.GetState()) {
        case State::Open:
            result.run = true;
            return result;
        case State::InUse:
            if (!AskRetry(path, store.LastError()))
                return result;
            // A store still in use after Reopen reaches InUse again and asks again, for as long as
            // the user picks Retry.
            store.Reopen();
            break;
        case State::Unusable: {
            const std::string reason = store.LastError();
            // Nothing there to keep (the folder cannot be had), or a new store failed as well.
            if (!kept.empty() || !Exists(path)) {
                TellEnd("Unable to make the settings store " + path + ": " + reason + ".");
                return result;
            }
            if (!AskStartNew(path, reason))
                return result;
            // A false result with `kept` filled still goes on: the file was moved, so the note is
            // made and the new state is checked. A second Unusable then ends at the check above,
            // because `kept` is no longer empty.
            if (!store.SetAsideAndStartNew(&kept) && kept.empty()) {
                TellEnd("The settings store " + path + " could not be kept under a new name: " +
                        store.LastError() + ".\n\nQuillsweep ends without changing anything.");
                return result;
            }
            result.note = "The settings store could not be used (" + reason + "); it was kept as " + kept +
                          " and new settings were started";
            break;
        }
        }
    }
}
