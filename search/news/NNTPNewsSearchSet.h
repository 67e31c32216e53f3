#pragma once
// The news-server kind of search set: the configured news servers ("NNTPNews\Servers") and the
// searches ("NNTPNews\Searches", one key each, plus a group file beside their history files),
// kept and run through the shared set skeleton (search/sets/SearchSet.h). What is its own: the
// stored values with the search's server, the group files, the server operations, the markers
// an edit clears, and the example search with its server.
// All operations run on the UI thread; SaveSearchSnapshot and LogNNTPNewsEvent also on workers.

#include "search/news/NNTPGroupIndex.h"
#include "search/news/NNTPNewsSearchDef.h"
#include "search/news/NNTPNewsServer.h"
#include "search/sets/SearchSet.h"

#include <string>
#include <vector>

class CNNTPNewsSearchSet : public TSearchSet<CNNTPNewsSearchSet, CNNTPNewsSearchDef>
{
public:
    static constexpr const char* kKindName = "News Server Search";
    static constexpr const char* kExampleServer = "news.eternal-september.org";

    // Makes the "Cache/NNTPNews" folder and loads the servers, then the searches. Without a
    // factory a search gets the real engine (CNNTPNewsSearch).
    explicit CNNTPNewsSearchSet(qs::SettingsStore& store, EngineFactory factory = {});
    ~CNNTPNewsSearchSet() override;

    // ---- servers --------------------------------------------------------------------------
    bool AddServer(std::string& newName) override;
    void DeleteServer(const char* name) override;
    void RenameServer(const char* name, const char* newName) override;
    void EditServerProperties(std::string& name) override;
    int GetServerCount() override { return m_servers.GetCount(); }
    void BeginServerEnum() override { m_servers.BeginEnum(); }
    bool GetNextServer(CNameEntry* entry) override;
    void CreateExampleSearches() override;

    // The same operations with their outcome.
    bool TryRenameServer(const std::string& name, const std::string& newName);
    bool TryDeleteServer(const std::string& name);

    CNNTPNewsServer* FindServer(const std::string& name) const { return m_servers.FindServer(name); }
    // The stored login of a server (names compared ignoring case); false when it has none, so
    // the fetch goes without authentication.
    bool GetServerLogin(const std::string& server, std::string& user, std::string& password) const;
    void LoadServers() { m_servers.LoadServers(); }
    bool SaveServers() { return m_servers.SaveServers(); }

    // ---- group files ------------------------------------------------------------------------
    bool SaveSearchGroups(const CNNTPNewsSearchDef& def);
    void LoadSearchGroups(CNNTPNewsSearchDef& def);
    // The server's newsgroup list as the newsgroup selection lists it, each name once; empty when
    // it was never fetched.
    CNNTPGroupIndex LoadServerGroupIndex(const std::string& server);

protected:
    qs::ValueTable<CNNTPNewsSearchDef> Values() const override { return NNTPSearchValues(); }
    std::unique_ptr<Engine> MakeDefaultEngine(CNNTPNewsSearchDef& def) override;
    bool WriteOwnValues(const qs::RegKey& key, const CNNTPNewsSearchDef& def) override;
    bool AdoptLoadedSearch(const qs::RegKey& key, CNNTPNewsSearchDef& def) override;
    bool SaveOwnFiles(const CNNTPNewsSearchDef& def) override { return SaveSearchGroups(def); }
    bool IsUsable(const CNNTPNewsSearchDef& def) const override { return def.server != nullptr; }
    void ResetForChangedCriteria(CNNTPNewsSearchDef& edited) override;
    void DescribeSearch(const CNNTPNewsSearchDef& def, SearchInfoFields& fields) const override;

private:
    bool SearchesOfServerBusy(const CNNTPNewsServer* server);
    void ResaveSearchesOf(const CNNTPNewsServer* server);
    bool CanRenameServer(const CNNTPNewsServer* server, const std::string& newName);
    // The server record renamed already: its key, group list and searches follow the name.
    void MoveServerRecord(CNNTPNewsServer* server, const std::string& oldName);

    CNNTPServerList m_servers;
};
