#pragma once
// How a save the settings store refused (another program holds it, for one) is told, in the same
// words for the general settings and the searches. At a change the change stays in memory for
// the next save; at closing there is no next save, so the user may retry once the store is free
// or close without saving.

#include <functional>
#include <optional>
#include <string>

enum class SaveMoment
{
    Change,
    Closing
};

// "Unable to save <what> in <path>: <reason>." and what becomes of the changes at that moment.
std::string SaveFailureText(const std::string& what, const std::string& path, const std::string& reason,
                            SaveMoment moment);

// Runs `save`, which gives nothing once saved, else the store's reason. A failure is told with
// SaveFailureText: at a change with OK; at closing with Retry, which runs `save` again, or
// Cancel. True once saved. UI thread; the caller holds no lock, as the prompt waits for the user.
bool SaveTellingFailure(const std::function<std::optional<std::string>()>& save, const std::string& what,
                        const std::string& path, SaveMoment moment);
