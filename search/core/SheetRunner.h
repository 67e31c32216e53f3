#pragma once
// How the search core opens the property sheets, the creation wizard and the engine dialog of
// the user interface. The UI registers a runner that shows them modally on the UI thread; tests
// register a scripted one. The pages edit the definition they are given and may call back into
// the set (name checks, making history files) while the sheet runs.

#include "platform/RegisteredService.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class CAVNewsSearchDef;
class CAVNewsSearchSet;

enum class SheetKind
{
    AVCreate,     // "Create a Search": seven pages, no Apply button
    AVProperties, // "Search Properties": the same pages on a copy; the name is read-only
    AVWizard,     // "Create a Search Wizard": eight wizard pages
    AVEngine,     // "AltaVista Search Engine Properties" dialog
};

enum class SheetResult
{
    Ok,
    Cancel,
    Finish
};

struct SheetRequest
{
    SheetKind kind = SheetKind::AVCreate;
    std::string title;
    CAVNewsSearchDef* definition = nullptr; // edited in place; null for the engine dialog
    CAVNewsSearchSet* set = nullptr;
    bool startNow = false; // out: the wizard's Done page asked to start the search at once
};

class ISheetRunner
{
public:
    virtual ~ISheetRunner() = default;
    virtual SheetResult Run(SheetRequest& request) = 0;
};

// The registered runner; null while none is (the sheets then end as cancelled).
ISheetRunner* SheetRunner();
void SetSheetRunner(ISheetRunner* runner);
SheetResult RunSheet(SheetRequest& request);

// For tests: each Run takes the next scripted step, which plays the user's part on the pages
// (edits request.definition, calls the set) and returns how the sheet ended. Requests are
// recorded (title and kind). An empty script cancels.
class ScriptedSheetRunner : public ISheetRunner
{
public:
    using Step = std::function<SheetResult(SheetRequest&)>;
    void Then(Step step) { m_script.push_back(std::move(step)); }
    SheetResult Run(SheetRequest& request) override
    {
        m_seen.push_back({request.kind, request.title});
        if (m_script.empty())
            return SheetResult::Cancel;
        Step step = std::move(m_script.front());
        m_script.pop_front();
        return step(request);
    }
    struct Seen
    {
        SheetKind kind;
        std::string title;
    };
    const std::vector<Seen>& SeenSheets() const { return m_seen; }
    size_t Pending() const { return m_script.size(); }

private:
    std::deque<Step> m_script;
    std::vector<Seen> m_seen;
};

using ScopedSheetRunner = qs::RegisteredService<ISheetRunner>::Scope;
