#pragma once
// Test doubles for the news-server set: a scripted dialog runner that plays the user's part (and
// answers its message boxes), and an engine whose run state the test sets.

#include "platform/Prompts.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/news/NNTPNewsSearchDef.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Registered as the dialog runner while it lives: each search sheet and server dialog takes the
// next step, which returns true for OK; with none left the dialog is cancelled.
class ScriptedNNTPDialogs
{
public:
    using SheetStep = std::function<bool(NNTPSearchSheetRequest&)>;
    using ServerStep = std::function<bool(ServerDialogRequest&)>;

    ScriptedNNTPDialogs()
    {
        m_runner.Always([this](NNTPSearchSheetRequest& request) {
            sheetTitles.push_back(request.title);
            return Take(sheets, request);
        });
        m_runner.Always([this](ServerDialogRequest& request) {
            ++serverDialogs;
            return Take(servers, request);
        });
    }

    std::deque<SheetStep> sheets;
    std::deque<ServerStep> servers;
    std::vector<std::string> sheetTitles;
    int serverDialogs = 0;
    // The message boxes shown meanwhile, and the answers to give.
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};

private:
    template <class Step, class Request> static DialogResult Take(std::deque<Step>& steps, Request& request)
    {
        if (steps.empty())
            return DialogResult::Cancel;
        Step step = std::move(steps.front());
        steps.pop_front();
        return step(request) ? DialogResult::Ok : DialogResult::Cancel;
    }

    ScriptedDialogRunner m_runner;
    ScopedDialogRunner m_registration{&m_runner};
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
        if (running->state == 0 || running->state == 1)
            running->state = 2;
        return true;
    }
    void StopSearch() override
    {
        ++stops;
        std::lock_guard lock(runLock);
        if (running->state == 1)
            running->state = 0;
        else if (running->state == 2)
            running->state = 3;
    }
    void RequestClearHistory() override { ++clears; }
    void ApplyEditedSearch(CNNTPNewsSearchDef* edited) override
    {
        std::lock_guard lock(runLock);
        if (running->state == 2) {
            pending = edited;
            return;
        }
        edited->state = running->state;
        edited->status = running->status;
        edited->hitCount = running->hitCount;
        edited->newResults = running->newResults;
        running = edited;
    }
    void Shutdown() override { ++shutdowns; }

    void SetState(int state)
    {
        std::lock_guard lock(runLock);
        running->state = state;
    }

    std::mutex fileLock, runLock;
    CNNTPNewsSearchDef* running;
    CNNTPNewsSearchDef* pending = nullptr;
    int starts = 0, stops = 0, clears = 0, shutdowns = 0;
};
