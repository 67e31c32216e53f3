#pragma once
// The AltaVista kind of search set: its definitions (one settings key each under "AVNews"), kept
// and run through the shared set skeleton (search/sets/SearchSet.h). What is its own: the 35
// stored values, the syntax-error message, the last search time an edit resets, the engine
// dialog and the two example searches.

#include "search/sets/SearchSet.h"
#include "search/web/AVNewsSearchDef.h"

#include <string>

class CAVNewsSearchSet : public TSearchSet<CAVNewsSearchSet, CAVNewsSearchDef>
{
public:
    static constexpr const char* kKindName = "AltaVista News Search";
    static constexpr const char* kKeyName = "AVNews";
    // Logs with the source "AltaVista News: " + search name.
    static void LogAVNewsEvent(int type, const std::string& searchName, const std::string& text);

    // Makes the "Cache/AVNews" folder and loads the searches. Without a factory a search gets no
    // engine (the program passes MakeAVEngineFactory()).
    explicit CAVNewsSearchSet(qs::SettingsStore& store, EngineFactory factory = {});
    // Stops every run and joins its workers while the set can still save their ends.
    ~CAVNewsSearchSet() override { ShutdownAll(); }

    void EditServerProperties(std::string& name) override;
    void CreateExampleSearches() override;

protected:
    qs::ValueTable<CAVNewsSearchDef> Values() const override { return AVSearchValues(); }
    void ResetForChangedCriteria(CAVNewsSearchDef& edited) override;
    void ResetCopy(CAVNewsSearchDef& copy) override;
    void DescribeSearch(const CAVNewsSearchDef& def, SearchInfoFields& fields) const override;
    void BeforeHitListRead(const std::string& name) override;
};
