#pragma once
// The settings store at start, before any window: a store in use by another program is waited
// for (Retry) or the program quits; a store that cannot be read or written is told with its name
// and reason, and the user either quits, changing nothing, or starts with new settings after the
// file was kept beside it under a new name. A file is never deleted or overwritten because it
// could not be read. Prompts go through the prompt service; UI thread.

#include <string>

namespace qs {
class SettingsStore;
}

struct SettingsStoreStart
{
    bool run = false; // false: quit
    // When the store was set aside: what the event log is told once it exists.
    std::string note;
};

SettingsStoreStart SettleSettingsStore(qs::SettingsStore& store);
