/*
 * Builds the plain-text diagnostics: system lines from the kernel and HTTP library queries, the
 * newest event log records, and a listing of settings values. AppendConfigurationDiagnostics walks
 * fixed keys of the settings store, AppendSubkeys enumerates each child, and
 * AppendRegistryKeyValues drops secrets through IsSecret and renders each remaining value through
 * ValueText. Every line ends CR LF, and line breaks inside names and values are escaped so that
 * one value always fills exactly one line. Each function only appends to the caller's string.
 */
#include "search/diagnostics/Diagnostics.h"

#include "platform/DataProtection.h"
#include "platform/SystemInfo.h"
#include "search/core/EventLog.h"
#include "search/core/TextCodecs.h"

#include <cstdio>
#include <strings.h>
#include <vector>

namespace {

// Values that hold credentials, whatever the letter case their writer used.
const char* const kSecretNames[] = {"ProxyAuth", "ServerPassword"};

// A name matches the fixed list without regard to letter case; beyond that, a binary value whose
// bytes LooksProtected reports as sealed is dropped too. Other types are not inspected by content
// here.
bool IsSecret(const std::string& name, const qs::RegValue& value)
{
    for (const char* secret : kSecretNames)
        if (::strcasecmp(name.c_str(), secret) == 0)
            return true;
    return value.type == qs::RegType::Binary && qs::LooksProtected(value.data);
}

// One value per line: a CR or LF inside it must not start a line of its own.
std::string EscapeLineBreaks(const std::string& text)
{
    std::string out;
    // Escaping only ever grows the text, so its size is a lower bound: "a\r\nb" (4 chars) becomes
    // "a\\r\\nb" (6 chars).
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string ValueText(const qs::RegKey& key, const std::string& name, const qs::RegValue& value)
{
    // Credentials are masked on the raw value, before line breaks are escaped.
    if (value.type == qs::RegType::String)
        return EscapeLineBreaks(MaskUrlCredentials(value.data));
    if (value.type == qs::RegType::Dword) {
        char buffer[16];
        // The number is read again through ReadRegDword, with 0 as the fallback. A buffer of 16
        // holds the longest result "0xffffffff" (10 chars plus NUL). The "#" flag adds no prefix
        // to zero, which prints as "0".
        std::snprintf(buffer, sizeof(buffer), "%#x", qs::ReadRegDword(key, name.c_str(), 0));
        return buffer;
    }
    // Binary values not caught by IsSecret land here, so raw bytes never enter the text.
    return "Bad Data Type";
}

std::string Join(const std::string& parent, const std::string& child)
{
    // An empty parent gives the child alone, so the root "" joined with "Settings" is "Settings",
    // not "\\Settings".
    return parent.empty() ? child : parent + "\\" + child;
}

// Each subkey of key: its name indented, then its values one level deeper.
void AppendSubkeys(qs::SettingsStore& store, const std::string& key, std::string& text)
{
    const qs::RegKey parent{&store, key};
    for (const std::string& name : store.EnumSubkeys(key)) {
        // A news server may be stored under an address that holds its credentials.
        text += "   " + MaskUrlCredentials(name) + "\r\n";
        // The real, unmasked name is passed because it forms the key path; only the printed
        // heading is masked. Names are indented three spaces and their values six.
        AppendRegistryKeyValues(parent, name, "      ", text);
    }
}

} // namespace

void AppendSystemDiagnostics(std::string& text)
{
    text += "\r\n";
    std::string release, version;
    // When the query fails, the Linux line is left out entirely.
    if (qs::KernelRelease(release, version))
        text += "Linux " + release + " " + version + "\r\n";
    const std::string http = qs::HttpLibraryVersion();
    if (!http.empty())
        text += http + "\r\n";
}

void AppendEventLogDiagnostics(CEventLog* log, std::string& text, std::size_t maximum)
{
    std::vector<CEventRecord> records;
    if (log != nullptr) {
        CEventRecord record;
        log->BeginRead();
        while (log->ReadNext(&record))
            records.push_back(record);
    }
    // The count is known only after every record has been read, so records are gathered first. For
    // example, 250 records with a maximum of 100 give first = 150 and the header "last 100". A
    // maximum of 0 leaves only the frame lines.
    const std::size_t first = records.size() > maximum ? records.size() - maximum : 0;
    text += "===Start of Eventlog (last " + std::to_string(records.size() - first) + " events)===\r\n";
    std::string line;
    for (std::size_t i = first; i < records.size(); ++i) {
        CEventLog::FormatRecord(records[i], line);
        text += line;
    }
    text += "===End of Eventlog===\r\n";
}

void AppendConfigurationDiagnostics(qs::SettingsStore& store, std::string& text)
{
    text += "===Start of Configuration===\r\n";
    // A store that is not open yields just the two frame lines.
    if (store.IsOpen()) {
        text += "Settings:\r\n";
        AppendRegistryKeyValues(qs::RegKey{&store, ""}, "Settings", "   ", text);
        // This heading is always written, even when "AVNews" is missing, whereas the news-server
        // headings appear only with their keys.
        text += "AltaVista Searches:\r\n";
        if (store.KeyExists("AVNews"))
            AppendSubkeys(store, "AVNews", text);
        if (store.KeyExists("NNTPNews")) {
            if (store.KeyExists("NNTPNews\\Servers")) {
                text += "NNTP Servers:\r\n";
                AppendSubkeys(store, "NNTPNews\\Servers", text);
            }
            if (store.KeyExists("NNTPNews\\Searches")) {
                text += "NNTP Searches:\r\n";
                AppendSubkeys(store, "NNTPNews\\Searches", text);
            }
        }
    }
    text += "===End of Configuration===\r\n";
}

void AppendRegistryKeyValues(const qs::RegKey& parent, const std::string& subkey, const std::string& indent,
                             std::string& text)
{
    // A key without a store produces nothing.
    if (parent.store == nullptr)
        return;
    qs::SettingsStore& store = *parent.store;
    const qs::RegKey key{&store, Join(parent.path, subkey)};
    if (!store.KeyExists(key.path))
        return;
    for (const std::string& name : store.EnumValues(key.path)) {
        auto value = store.GetValue(key.path, name);
        // A value that cannot be read is skipped without a line.
        if (!value || IsSecret(name, *value))
            continue;
        // The name has its line breaks escaped but is not masked.
        text += indent + EscapeLineBreaks(name) + "=" + ValueText(key, name, *value) + "\r\n";
    }
}
