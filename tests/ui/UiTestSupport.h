/*
 * Gives the GUI tests an application object, a scratch home and a scripted search set. EnsureApp
 * builds the QApplication on its first call only, and UseOffscreenScreens counts only when it runs
 * before that call, since the platform is read when the application is built. FakeSearchSet keeps
 * its searches in a map keyed by name, so enumeration runs in name order. Its cursors are shared
 * state: BeginSearchEnum must come before GetNextSearchInfo, OpenHitList before GetNextHit, and
 * BeginServerEnum before GetNextServer.
 */
#pragma once
// Shared by the GUI tests: the one QApplication (made on first use, offscreen), a temporary home
// folder per test, and an in-memory search set whose searches and servers the tests set up.

#include "search/core/NewsSearchSet.h"
#include "search/core/SearchHit.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The statics outlive every test. QApplication needs argc and argv to stay valid for its lifetime,
// and the application is never deleted, so each call returns the same pointer.
inline QApplication* EnsureApp()
{
    static int argc = 1;
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    // An already set platform wins, such as xcb from the runner or the one set by
    // UseOffscreenScreens; only an unset variable falls back to offscreen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Gives the offscreen platform the screens of `configFile` (a JSON file under tests/, e.g. a
// screen of 1,024 x 768; the platform's own is smaller). Call it before the application is made,
// as a static initialiser does; a test run on another platform keeps it.
inline bool UseOffscreenScreens(const char* configFile)
{
    // An unset or plain "offscreen" value becomes, for example,
    // "offscreen:configfile=<source>/tests/screens.json". Any other value, including offscreen
    // with options already given, stays as it is. The result is true either way.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM",
                QByteArray("offscreen:configfile=") + QS_SOURCE_DIR "/tests/" + configFile);
    return true;
}

// A fresh folder set as $QUILLSWEEP_HOME for the object's lifetime.
class TempHome
{
public:
    TempHome()
    {
        // mkdtemp fills in the XXXXXX in place. The path it leaves has no trailing slash, which
        // Dir() adds.
        char tmpl[] = "/tmp/qs-ui-XXXXXX";
        m_path = mkdtemp(tmpl);
        std::filesystem::create_directories(m_path + "/Cache");
        setenv("QUILLSWEEP_HOME", m_path.c_str(), 1);
    }
    ~TempHome()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    std::string Dir() const { return m_path + "/"; }

private:
    std::string m_path;
};

// Searches and servers in memory; every operation the views call is recorded in `calls`.
class FakeSearchSet : public CNewsSearchSet
{
public:
    // One search as the views read it, plus the hits GetNextHit hands out in vector order.
    struct Search
    {
        CSearchInfo info;
        std::vector<CSearchHit> hits;
    };

    explicit FakeSearchSet(std::string kind) : m_kind(std::move(kind)) {}

    void AddSearch(const std::string& name, int state = kSearchStopped, bool newResults = false,
                   const std::string& server = "")
    {
        Search s;
        s.info.name = name;
        s.info.state = state;
        s.info.newResults = newResults;
        s.info.server = server;
        s.info.status = "Search Stopped";
        s.info.hitCount = "0                   ";
        // Adding a name that already exists replaces that search, and its hits start empty again.
        m_searches[name] = s;
    }
    // Throws std::out_of_range for an unknown name.
    Search& At(const std::string& name) { return m_searches.at(name); }
    // Filled by the tests directly; GetNextServer walks it in order.
    std::vector<std::string> servers;
    // Each entry is the operation and its arguments joined by spaces, e.g. "rename A B", so tests
    // can compare the sequence.
    std::vector<std::string> calls;

    void GetEngineInfo(CEngineInfo* info) override
    {
        info->kindName = m_kind;
        info->version = "1.4.5";
    }
    bool CreateSearch(std::string&) override { return false; }
    bool CreateSearchWithWizard(std::string&) override
    {
        calls.push_back("wizard");
        return false;
    }
    void RenameSearch(const char* name, const char* newName) override
    {
        calls.push_back(std::string("rename ") + name + " " + newName);
        // Extracting the node lets its key change in place. For an unknown name, or a new name
        // holding '/', the node goes back unchanged, yet the call is still recorded.
        auto node = m_searches.extract(name);
        if (node.empty() || std::string(newName).find('/') != std::string::npos) {
            if (!node.empty())
                m_searches.insert(std::move(node));
            return;
        }
        node.key() = newName;
        node.mapped().info.name = newName;
        m_searches.insert(std::move(node));
    }
    void CopySearch(const char*, const char*) override {}
    void DeleteSearch(const char* name) override
    {
        calls.push_back(std::string("delete ") + name);
        m_searches.erase(name);
    }
    void EditSearchProperties(const char* name) override
    {
        calls.push_back(std::string("properties ") + name);
    }
    int GetSearchCount() override { return static_cast<int>(m_searches.size()); }
    int BeginSearchEnum() override
    {
        m_enum = m_searches.begin();
        // The count is only 0 or 1, telling whether any search exists, not how many.
        return m_searches.empty() ? 0 : 1;
    }
    bool GetNextSearchInfo(CSearchInfo* info) override
    {
        if (m_enum == m_searches.end())
            return false;
        *info = m_enum->second.info;
        ++m_enum;
        return true;
    }
    bool GetSearchInfo(const char* name, CSearchInfo* info) override
    {
        auto it = m_searches.find(name);
        if (it == m_searches.end())
            return false;
        *info = it->second.info;
        return true;
    }
    int GetHitCount(const char* name) override
    {
        auto it = m_searches.find(name);
        return it == m_searches.end() ? 0 : static_cast<int>(it->second.hits.size());
    }
    // The hit order and flags are ignored. Only the name opened last yields hits, starting again
    // from the first one.
    void OpenHitList(const char* name, int, bool, bool) override
    {
        m_hitPos = 0;
        m_hitName = name;
    }
    CSearchHit* GetNextHit(const char* name) override
    {
        auto it = m_searches.find(name);
        if (it == m_searches.end() || m_hitName != name || m_hitPos >= it->second.hits.size())
            return nullptr;
        // The pointer points into the search's vector. It stays usable only while that search's
        // hits are left unchanged.
        return &it->second.hits[m_hitPos++];
    }
    bool GetHitUrl(const char*, std::string&) override { return false; }
    bool StartSearch(const char*) override { return false; }
    bool StopSearch(const char*) override { return false; }
    void StartAllAutoSearches() override { calls.push_back("startAllAuto"); }
    void StartAllSearches() override {}
    void StopAllSearches() override {}
    bool IsSearchStarted(const char* name) override
    {
        auto it = m_searches.find(name);
        return it != m_searches.end() && IsSearchStartedState(it->second.info.state);
    }
    bool SearchExists(const char* name) override { return m_searches.count(name) != 0; }
    bool IsAutoSearchEnabled(const char*) override { return false; }
    bool CanUseWizard() override { return true; }
    void NoOperation() override {}
    bool MarkAllHits(const char*, int) override { return false; }
    bool MarkHit(const char*, const char*, int) override { return false; }
    void ClearSearchResults(const char*) override {}

    void DeleteServer(const char* name) override
    {
        calls.push_back(std::string("deleteServer ") + name);
        // std::erase removes every copy of the name, not only the first.
        std::erase(servers, std::string(name));
    }
    void RenameServer(const char* name, const char* newName) override
    {
        calls.push_back(std::string("renameServer ") + name + " " + newName);
        // Every entry equal to the old name is renamed.
        for (auto& s : servers)
            if (s == name)
                s = newName;
    }
    int GetServerCount() override { return static_cast<int>(servers.size()); }
    void BeginServerEnum() override { m_serverPos = 0; }
    bool GetNextServer(CNameEntry* entry) override
    {
        if (m_serverPos >= servers.size())
            return false;
        entry->name = servers[m_serverPos++];
        return true;
    }
    void CreateExampleSearches() override { calls.push_back("examples"); }

private:
    std::string m_kind;
    std::map<std::string, Search> m_searches;
    std::map<std::string, Search>::iterator m_enum;
    size_t m_hitPos = 0;
    std::string m_hitName;
    size_t m_serverPos = 0;
};

#include <ostream>
// Lets googletest show QString values in failure messages as quoted text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
