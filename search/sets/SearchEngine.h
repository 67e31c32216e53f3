#pragma once
// What a search set needs of a search's engine object (the object that runs the search on
// worker threads and owns its AutoSearch timer), for either kind of definition. The set creates
// one per search on first use, owns it, and destroys it only after Shutdown() returned.
//
// Definitions belong to the set: the engine holds non-owning pointers to the definition it runs
// with and to an edited one waiting for the end of a run. Both pointers and the run fields of
// those definitions (status, state, counters, and a kind's own run values such as the group
// markers) are read and written under RunLock().

#include <mutex>

template <class Definition> class ISearchEngine
{
public:
    virtual ~ISearchEngine() = default;

    // Guards the search's history files.
    virtual std::mutex& FileLock() = 0;
    // Guards the run fields and the two definition pointers.
    virtual std::mutex& RunLock() = 0;

    // Under RunLock(): the definition the engine runs with, and an edited one that takes over
    // at the end of the running run (null when none).
    virtual Definition* RunningDefinition() = 0;
    virtual Definition* PendingDefinition() = 0;

    // UI thread. Start a run when stopped or waiting; stop a waiting or running search.
    virtual bool StartSearch() = 0;
    virtual void StopSearch() = 0;
    // Clears the history now, or, while a run is active, where the kind's run takes it up.
    virtual void RequestClearHistory() = 0;
    // Takes over an edited definition (already in the set's table) now, or when the running run
    // ends. The set frees the replaced definition once neither pointer refers to it any more
    // (CollectRetiredDefinitions, which the engine calls on the UI thread after a swap).
    virtual void ApplyEditedSearch(Definition* edited) = 0;

    // The program quits: a running search is stopping (a quit is a stop), no run starts any more,
    // and a run that gets its connection count from now on opens no connection. Ends no exchange
    // and waits for nothing, so that a quit reaches every engine before the first run is ended
    // and frees its count. An engine that opens no connection has nothing to do here.
    virtual void BeginShutdown() {}
    // BeginShutdown, then ends the running exchanges and joins the workers; afterwards no thread
    // of the engine touches a definition or a history file. Called before the set deletes the
    // search or is destroyed.
    virtual void Shutdown() = 0;
};
