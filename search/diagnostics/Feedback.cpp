/*
 * Carries out the feedback dialog's three actions: a plain feedback mail, a problem report, and
 * saving the diagnostics to a file. Each mail is built by UserMail and handed to Send, which
 * chooses a URL hand-over or a direct send from context.replyMailClient. A problem report's
 * diagnostics go into a temporary Attachment that unlinks itself on scope exit. On the composer
 * road it is instead handed to LingeringFiles, which removes it when the program ends. Settings
 * come from context.store, or from the program's own store when that is null.
 */
#include "search/diagnostics/Feedback.h"

#include "platform/AtomicFile.h"
#include "platform/LineReader.h"
#include "platform/ProgramVersion.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/diagnostics/Diagnostics.h"
#include "search/mail/MailDispatcher.h"
#include "search/mail/OutgoingMessage.h"
#include "search/settings/GeneralSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// These values are compared with context.replyMailClient. Any other value, such as the default 1,
// takes the direct send, and the attachment is removed as soon as the report returns.
constexpr int kBrowserRoad = 2;
constexpr int kComposerRoad = 0;

// The format must take exactly one %s followed by one %u; snprintf cuts the result at 4095
// characters.
std::string Format(const char* format, const std::string& path, int error)
{
    char text[4096];
    std::snprintf(text, sizeof(text), format, path.c_str(), static_cast<unsigned>(error));
    return text;
}

qs::SettingsStore& StoreOf(const CFeedbackContext& context)
{
    return context.store != nullptr ? *context.store : qs::SettingsStore::Instance();
}

std::string TempDirectory()
{
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR is treated the same as an unset one.
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Attachments handed to the desktop's composer, which reads them after the hand-over has
// returned: removed when the program ends.
class LingeringFiles
{
public:
    // This runs during static destruction, so files are removed only on a normal exit, not when
    // the process is killed or calls _exit.
    ~LingeringFiles()
    {
        for (const auto& path : m_paths)
            ::unlink(path.c_str());
    }
    void Add(std::string path)
    {
        std::lock_guard lock(m_mutex);
        m_paths.push_back(std::move(path));
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

LingeringFiles& Lingering()
{
    // A function-local static is built on first use, and its initialisation is thread-safe.
    static LingeringFiles files;
    return files;
}

// The diagnostics as a temporary file that lives as long as this object (unless kept).
class Attachment
{
public:
    Attachment() = default;
    // Copying is deleted because two owners would unlink the same path.
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    // False, after the boxes that say why, when the file could not be made and written whole.
    bool Create(const std::string& text)
    {
        const std::string pattern = TempDirectory() + "/qsXXXXXX";
        // mkostemp rewrites the six X characters in place, so a copy is passed and the pattern is
        // kept for the error message. O_CLOEXEC keeps the descriptor out of child processes.
        std::string name = pattern;
        qs::FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC)); // mode 0600
        if (!fd.IsOpen()) {
            // errno is saved before ShowPrompt can overwrite it.
            const int error = errno;
            qs::ShowPrompt(Format("Unable open temporary file %s, error = %u\n", pattern, error));
            return false;
        }
        // The path is recorded before writing so that the failure branch knows what to unlink. It
        // is then cleared so the destructor does not unlink it again. The caller's own message
        // covers a failed write.
        m_path = name;
        if (!qs::WriteAll(fd.Get(), text) || !fd.Close()) {
            ::unlink(m_path.c_str());
            m_path.clear();
            return false;
        }
        return true;
    }
    const std::string& Path() const { return m_path; }
    // Clearing the path moves ownership to LingeringFiles, and the destructor then leaves the file
    // alone.
    void KeepUntilExit()
    {
        Lingering().Add(m_path);
        m_path.clear();
    }

private:
    std::string m_path;
};

COutgoingMessage UserMail(const CFeedbackContext& context, std::string body)
{
    COutgoingMessage message;
    message.notification = false;
    message.header.to = context.address;
    message.body = std::move(body);
    return message;
}

// The browser road takes subject and body in its URL; the others take the message itself.
void Send(CMailDispatcher& dispatcher, const CFeedbackContext& context, COutgoingMessage& message)
{
    // The browser road encodes only the recipient, subject and body in the mailto URL, so
    // attachmentFile is not used there.
    if (context.replyMailClient == kBrowserRoad)
        dispatcher.OpenUrl(MailtoUrl(message.header.to, message.header.subject, message.body), "SendMail");
    else
        dispatcher.SendMail(&message);
}

std::string Title(const char* what)
{
    return std::string("Quillsweep ") + qs::kProgramVersion + " " + what;
}

std::string Diagnostics(const CFeedbackContext& context, bool includeEventLog, bool includeSettings)
{
    std::string text;
    if (includeEventLog)
        AppendEventLogDiagnostics(context.eventLog, text);
    if (includeSettings)
        AppendConfigurationDiagnostics(StoreOf(context), text);
    return text;
}

} // namespace

std::string FeedbackAddress(qs::SettingsStore& store)
{
    std::string address;
    if (auto key = qs::OpenRegKey(store, kSettingsSection, false))
        qs::ReadRegString(*key, "FeedbackAddress", "", address);
    return address.empty() ? kDefaultFeedbackAddress : address;
}

void SendFeedback(CMailDispatcher& dispatcher, const CFeedbackContext& context)
{
    COutgoingMessage message = UserMail(context, Title("Feedback:\r\n\r\n"));
    Send(dispatcher, context, message);
}

bool SendProblemReport(CMailDispatcher& dispatcher, const CFeedbackContext& context, bool includeEventLog,
                       bool includeSettings, const std::function<void(bool)>& busy)
{
    // Only the browser road with diagnostics requested asks the user. On Yes, both flags are
    // cleared, so no attachment is built and the body makes no claim of one.
    if (context.replyMailClient == kBrowserRoad && (includeEventLog || includeSettings)) {
        const std::string question =
            "Unable to attach diagnostic information using browser email client.\r\n"
            "Please use Save Diagnostics to save diagnostic information to a file\r\n"
            "and then send it to " +
            context.address +
            " with your usual Internet mail client\r\n"
            "\r\nDo you want to continue?";
        if (qs::ShowPrompt(question, qs::PromptButtons::YesNo, qs::PromptIcon::Exclamation) !=
            qs::PromptAnswer::Yes)
            return false;
        includeEventLog = includeSettings = false;
    }
    // Busy is signalled for the building only; it is switched off before Send, whose hand-over may
    // show its own interface.
    if (busy)
        busy(true);
    std::string body = Title("Problem Report\r\n");
    AppendSystemDiagnostics(body);
    if (includeEventLog || includeSettings)
        body += "(Quillsweep Diagnostic information attached)\r\n";
    body += "\r\nPLEASE DESCRIBE THE PROBLEM:\r\n";
    COutgoingMessage message = UserMail(context, std::move(body));

    // This text is empty when both flags are false, and then nothing is attached.
    const std::string diagnostics = Diagnostics(context, includeEventLog, includeSettings);
    Attachment attachment;
    if (!diagnostics.empty()) {
        if (attachment.Create(diagnostics)) {
            message.attachmentFile = attachment.Path();
            message.attachmentName = kDiagnosticsFileName;
        } else {
            qs::ShowPrompt("Unable to create temporary file for diag mail attachment");
            // The fallback puts the whole diagnostics text at the end of the body.
            message.body += diagnostics;
        }
    }
    if (busy)
        busy(false);
    Send(dispatcher, context, message);
    // The composer reads the file after Send has returned. On every other road, the Attachment
    // destructor unlinks it when this function returns.
    if (context.replyMailClient == kComposerRoad && !attachment.Path().empty())
        attachment.KeepUntilExit();
    return true;
}

std::string DiagnosticsText(const CFeedbackContext& context, bool includeEventLog, bool includeSettings)
{
    // Unlike the problem report, where the event log and settings go to the attachment, here the
    // title, system lines and requested parts form one text.
    std::string text = Title("Diagnostics\r\n\r\n");
    AppendSystemDiagnostics(text);
    return text + Diagnostics(context, includeEventLog, includeSettings);
}

bool SaveDiagnostics(const std::string& path, const CFeedbackContext& context, bool includeEventLog,
                     bool includeSettings)
{
    const std::string text = DiagnosticsText(context, includeEventLog, includeSettings);
    qs::AtomicFileWriter writer(path);
    // A failure to open, write or commit all lead to the same message. The destination is replaced
    // only once Commit succeeds.
    if (writer.IsOpen() && writer.Write(text) && writer.Commit())
        return true;
    // errno is captured at once, before ShowPrompt can change it.
    const int error = errno;
    qs::ShowPrompt(Format("Can't open file %s, error = %u\n", path, error));
    return false;
}
