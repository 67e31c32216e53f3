/*
 * Keeps every news-server search together with the list of servers they name. The servers load
 * before the searches so that each loaded search can find its server by name, and the destructor
 * joins the engines before that list goes. The kind's hooks store the server name, keep each
 * search's groups in a ".groups" file beside its history files and describe its query. Server
 * edits are refused while a search of that server is not stopped. A rename moves the server's key
 * and group-list file and resaves each search naming it; a delete drops those searches first.
 */
#include "search/news/NNTPNewsSearchSet.h"

#include "platform/Prompts.h"
#include "search/core/DialogRunner.h"
#include "search/core/EventLog.h"
#include "search/core/TextCodecs.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearch.h"

#include <cstdio>
#include <unistd.h>

namespace {

// The ".groups" suffix here matches the group-file path that SaveSearchGroups and LoadSearchGroups
// build.
const SearchKindTraits kKind{CNNTPNewsSearchSet::kKindName, kNNTPSearchesKey, "Cache/NNTPNews",
                             HistoryKind::NewsServer, ".groups", false};

void ShowMessage(const std::string& text)
{
    qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

CNNTPNewsSearchSet::CNNTPNewsSearchSet(qs::SettingsStore& store, EngineFactory factory)
    : TSearchSet(store, kKind, std::move(factory)), m_servers(store)
{
    m_servers.LoadServers(); // first: a search names its server
    LoadSearches();
}

CNNTPNewsSearchSet::~CNNTPNewsSearchSet()
{
    // The engines' workers use the servers' records: they are joined before the list goes.
    ShutdownAll();
}

std::unique_ptr<CNNTPNewsSearchSet::Engine> CNNTPNewsSearchSet::MakeDefaultEngine(CNNTPNewsSearchDef& def)
{
    // Each search gets its own engine, bound to this set and to its definition.
    return std::make_unique<CNNTPNewsSearch>(*this, def);
}

// ---- what the skeleton asks of this kind ------------------------------------------------------

bool CNNTPNewsSearchSet::WriteOwnValues(const qs::RegKey& key, const CNNTPNewsSearchDef& def)
{
    // Only the server's name is written here; a search without a server writes an empty string.
    return qs::WriteRegString(key, "SearchServer", def.ServerName());
}

bool CNNTPNewsSearchSet::AdoptLoadedSearch(const qs::RegKey& key, CNNTPNewsSearchDef& def)
{
    std::string serverName;
    // An absent value reads as an empty name.
    qs::ReadRegString(key, "SearchServer", "", serverName);
    def.server = m_servers.FindServer(serverName);
    LoadSearchGroups(def);
    // Returning false keeps the search out of the set, after logging the warning and showing it.
    if (def.server)
        return true;
    // The key and files stay: the search comes back once its server exists again.
    const std::string text = "Unable to find NNTP server for search: " + def.name;
    LogNNTPNewsEvent(CEventLog::Warning, def.name, text);
    ShowMessage(text);
    return false;
}

void CNNTPNewsSearchSet::ResetForChangedCriteria(CNNTPNewsSearchDef& edited)
{
    // The next run searches every group from its first article again.
    edited.groups.ClearMarkers();
}

void CNNTPNewsSearchSet::DescribeSearch(const CNNTPNewsSearchDef& def, SearchInfoFields& fields) const
{
    fields.server = def.ServerName();
    fields.query = FormatNNTPQueryText(fields.server, def.subjectWords, def.fromWords);
}

// ---- group files -------------------------------------------------------------------------------

bool CNNTPNewsSearchSet::SaveSearchGroups(const CNNTPNewsSearchDef& def)
{
    // Without a history base there is no path for the group file, so this fails without logging.
    if (def.historyBase.empty())
        return false;
    std::string error;
    // For example, a history base "H1" gives AppDirectory() + "H1.groups".
    if (SaveSearchGroupFile(AppDirectory() + def.historyBase + ".groups", def.groups, &error))
        return true;
    LogNNTPNewsEvent(CEventLog::Error, def.name, "The group file could not be written: " + error);
    return false;
}

void CNNTPNewsSearchSet::LoadSearchGroups(CNNTPNewsSearchDef& def)
{
    // With no history base the groups stay as they are.
    if (!def.historyBase.empty())
        LoadSearchGroupFile(AppDirectory() + def.historyBase + ".groups", def.groups);
}

CNNTPGroupIndex CNNTPNewsSearchSet::LoadServerGroupIndex(const std::string& server)
{
    return CNNTPGroupIndex::FromFile(ServerGroupListPath(AppDirectory(), server)); // empty path: none
}

// ---- servers -------------------------------------------------------------------------------------

bool CNNTPNewsSearchSet::GetServerLogin(const std::string& server, std::string& user,
                                        std::string& password) const
{
    const CNNTPNewsServer* found = FindServer(server);
    // A server without a user name reports no login; the password is handed out only together with
    // a user name.
    if (!found || found->username.empty())
        return false;
    user = found->username;
    password = found->password;
    return true;
}

bool CNNTPNewsSearchSet::GetNextServer(CNameEntry* entry)
{
    std::string name;
    if (!m_servers.GetNext(name))
        return false;
    // A null entry only advances the walk and reports whether another server exists.
    if (entry)
        entry->name = name;
    return true;
}

bool CNNTPNewsSearchSet::AddServer(std::string& newName)
{
    auto server = std::make_unique<CNNTPNewsServer>();
    ServerDialogRequest request;
    request.server = server.get();
    request.set = this;
    // The new record joins the list only after OK and a valid, unused name; otherwise it is freed
    // on return.
    if (RunDialog(request) != DialogResult::Ok)
        return false;
    if (!IsValidServerName(server->name) || m_servers.FindServer(server->name))
        return false;
    newName = server->name;
    m_servers.Append(std::move(server));
    m_servers.SaveServers();
    return true;
}

bool CNNTPNewsSearchSet::SearchesOfServerBusy(const CNNTPNewsServer* server)
{
    for (auto& [name, entry] : m_searches)
        if (entry.def->server == server && StateOf(entry) != kSearchStopped)
            return true;
    return false;
}

void CNNTPNewsSearchSet::ResaveSearchesOf(const CNNTPNewsServer* server)
{
    for (auto& [name, entry] : m_searches)
        if (entry.def->server == server)
            SaveSearch(entry.def.get());
}

bool CNNTPNewsSearchSet::CanRenameServer(const CNNTPNewsServer* server, const std::string& newName)
{
    // other == server lets a server keep its own name, since the lookup then finds the record
    // itself.
    const CNNTPNewsServer* other = m_servers.FindServer(newName);
    // A running search of the server would save under the old name.
    return IsValidServerName(newName) && (!other || other == server) && !SearchesOfServerBusy(server);
}

void CNNTPNewsSearchSet::MoveServerRecord(CNNTPNewsServer* server, const std::string& oldName)
{
    // The old key is deleted before the save, so the record is written only under its new name.
    m_servers.DeleteServerKey(oldName);
    m_servers.SaveServers();
    const std::string appDir = AppDirectory();
    // The list is the same server's: it moves with the name.
    std::rename(ServerGroupListPath(appDir, oldName).c_str(), ServerGroupListPath(appDir, server->name).c_str());
    // Each search stores its server's name, so every search of this server is written again with
    // the new one.
    ResaveSearchesOf(server);
}

void CNNTPNewsSearchSet::EditServerProperties(std::string& name)
{
    CNNTPNewsServer* server = m_servers.FindServer(name);
    if (!server)
        return;
    // The dialog edits a copy: a running search reads the record only when its run starts, and
    // a rename needs the searches idle.
    CNNTPNewsServer edited = *server;
    ServerDialogRequest request;
    request.server = &edited;
    request.set = this;
    if (RunDialog(request) != DialogResult::Ok)
        return;
    const std::string oldName = server->name;
    const bool renamed = edited.name != oldName;
    // A refused rename discards the whole edit, including changes other than the name.
    if (renamed && !CanRenameServer(server, edited.name)) {
        LogNNTPNewsEvent(CEventLog::Warning, oldName, "The server could not be renamed to " + FieldText(edited.name));
        return;
    }
    if (!edited.password.empty()) {
        // A password typed in replaces one that could not be read.
        edited.passwordUnreadable = false;
        edited.storedPasswordBlob.clear();
    }
    *server = edited;
    if (renamed) {
        MoveServerRecord(server, oldName);
        // The caller's name follows the rename.
        name = server->name;
    } else {
        m_servers.SaveServers();
    }
}

void CNNTPNewsSearchSet::RenameServer(const char* name, const char* newName)
{
    TryRenameServer(Str(name), Str(newName));
}

bool CNNTPNewsSearchSet::TryRenameServer(const std::string& name, const std::string& newName)
{
    CNNTPNewsServer* server = m_servers.FindServer(name);
    if (!server || !CanRenameServer(server, newName))
        return false;
    const std::string oldName = server->name;
    // The same name moves nothing and counts as success.
    if (oldName == newName)
        return true;
    server->name = newName;
    MoveServerRecord(server, oldName);
    return true;
}

void CNNTPNewsSearchSet::DeleteServer(const char* name)
{
    TryDeleteServer(Str(name));
}

bool CNNTPNewsSearchSet::TryDeleteServer(const std::string& name)
{
    CNNTPNewsServer* server = m_servers.FindServer(name);
    // Deleting is refused while any search of this server is not stopped.
    if (!server || SearchesOfServerBusy(server))
        return false;
    // Searches still naming the server leave the set as at a load without their server: their
    // keys and files stay, and they come back once a server of that name exists again.
    std::vector<std::string> orphans;
    // The names are collected first, so the walk over m_searches is over before DropSearch runs.
    for (auto& [searchName, entry] : m_searches)
        if (entry.def->server == server)
            orphans.push_back(searchName);
    for (const auto& searchName : orphans) {
        DropSearch(searchName);
        const std::string text = "Unable to find NNTP server for search: " + searchName;
        LogNNTPNewsEvent(CEventLog::Warning, searchName, text);
        ShowMessage(text);
    }
    // The name is copied because Remove below drops the record it belongs to.
    const std::string serverName = server->name;
    m_servers.DeleteServerKey(serverName);
    ::unlink(ServerGroupListPath(AppDirectory(), serverName).c_str());
    m_servers.Remove(serverName);
    return true;
}

// ---- example -------------------------------------------------------------------------------------

void CNNTPNewsSearchSet::CreateExampleSearches()
{
    const char* const kName = "Example - MS Word Tables/Graphs";
    // An existing search of that name is left alone, so repeated calls add nothing.
    if (HasSearch(kName))
        return;
    auto def = std::make_unique<CNNTPNewsSearchDef>();
    std::string error;
    // The history files come first: if they cannot be made, nothing is added and the definition is
    // freed.
    if (!CreateHistoryFiles(AppDirectory(), HistoryKind::NewsServer, def->historyBase, &error)) {
        LogNNTPNewsEvent(CEventLog::Error, kName, "Unable to create the history files: " + error);
        return;
    }
    def->name = kName;
    def->description = "This example searches a subset of groups on a specific NNTP server.";
    def->subjectWords = "table graph";
    def->subjectAny = true;
    for (const char* group : {"microsoft.public.word.applicationerrors", "microsoft.public.word.conversions",
                              "microsoft.public.word.docmanagement", "microsoft.public.word.drawing-graphics",
                              "microsoft.public.word.formattinglongdocs", "microsoft.public.word.pagelayout",
                              "microsoft.public.word.tables"})
        def->groups.Add(group);
    // An existing server of that name is reused; otherwise one is appended and the list is saved
    // before the search names it.
    CNNTPNewsServer* server = m_servers.FindServer(kExampleServer);
    if (!server) {
        server = m_servers.Append(std::make_unique<CNNTPNewsServer>(kExampleServer));
        m_servers.SaveServers();
    }
    def->server = server;
    Insert(std::move(def)); // the save writes the group file too
}
