/*
 * Checks and compares news server names, vets a name typed in the dialog, and keeps the server
 * list in the settings store. LoadServers turns each subkey into a record, unsealing a binary
 * password or taking an older plain string as it is. SaveServer writes one record back in a
 * transaction, sealing the password or, when a stored one could not be unsealed and none was
 * typed, writing the old sealed bytes back. FindServer and Remove match names with ASCII case
 * folding, and Remove keeps a running enumeration from skipping a server.
 */
#include "search/news/NNTPNewsServer.h"

#include "platform/DataProtection.h"
#include "platform/SettingsStore.h"
#include "platform/TcpSocket.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"

#include <algorithm>

namespace {


bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ServerKeyPath(const std::string& name)
{
    return std::string(kNNTPServersKey) + "\\" + name;
}

} // namespace

bool IsValidServerName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxServerNameChars)
        return false;
    // At least two characters must sit between the brackets: "[::]" (size 4) hands "::" to the
    // IPv6 check.
    if (name.front() == '[') {
        if (name.size() < 4 || name.back() != ']')
            return false;
        return qs::IsIPv6Address(name.substr(1, name.size() - 2));
    }
    // "." and ".." would name no host and make odd file names.
    if (name == "." || name == "..")
        return false;
    return std::all_of(name.begin(), name.end(), IsHostChar);
}

bool ServerNamesEqual(const std::string& a, const std::string& b)
{
    // The sizes are compared first so std::equal never reads past b. Only A to Z fold, so any
    // other byte must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

std::string CheckServerName(const std::string& typed, const std::string& currentName,
                            const std::function<bool(const std::string&)>& findServer, std::string& name)
{
    const size_t first = typed.find_first_not_of(" \t");
    // Only spaces and tabs are trimmed. A name typed as blanks alone leaves name empty and gets
    // the first refusal.
    name = first == std::string::npos ? std::string()
                                      : typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
    if (name.empty())
        return "You must enter a News Server Name";
    // The name is the host connected to, and it names a settings key and a file.
    if (!IsValidServerName(name))
        return "The News Server Name must be a host name of at most 255 characters: letters, digits, '.' "
               "and '-', or an IPv6 address in brackets";
    // An unchanged name skips the lookup, so a server can be saved under its own name. Without a
    // findServer there is no duplicate check.
    if (name != currentName && findServer && findServer(name))
        return "News Server Name already exists";
    return {};
}

void LogNNTPNewsEvent(int type, const std::string& name, const std::string& text)
{
    // Nothing is logged when no core services are available.
    if (auto* services = CoreServices())
        services->LogEvent(type, ("NNTP News: " + name).c_str(), text.c_str());
}

void CNNTPServerList::LoadServers()
{
    for (const auto& keyName : m_store.EnumSubkeys(kNNTPServersKey)) {
        // The name is checked before it is joined into a key path, so a stored key with a blank or
        // a backslash never becomes a server.
        if (!IsValidServerName(keyName)) {
            LogNNTPNewsEvent(CEventLog::Warning, keyName, "Server skipped: its name is not a host name");
            continue;
        }
        auto key = qs::OpenRegKey(m_store, ServerKeyPath(keyName), false);
        // A key that is listed but cannot be opened is skipped without an event.
        if (!key)
            continue;
        auto server = std::make_unique<CNNTPNewsServer>(keyName);
        qs::ReadRegString(*key, "ServerUsername", "", server->username);
        switch (qs::QueryRegType(*key, "ServerPassword")) {
        case qs::RegType::String: // an older, unprotected value: sealed at the next save
            qs::ReadRegString(*key, "ServerPassword", "", server->password);
            break;
        case qs::RegType::Binary: {
            std::string blob;
            qs::ReadRegBinary(*key, "ServerPassword", blob);
            // An empty binary value leaves the password empty, with no unseal attempt and no
            // warning.
            if (blob.empty())
                break;
            std::string error;
            if (auto plain = qs::Unprotect(blob, &error)) {
                server->password = std::move(*plain);
            } else {
                // The sealed bytes are kept so that SaveServer can write them back unchanged while
                // the password stays empty.
                server->passwordUnreadable = true;
                server->storedPasswordBlob = std::move(blob);
                LogNNTPNewsEvent(CEventLog::Warning, keyName,
                                 "The stored password could not be read and is kept as it was" +
                                     (error.empty() ? std::string() : ": " + error));
            }
            break;
        }
        default:
            break;
        }
        m_servers.push_back(std::move(server));
    }
}

bool CNNTPServerList::SaveServer(const CNNTPNewsServer& server)
{
    if (!IsValidServerName(server.name))
        return false;
    const std::string path = ServerKeyPath(server.name);
    qs::SettingsStore::Transaction transaction(m_store);
    bool ok = m_store.SetValue(path, "ServerUsername", {qs::RegType::String, server.username});
    std::string blob;
    bool writePassword = true;
    // Three cases. An unreadable stored password with none typed writes the old sealed bytes. A
    // typed password is sealed. An empty password with nothing unreadable writes an empty blob.
    if (server.passwordUnreadable && server.password.empty()) {
        blob = server.storedPasswordBlob;
    } else if (!server.password.empty()) {
        std::string error;
        if (auto sealed = qs::Protect(server.password, &error)) {
            blob = std::move(*sealed);
        } else {
            // Never fall back to the clear: the stored value stays until sealing works again.
            writePassword = false;
            LogNNTPNewsEvent(CEventLog::Error, server.name,
                             "The password could not be protected and was not saved: " + error);
        }
    }
    if (writePassword)
        ok = m_store.SetProtectedValue(path, "ServerPassword", blob) && ok;
    // When sealing fails, the user name is still committed, but the save reports false.
    return ok && transaction.Commit() && writePassword;
}

bool CNNTPServerList::SaveServers()
{
    qs::SettingsStore::Transaction transaction(m_store);
    bool ok = true;
    for (const auto& server : m_servers)
        ok = SaveServer(*server) && ok;
    // Commit is evaluated before ok, so it still runs after a failed server.
    ok = transaction.Commit() && ok;
    if (!ok)
        LogNNTPNewsEvent(CEventLog::Error, "Servers",
                         "The news servers could not all be saved: " + m_store.LastError());
    return ok;
}

bool CNNTPServerList::DeleteServerKey(const std::string& name)
{
    // The name check keeps a name with a backslash or other non-host character from reaching
    // DeleteKey as a path.
    if (name.empty() || !IsValidServerName(name))
        return false;
    return m_store.DeleteKey(ServerKeyPath(name));
}

CNNTPNewsServer* CNNTPServerList::FindServer(const std::string& name) const
{
    for (const auto& server : m_servers)
        if (ServerNamesEqual(server->name, name))
            return server.get();
    return nullptr;
}

CNNTPNewsServer* CNNTPServerList::Append(std::unique_ptr<CNNTPNewsServer> server)
{
    m_servers.push_back(std::move(server));
    // The returned pointer stays valid across later appends because the vector holds unique_ptrs.
    // It is freed by Remove.
    return m_servers.back().get();
}

bool CNNTPServerList::Remove(const std::string& name)
{
    auto it = std::find_if(m_servers.begin(), m_servers.end(),
                           [&](const auto& s) { return ServerNamesEqual(s->name, name); });
    if (it == m_servers.end())
        return false;
    size_t index = static_cast<size_t>(it - m_servers.begin());
    m_servers.erase(it);
    // Only a removal before the cursor moves it. With the cursor at 3, removing index 1 moves it
    // to 2, so the server that was at 3 still comes next. The no-enumeration value is left alone.
    if (m_enumPosition != static_cast<size_t>(-1) && index < m_enumPosition)
        --m_enumPosition;
    return true;
}

bool CNNTPServerList::GetNext(std::string& name)
{
    // Before BeginEnum the position is the maximum size_t, so this returns false at once.
    if (m_enumPosition >= m_servers.size())
        return false;
    name = m_servers[m_enumPosition++]->name;
    return true;
}
