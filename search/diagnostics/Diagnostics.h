#pragma once
// The diagnostics text of a problem report: system lines, the newest event log records and a
// typed listing of the settings store. Lines end CR LF. Secrets never enter the text: values
// named ProxyAuth or ServerPassword (in any letter case) and every value stored in sealed form are
// left out, and the credentials of an address inside any value, key name or event (its source
// too) are masked (MaskUrlCredentials). UI thread (the event log is read the way its list reads it).

#include "platform/SettingsStore.h"

#include <cstddef>
#include <string>

class CEventLog;

// At most this many of the newest event log records go into the diagnostics.
inline constexpr std::size_t kDiagnosticEvents = 100;

// "\r\n", then "Linux <release> <version>\r\n" and the HTTP library's version line; a line whose
// query fails is left out.
void AppendSystemDiagnostics(std::string& text);

// "===Start of Eventlog (last N events)===\r\n", the newest records (at most `maximum`, oldest
// first), each as date, type, source and text separated by TABs, then "===End of Eventlog===\r\n".
// N is the number of records that follow. A null log gives the two frame lines with N = 0.
void AppendEventLogDiagnostics(CEventLog* log, std::string& text, std::size_t maximum = kDiagnosticEvents);

// "===Start of Configuration===\r\n", the values of "Settings", each AltaVista search, and, when
// the store has "NNTPNews", each news server and news-server search, then
// "===End of Configuration===\r\n".
void AppendConfigurationDiagnostics(qs::SettingsStore& store, std::string& text);

// One line per value of parent\subkey: indent + name + "=" + value text + "\r\n". Strings as they
// are (CR and LF written as "\r" and "\n"), numbers as "%#x", any other type "Bad Data Type".
// Nothing when the key does not exist.
void AppendRegistryKeyValues(const qs::RegKey& parent, const std::string& subkey, const std::string& indent,
                             std::string& text);
