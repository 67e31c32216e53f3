#pragma once
// Test doubles for the news-server set: a scripted dialog runner that plays the user's part (and
// answers its message boxes), and an engine whose run state the test sets.

#include "platform/Prompts.h"
#include "search/news/NNTPDialogs.h"
#include "search/news/NNTPNewsSearchDef.h"
#include "search/news/NNTPSearchEngine.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class ScriptedNNTPDialogs : public INNTPDialogRunner
{
public:
    using SheetStep = std::function<bool(NNTPSheetRequest&)>;
    using ServerStep = std::function<bool(NNTPServerDialogRequest&)>;

    ScriptedNNTPDialogs() : m_previous(NNTPDialogRunner()) { SetNNTPDialogRunner(this); }
    ~ScriptedNNTPDialogs() override { SetNNTPDialogRunner(m_previous); }

    bool RunSearchSheet(NNTPSheetRequest& request) override
    {
        sheetTitles.push_back(request.title);
        if (sheets.empty())
            return false;
        auto step = std::move(sheets.front());
        sheets.pop_front();
        return step(request);
    }
    bool RunServerDialog(NNTPServerDialogRequest& request) override
    {
        ++serverDialogs;
        if (servers.empty())
            return false;
        auto step = std::move(servers.front());
        servers.pop_front();
        return step(request);
    }
    std::deque<SheetStep> sheets;
    std::deque<ServerStep> servers;
    std::vector<std::string> sheetTitles;
    int serverDialogs = 0;
    // The message boxes shown meanwhile, and the answers to give.
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};

private:
    INNTPDialogRunner* m_previous;
};

class FakeNNTPEngine : public INNTPSearchEngine
{
public:
    explicit FakeNNTPEngine(CNNTPNewsSearchDef& def) : running(&def) {}

    std::mutex& FileLock() override { return fileLock; }
    std::mutex& RunLock() override { return runLock; }
    CNNTPNewsSearchDef* RunningDefinition() override { return running; }
    CNNTPNewsSearchDef* PendingDefinition() override { return pending; }
    bool StartSearch() override
    {
        ++starts;
        std::lock_guard lock(runLock);
        if (running->runState == 0 || running->runState == 1)
            running->runState = 2;
        return true;
    }
    void StopSearch() override
    {
        ++stops;
        std::lock_guard lock(runLock);
        if (running->runState == 1)
            running->runState = 0;
        else if (running->runState == 2)
            running->runState = 3;
    }
    void RequestClearHistory() override { ++clears; }
    void ApplyEditedSearch(CNNTPNewsSearchDef* edited) override
    {
        std::lock_guard lock(runLock);
        if (running->runState == 2) {
            pending = edited;
            return;
        }
        edited->runState = running->runState;
        edited->status = running->status;
        edited->hitCount = running->hitCount;
        edited->newResults = running->newResults;
        running = edited;
    }
    void Shutdown() override { ++shutdowns; }

    void SetState(int state)
    {
        std::lock_guard lock(runLock);
        running->runState = state;
    }

    std::mutex fileLock, runLock;
    CNNTPNewsSearchDef* running;
    CNNTPNewsSearchDef* pending = nullptr;
    int starts = 0, stops = 0, clears = 0, shutdowns = 0;
};
