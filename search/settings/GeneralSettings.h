#pragma once
// The general settings of the program: the 45 values of the settings section "Settings", with
// their defaults, the range each is brought into when loaded, and the protected proxy
// credentials. The core services of the running program (CProgramServices) hold the one live copy;
// workers read copies taken under its lock.

#include "search/core/ValueTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qs {
class SettingsStore;
}
struct CMailSettings;

struct GeneralSettings
{
    int StartAllAuto = 0;
    int UseProxy = 0;
    std::string Proxy;
    int ProxyPort = 80;
    std::string Browser = "x-www-browser";
    int UseAssociations = 1;
    int ViewAllArticles = 1;
    int PersistentCache = 0;
    int OffLine = 0;
    int MaxConnections = 4;
    std::string ProxyAuth; // base64 "user:password"; stored sealed
    int ProxyAuthType = 407;
    int ProxyAuthEnable = 0;
    int AutoSearchRetry = 0;
    int AutoSearchRetryPeriod = 10;
    int FixedFont = 0;
    std::string UserName;
    std::string MailAddress;
    std::string ReplyToAddress;
    std::string Organization;
    std::string SigFile;
    std::string BccAddress;
    int ReplyMailClient = 1;
    int NotifyMailClient = 1;
    int ReplyNewsClient = 0;
    int XNoArchive = 0;
    int CcReply = 0;
    int QuoteReply = 1;
    std::string SmtpServer;
    std::string NntpServer;
    int EventLevel = 3;
    int MaxEvents = 500;
    std::string AltaVistaQueryURL = "http://www.altavista.com/cgi-bin/query";
    int WrapReply = 1;
    int WrapReplyWidth = 72;
    int ListSort = 1;
    int NotifyIcon = 0;
    int WindowWidth = -1;
    int WindowHeight = -1;
    int WindowPosX = 0;
    int WindowPosY = 0;
    int WindowMaximize = 0;
    int WindowMinimize = 0;
    int WindowRowHeight = -1;
    int WindowColWidth = -1;
};

// The settings section below the program's root key.
inline constexpr const char* kSettingsSection = "Settings";

// The window values taken from the live window when the settings are saved. The placement's
// rectangle is written only when `haveRectangle`.
struct WindowPlacementValues
{
    int maximized = 0;
    int minimized = 0;
    bool haveRectangle = false;
    int x = 0, y = 0, width = -1, height = -1;
    int rowHeight = -1;
    int colWidth = -1;
    int listSort = 1;
};

class GeneralSettingsStore
{
public:
    explicit GeneralSettingsStore(qs::SettingsStore& store) : m_store(store) {}

    // Reads all 45 values in their order, brings each into its range and normalises flags.
    // Warnings (a protected value that does not open) are collected for the event log, which
    // does not exist yet while the settings load.
    GeneralSettings Load();

    // Writes all 45 values in their order in one transaction. A ProxyAuth that could not be
    // read at load and is still empty is left as stored; when sealing fails the stored value
    // stays too (with a warning). False when the transaction was lost.
    bool Save(const GeneralSettings& settings, const WindowPlacementValues& window);

    // Warnings gathered since the last call.
    std::vector<std::string> TakeWarnings();

    // The range rules applied at load, exposed for the dialogs that edit the values.
    static void BringIntoRange(GeneralSettings& s);

private:
    qs::SettingsStore& m_store;
    qs::ValueNotes m_notes; // warnings, and a ProxyAuth that did not open at load
};

// The stored values of the section in save order, each with its kind and range: the one source
// of the clamps at load and of the limits of the dialogs that edit them.
qs::ValueTable<GeneralSettings> GeneralSettingsValues();

// The mail and news values of the settings, as mail dispatch reads them.
CMailSettings MailSettingsOf(const GeneralSettings& s);
