#pragma once
// What the news-server search set needs of a search's engine object (the object that runs the
// search on a worker thread and owns its AutoSearch timer). The set creates one per search on
// first use, owns it, and destroys it only after Shutdown() returned.
//
// Definitions belong to the set: the engine holds non-owning pointers to the definition it runs
// with and to an edited one waiting for the end of a run. Both pointers, the run state, the status
// text, the counters and the group markers of those definitions are read and written under
// RunLock().

#include <mutex>

class CNNTPNewsSearchDef;

class INNTPSearchEngine
{
public:
    virtual ~INNTPSearchEngine() = default;

    // Guards the search's ".hst" file.
    virtual std::mutex& FileLock() = 0;
    // Guards the run state, status, counters, markers and the two definition pointers.
    virtual std::mutex& RunLock() = 0;

    // Under RunLock(): the definition the engine runs with, and an edited one that takes over at
    // the end of the running run (null when none).
    virtual CNNTPNewsSearchDef* RunningDefinition() = 0;
    virtual CNNTPNewsSearchDef* PendingDefinition() = 0;

    // UI thread. Start a run when stopped or waiting; stop a waiting or running search.
    virtual bool StartSearch() = 0;
    virtual void StopSearch() = 0;
    // Clears the history now, or at the start of the next run while searching.
    virtual void RequestClearHistory() = 0;
    // Takes over an edited definition (already in the set's table) now, or when the running run
    // ends; the set frees the replaced one once neither pointer refers to it
    // (CNNTPNewsSearchSet::CollectRetiredDefinitions, called by the engine on the UI thread).
    virtual void ApplyEditedSearch(CNNTPNewsSearchDef* edited) = 0;

    // Stops any run and joins its worker; afterwards no thread of the engine touches a definition
    // or a history file. Called before the set deletes the search or is destroyed.
    virtual void Shutdown() = 0;
};
