#pragma once
// The configured news servers: a name that is also the host to connect to, and the user name and
// password for AUTHINFO. Kept in the settings store under "NNTPNews\Servers\<name>" with
// ServerUsername (string) and ServerPassword (a binary value sealed by the per-user data
// protection). A plain string found under ServerPassword is an older, unprotected value: it is
// read as the password and written sealed at the next save.
//
// All operations run on the UI thread. A run copies a server's name and credentials when it
// starts, so an edit never changes a record under a worker.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qs {
class SettingsStore;
}

inline constexpr const char* kNNTPServersKey = "NNTPNews\\Servers";
inline constexpr size_t kMaxServerNameChars = 255;

class CNNTPNewsServer
{
public:
    CNNTPNewsServer() = default;
    explicit CNNTPNewsServer(std::string serverName) : name(std::move(serverName)) {}

    std::string name;     // host name; also names the settings key and the newsgroup list file
    std::string username; // empty: the server needs no authentication
    std::string password;

    // A stored password that could not be unsealed (another user's key, a damaged value). The
    // password then reads as empty, and while it stays empty the next save writes the stored
    // value back unchanged rather than replacing it by an empty one.
    bool passwordUnreadable = false;
    std::string storedPasswordBlob;
};

// Host names only (letters, digits, '.', '-', or a bracketed IPv6 address), 1 to 255 characters:
// a server name also names a settings key and a file.
bool IsValidServerName(const std::string& name);
// ASCII case folding: server names are host names.
bool ServerNamesEqual(const std::string& a, const std::string& b);

// The check of a server name typed in the news server dialog, for the server whose name is now
// currentName (empty for a new one). The name is trimmed of blanks at both ends into `name`.
// Returns the refusal to show, or empty when the name is accepted: it must not be empty, must be
// a host name, and must not be another server's name ignoring case (findServer: the set's lookup,
// ignoring case). A name different from currentName only in case finds the server itself and is
// refused too.
std::string CheckServerName(const std::string& typed, const std::string& currentName,
                            const std::function<bool(const std::string&)>& findServer, std::string& name);

class CNNTPServerList
{
public:
    explicit CNNTPServerList(qs::SettingsStore& store) : m_store(store) {}

    // Appends every server stored under "NNTPNews\Servers". A key whose name is no host name is
    // skipped with a warning event; an unreadable password with another.
    void LoadServers();
    // Writes every server in one transaction; false (with an error event) when it failed.
    bool SaveServers();
    // Writes one server's values; false when the key cannot be written.
    bool SaveServer(const CNNTPNewsServer& server);
    bool DeleteServerKey(const std::string& name);

    CNNTPNewsServer* FindServer(const std::string& name) const; // ignoring case
    CNNTPNewsServer* Append(std::unique_ptr<CNNTPNewsServer> server);
    // Removes (and frees) the first server of that name ignoring case; false when none.
    bool Remove(const std::string& name);

    int GetCount() const { return static_cast<int>(m_servers.size()); }
    const std::vector<std::unique_ptr<CNNTPNewsServer>>& Servers() const { return m_servers; }

    // Enumeration for the views.
    void BeginEnum() { m_enumPosition = 0; }
    bool GetNext(std::string& name);

    qs::SettingsStore& Store() { return m_store; }

private:
    qs::SettingsStore& m_store;
    std::vector<std::unique_ptr<CNNTPNewsServer>> m_servers;
    size_t m_enumPosition = static_cast<size_t>(-1); // at the end until BeginEnum
};

// Logs with the source "NNTP News: " + name (a search or a server).
void LogNNTPNewsEvent(int type, const std::string& name, const std::string& text);
