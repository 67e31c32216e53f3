/*
 * Keeps the AltaVista kind of search set on top of the shared TSearchSet skeleton, filling in what
 * is its own. The constructor hands the skeleton the kind traits and engine factory, then loads
 * the stored searches. The skeleton calls the protected overrides: edits and copies clear the last
 * search time, listing describes the query, and opening a hit list shows a pending syntax error
 * once. Example searches are created only under free names and only with their history files made
 * first. Server properties open the engine dialog for the whole set.
 */
#include "search/web/AVNewsSearchSet.h"

#include "platform/Prompts.h"
#include "search/core/DialogRunner.h"
#include "search/core/EventLog.h"
#include "search/history/HistoryFiles.h"

namespace {

const SearchKindTraits kKind{CAVNewsSearchSet::kKindName, CAVNewsSearchSet::kKeyName, "Cache/AVNews",
                             HistoryKind::AltaVista, nullptr, true};

} // namespace

CAVNewsSearchSet::CAVNewsSearchSet(qs::SettingsStore& store, EngineFactory factory)
    : TSearchSet(store, kKind, std::move(factory))
{
    // The searches are loaded here, so a set is usable as soon as it is constructed.
    LoadSearches();
}

void CAVNewsSearchSet::LogAVNewsEvent(int type, const std::string& searchName, const std::string& text)
{
    search_sets::LogSearchEvent(HistoryKind::AltaVista, type, searchName, text);
}

void CAVNewsSearchSet::ResetForChangedCriteria(CAVNewsSearchDef& edited)
{
    edited.lastSearchTime = 0; // the next run covers the full number of days
}

void CAVNewsSearchSet::ResetCopy(CAVNewsSearchDef& copy)
{
    // A copy starts with no last run, so its first run covers its full number of days rather than
    // continuing from the original's time.
    copy.lastSearchTime = 0;
}

void CAVNewsSearchSet::DescribeSearch(const CAVNewsSearchDef& def, SearchInfoFields& fields) const
{
    // The query field shows the query text built from the stored query type, the keywords and the
    // compiled query, not one of them alone.
    fields.query = FormatAVQueryText(static_cast<int>(def.queryType), def.keywords, def.query);
}

void CAVNewsSearchSet::BeforeHitListRead(const std::string& name)
{
    // Shown once: the flag is cleared and stored with it.
    if (TakeRunFlag(name, &CAVNewsSearchDef::syntaxError))
        qs::ShowPrompt("Your search contains a Syntax Error.  Please check your query for errors.",
                       qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
}

void CAVNewsSearchSet::CreateExampleSearches()
{
    struct Example
    {
        const char* name;
        const char* description;
        const char* query;
        const char* words;
        uint32_t focus;
        bool newsgroupFilter;
        uint32_t wildcard;
    };
    const Example examples[] = {
        {"Example - Cajun Cooking", "This example shows a broad search filtered by newsgroup.",
         "cajun AND (cooking OR recipies)", "cajun cooking recipies", 3, true, 0},
        {"Example - Digital Cameras", "This example shows a narrow search using wildcards.",
         "digital* NEAR camera* NEAR price*", "digital camera price", 6, false, 1},
    };
    for (const Example& e : examples) {
        // An existing search of the same name is left as it is and the example is skipped, so
        // calling this again never adds duplicates or overwrites.
        if (HasSearch(e.name))
            continue; // a search of that name is the user's now
        auto def = std::make_unique<CAVNewsSearchDef>();
        def->name = e.name;
        def->description = e.description;
        def->query = e.query;
        def->ranking = e.words;
        def->keywords = e.words;
        def->focusLevel = e.focus;
        // Examples look back 21 days instead of the default 7.
        def->days = 21;
        def->wildcard = e.wildcard;
        if (e.newsgroupFilter) {
            def->newsgroupsFilterOn = 1;
            def->newsgroupsInclude = 1;
            def->newsgroups = "food";
        }
        std::string error;
        // History files are made before Insert, so a failure is logged and that example is left
        // out, and the set never holds an example without its files.
        if (!CreateHistoryFiles(AppDirectory(), HistoryKind::AltaVista, def->historyBase, &error)) {
            LogAVNewsEvent(CEventLog::Error, e.name, "Unable to create the history files: " + error);
            continue;
        }
        Insert(std::move(def));
    }
}

void CAVNewsSearchSet::EditServerProperties(std::string&)
{
    // The name argument is not used; the dialog request carries only the set.
    EngineDialogRequest request;
    request.set = this;
    RunDialog(request);
}
