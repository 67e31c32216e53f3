#pragma once
// What the feedback dialog does once a button is pressed: a feedback mail, a problem report with
// the diagnostics attached, and the diagnostics saved to a file. Mail leaves through the mail
// dispatcher on the road the ReplyMailClient setting chooses; the browser road carries subject and
// body in its "mailto:" URL. Message boxes go through the prompt service. UI thread only.

#include <functional>
#include <string>

class CEventLog;
class CMailDispatcher;

namespace qs {
class SettingsStore;
}

// The attachment name of a problem report's diagnostics and the name proposed when saving them.
inline constexpr const char* kDiagnosticsFileName = "QSDiags.txt";
// Where feedback goes when the `FeedbackAddress` setting is missing or empty.
inline constexpr const char* kDefaultFeedbackAddress = "quillsweep-feedback@tessivane.example";

struct CFeedbackContext
{
    std::string address;                // the feedback address (FeedbackAddress below)
    int replyMailClient = 1;            // the ReplyMailClient setting: 2 is the browser road
    CEventLog* eventLog = nullptr;      // the frame's event log; null gives an empty event log part
    qs::SettingsStore* store = nullptr; // the settings to list; null for the program's own store
};

// The `FeedbackAddress` value of the section "Settings", or the built-in default.
std::string FeedbackAddress(qs::SettingsStore& store);

// A user mail to the feedback address with the body "Quillsweep 1.4.5 Feedback:\r\n\r\n" (the
// program's version).
void SendFeedback(CMailDispatcher& dispatcher, const CFeedbackContext& context);

// A problem report: the system lines in the body and, when asked for, the event log and the
// settings as an attached "QSDiags.txt" (a 0600 file from mkstemp in $TMPDIR or /tmp, removed
// once the send returned; the desktop composer reads it later, so for that road it stays until
// the program ends). Without diagnostics nothing is attached. When the attachment cannot be made
// the diagnostics go into the body. On the browser road, which cannot attach, the user is asked
// first whether to send without them. `busy` (may be empty) is called with true while the report
// is built and with false before it is handed over. False when nothing was sent (the user said
// No).
bool SendProblemReport(CMailDispatcher& dispatcher, const CFeedbackContext& context, bool includeEventLog,
                       bool includeSettings, const std::function<void(bool)>& busy = {});

// The text that Save Diagnostics writes: "Quillsweep 1.4.5 Diagnostics\r\n\r\n", the system
// lines, then the event log part and the configuration part when asked for.
std::string DiagnosticsText(const CFeedbackContext& context, bool includeEventLog, bool includeSettings);

// Replaces the file at path with DiagnosticsText. On failure shows
// "Can't open file <path>, error = <errno>" and returns false.
bool SaveDiagnostics(const std::string& path, const CFeedbackContext& context, bool includeEventLog,
                     bool includeSettings);
