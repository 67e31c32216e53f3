/*
 * Keeps the general section of the settings store: one table of named values, some with ranges,
 * drives reading, range-fixing and writing of a GeneralSettings struct. Load reads the table's
 * values over the struct's defaults and then brings them into range. Save writes the member rows
 * from the given settings and the window rows from a separate WindowPlacementValues, all inside
 * one store transaction. Notes from reads and writes collect in m_notes, whose warnings
 * TakeWarnings hands out, and MailSettingsOf copies the mail fields into a CMailSettings.
 */
#include "search/settings/GeneralSettings.h"

#include "platform/DataProtection.h"
#include "platform/SettingsStore.h"
#include "search/core/SearchSemaphore.h"
#include "search/mail/MailDispatcher.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace {

using S = GeneralSettings;

// Every stored value of the section with its range; the defaults are the struct's member
// initialisers. The values saved from the members come first, in save order; the window
// values, which a save takes from the live window, follow them.
const qs::ValueField<GeneralSettings> kGeneralValues[] = {
    qs::FlagValue("StartAllAuto", &S::StartAllAuto),
    qs::FlagValue("UseProxy", &S::UseProxy),
    qs::TextValue("Proxy", &S::Proxy),
    qs::TextValue("Browser", &S::Browser),
    qs::FlagValue("UseAssociations", &S::UseAssociations),
    qs::FlagValue("NotifyIcon", &S::NotifyIcon),
    qs::FlagValue("ViewAllArticles", &S::ViewAllArticles),
    qs::TextValue("AltaVistaQueryURL", &S::AltaVistaQueryURL),
    qs::ProtectedValue("ProxyAuth", &S::ProxyAuth),
    qs::NumberValue("ProxyAuthType", &S::ProxyAuthType),
    qs::FlagValue("ProxyAuthEnable", &S::ProxyAuthEnable),
    qs::FlagValue("AutoSearchRetry", &S::AutoSearchRetry),
    // Minutes: more than 5, at most a day.
    qs::NumberValue("AutoSearchRetryPeriod", &S::AutoSearchRetryPeriod, 6, 1440),
    qs::FlagValue("FixedFont", &S::FixedFont),
    qs::NumberValue("ProxyPort", &S::ProxyPort, 1, 65535),
    qs::FlagValue("PersistentCache", &S::PersistentCache),
    qs::FlagValue("OffLine", &S::OffLine),
    qs::TextValue("UserName", &S::UserName),
    qs::TextValue("MailAddress", &S::MailAddress),
    qs::TextValue("ReplyToAddress", &S::ReplyToAddress),
    qs::TextValue("Organization", &S::Organization),
    qs::TextValue("SigFile", &S::SigFile),
    qs::NumberValue("ReplyMailClient", &S::ReplyMailClient),
    qs::NumberValue("NotifyMailClient", &S::NotifyMailClient),
    qs::NumberValue("ReplyNewsClient", &S::ReplyNewsClient),
    qs::FlagValue("XNoArchive", &S::XNoArchive),
    qs::FlagValue("QuoteReply", &S::QuoteReply),
    qs::FlagValue("CcReply", &S::CcReply),
    qs::TextValue("BccAddress", &S::BccAddress),
    qs::TextValue("SmtpServer", &S::SmtpServer),
    qs::TextValue("NntpServer", &S::NntpServer),
    qs::FlagValue("WrapReply", &S::WrapReply),
    // Characters: a reply line stays within RFC 5322 section 2.1.1's limit.
    qs::NumberValue("WrapReplyWidth", &S::WrapReplyWidth, 20, 998),
    qs::NumberValue("EventLevel", &S::EventLevel, 0, 3), // 0 logs nothing
    qs::NumberValue("MaxEvents", &S::MaxEvents, 10, 100000),
    qs::NumberValue("MaxConnections", &S::MaxConnections, kMinConnections, kMaxConnections),
    // From the window at each save.
    qs::FlagValue("WindowMaximize", &S::WindowMaximize),
    qs::FlagValue("WindowMinimize", &S::WindowMinimize),
    qs::NumberValue("WindowWidth", &S::WindowWidth),
    qs::NumberValue("WindowHeight", &S::WindowHeight),
    qs::NumberValue("WindowPosX", &S::WindowPosX, -32767, 32767),
    qs::NumberValue("WindowPosY", &S::WindowPosY, -32767, 32767),
    qs::NumberValue("WindowRowHeight", &S::WindowRowHeight),
    qs::NumberValue("WindowColWidth", &S::WindowColWidth),
    qs::NumberValue("ListSort", &S::ListSort, 0, 7),
};

// The rows saved from the settings themselves: those before the first of the window's values.
size_t SavedFromMembers()
{
    // With the table as shown this returns 36, leaving the 9 window rows; if no row were named
    // WindowMaximize, find_if would return end, every row would count as a member row and Save's
    // window loop would write nothing.
    const auto rows = std::span(kGeneralValues);
    const auto first = std::find_if(rows.begin(), rows.end(),
                                    [](const auto& f) { return std::string_view(f.name) == "WindowMaximize"; });
    return static_cast<size_t>(first - rows.begin());
}

// A size that is either -1 (the default placement) or a sane number of pixels.
int SizeOrDefault(int v)
{
    // For example -20 becomes -1, 640 stays 640 and 50000 becomes 32767.
    return v < 0 ? -1 : std::min(v, 32767);
}

} // namespace

qs::ValueTable<GeneralSettings> GeneralSettingsValues()
{
    return kGeneralValues;
}

void GeneralSettingsStore::BringIntoRange(GeneralSettings& s)
{
    qs::NormaliseFlags(GeneralSettingsValues(), s);
    qs::ClampValues(GeneralSettingsValues(), s);
    // These four window values carry no range in the table, so they are bounded here instead.
    s.WindowWidth = SizeOrDefault(s.WindowWidth);
    s.WindowHeight = SizeOrDefault(s.WindowHeight);
    s.WindowRowHeight = SizeOrDefault(s.WindowRowHeight);
    s.WindowColWidth = SizeOrDefault(s.WindowColWidth);
}

GeneralSettings GeneralSettingsStore::Load()
{
    GeneralSettings s;
    // Cleared first so the unreadable notes describe only this load.
    m_notes.unreadable.clear();
    auto key = qs::OpenRegKey(m_store, kSettingsSection, false);
    // Without the section the struct keeps its member initialisers and skips BringIntoRange.
    if (!key)
        return s; // a fresh store: every default
    qs::ReadValues(*key, GeneralSettingsValues(), s, &m_notes);
    BringIntoRange(s);
    return s;
}

bool GeneralSettingsStore::Save(const GeneralSettings& s, const WindowPlacementValues& w)
{
    // Opened before any write so the member and window rows land together at Commit; each early
    // return below leaves without calling Commit.
    qs::SettingsStore::Transaction transaction(m_store);
    auto key = qs::OpenRegKey(m_store, kSettingsSection, true);
    if (!key)
        return false;
    if (!qs::WriteValues(*key, GeneralSettingsValues().first(SavedFromMembers()), s, &m_notes))
        return false;

    // A fresh struct, so the window rows take their values from w and never from the member values
    // in s.
    GeneralSettings window;
    window.WindowMaximize = w.maximized;
    window.WindowMinimize = w.minimized;
    window.WindowRowHeight = w.rowHeight;
    window.WindowColWidth = w.colWidth;
    window.ListSort = w.listSort;
    window.WindowWidth = w.width;
    window.WindowHeight = w.height;
    window.WindowPosX = w.x;
    window.WindowPosY = w.y;
    // Each window row is written on its own so the rectangle rows can be skipped one by one.
    for (const auto& f : GeneralSettingsValues().subspan(SavedFromMembers())) {
        const std::string_view name = f.name;
        const bool rectangle = name == "WindowWidth" || name == "WindowHeight" || name == "WindowPosX" ||
                               name == "WindowPosY";
        // Without a rectangle the width, height and position rows are not written, so whatever the
        // store already holds for them stays.
        if (rectangle && !w.haveRectangle)
            continue;
        // A one-row table reads only this row's member from window.
        if (!qs::WriteValues(*key, qs::ValueTable<GeneralSettings>(&f, 1), window))
            return false;
    }
    bool ok = transaction.Commit();
    // Once a non-empty ProxyAuth has been committed, its earlier unreadable note is dropped.
    if (ok && !s.ProxyAuth.empty())
        m_notes.unreadable.erase("ProxyAuth");
    return ok;
}

std::vector<std::string> GeneralSettingsStore::TakeWarnings()
{
    // Swapping leaves m_notes.warnings empty, so each warning is returned by one call only.
    std::vector<std::string> out;
    out.swap(m_notes.warnings);
    return out;
}

CMailSettings MailSettingsOf(const GeneralSettings& s)
{
    CMailSettings m;
    m.mailAddress = s.MailAddress;
    m.userName = s.UserName;
    m.replyToAddress = s.ReplyToAddress;
    m.organization = s.Organization;
    m.sigFile = s.SigFile;
    m.bccAddress = s.BccAddress;
    m.replyMailClient = s.ReplyMailClient;
    m.notifyMailClient = s.NotifyMailClient;
    m.replyNewsClient = s.ReplyNewsClient;
    // Any nonzero flag becomes true, so a stored 2 reads as on.
    m.xNoArchive = s.XNoArchive != 0;
    m.ccReply = s.CcReply != 0;
    m.wrapReply = s.WrapReply != 0;
    m.useAssociations = s.UseAssociations != 0;
    m.wrapReplyWidth = s.WrapReplyWidth;
    m.smtpServer = s.SmtpServer;
    m.browser = s.Browser;
    return m;
}
