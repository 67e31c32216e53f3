#include "search/settings/GeneralSettings.h"

#include "platform/DataProtection.h"
#include "platform/SettingsStore.h"
#include "search/mail/MailDispatcher.h"

#include <algorithm>
#include <variant>

namespace {

enum class Kind
{
    Flag,
    Number,
    Text,
    Protected
};

struct Field
{
    const char* name;
    Kind kind;
    std::variant<int GeneralSettings::*, std::string GeneralSettings::*> member;
};

using S = GeneralSettings;

// Load order; the defaults are the struct's member initialisers.
const Field kFields[] = {
    {"StartAllAuto", Kind::Flag, &S::StartAllAuto},
    {"UseProxy", Kind::Flag, &S::UseProxy},
    {"Proxy", Kind::Text, &S::Proxy},
    {"Browser", Kind::Text, &S::Browser},
    {"UseAssociations", Kind::Flag, &S::UseAssociations},
    {"NotifyIcon", Kind::Flag, &S::NotifyIcon},
    {"ViewAllArticles", Kind::Flag, &S::ViewAllArticles},
    {"AltaVistaQueryURL", Kind::Text, &S::AltaVistaQueryURL},
    {"ProxyAuth", Kind::Protected, &S::ProxyAuth},
    {"ProxyAuthType", Kind::Number, &S::ProxyAuthType},
    {"ProxyAuthEnable", Kind::Flag, &S::ProxyAuthEnable},
    {"ProxyPort", Kind::Number, &S::ProxyPort},
    {"AutoSearchRetry", Kind::Flag, &S::AutoSearchRetry},
    {"AutoSearchRetryPeriod", Kind::Number, &S::AutoSearchRetryPeriod},
    {"FixedFont", Kind::Flag, &S::FixedFont},
    {"PersistentCache", Kind::Flag, &S::PersistentCache},
    {"OffLine", Kind::Flag, &S::OffLine},
    {"UserName", Kind::Text, &S::UserName},
    {"MailAddress", Kind::Text, &S::MailAddress},
    {"ReplyToAddress", Kind::Text, &S::ReplyToAddress},
    {"Organization", Kind::Text, &S::Organization},
    {"SigFile", Kind::Text, &S::SigFile},
    {"ReplyMailClient", Kind::Number, &S::ReplyMailClient},
    {"NotifyMailClient", Kind::Number, &S::NotifyMailClient},
    {"ReplyNewsClient", Kind::Number, &S::ReplyNewsClient},
    {"XNoArchive", Kind::Flag, &S::XNoArchive},
    {"QuoteReply", Kind::Flag, &S::QuoteReply},
    {"CcReply", Kind::Flag, &S::CcReply},
    {"BccAddress", Kind::Text, &S::BccAddress},
    {"SmtpServer", Kind::Text, &S::SmtpServer},
    {"NntpServer", Kind::Text, &S::NntpServer},
    {"WrapReply", Kind::Flag, &S::WrapReply},
    {"WrapReplyWidth", Kind::Number, &S::WrapReplyWidth},
    {"EventLevel", Kind::Number, &S::EventLevel},
    {"MaxEvents", Kind::Number, &S::MaxEvents},
    {"MaxConnections", Kind::Number, &S::MaxConnections},
    {"WindowMaximize", Kind::Flag, &S::WindowMaximize},
    {"WindowMinimize", Kind::Flag, &S::WindowMinimize},
    {"WindowWidth", Kind::Number, &S::WindowWidth},
    {"WindowHeight", Kind::Number, &S::WindowHeight},
    {"WindowPosX", Kind::Number, &S::WindowPosX},
    {"WindowPosY", Kind::Number, &S::WindowPosY},
    {"WindowRowHeight", Kind::Number, &S::WindowRowHeight},
    {"WindowColWidth", Kind::Number, &S::WindowColWidth},
    {"ListSort", Kind::Number, &S::ListSort},
};

// The values saved from the members, in save order; the window values follow them.
const char* const kSavedFromMembers[] = {
    "StartAllAuto",
    "UseProxy",
    "Proxy",
    "Browser",
    "UseAssociations",
    "NotifyIcon",
    "ViewAllArticles",
    "AltaVistaQueryURL",
    "ProxyAuth",
    "ProxyAuthType",
    "ProxyAuthEnable",
    "AutoSearchRetry",
    "AutoSearchRetryPeriod",
    "FixedFont",
    "ProxyPort",
    "PersistentCache",
    "OffLine",
    "UserName",
    "MailAddress",
    "ReplyToAddress",
    "Organization",
    "SigFile",
    "ReplyMailClient",
    "NotifyMailClient",
    "ReplyNewsClient",
    "XNoArchive",
    "QuoteReply",
    "CcReply",
    "BccAddress",
    "SmtpServer",
    "NntpServer",
    "WrapReply",
    "WrapReplyWidth",
    "EventLevel",
    "MaxEvents",
    "MaxConnections",
};

const Field* FindField(const char* name)
{
    for (const Field& f : kFields)
        if (std::string_view(f.name) == name)
            return &f;
    return nullptr;
}

int Clamp(int v, int lo, int hi)
{
    return std::min(std::max(v, lo), hi);
}

// A size that is either -1 (the default placement) or a sane number of pixels.
int SizeOrDefault(int v)
{
    return v < 0 ? -1 : std::min(v, 32767);
}

} // namespace

void GeneralSettingsStore::BringIntoRange(GeneralSettings& s)
{
    for (const Field& f : kFields)
        if (f.kind == Kind::Flag) {
            int& v = s.*std::get<int GeneralSettings::*>(f.member);
            v = v != 0 ? 1 : 0;
        }
    s.MaxConnections = Clamp(s.MaxConnections, 1, 64);
    s.ListSort = Clamp(s.ListSort, 0, 7);
    s.EventLevel = Clamp(s.EventLevel, 1, 3);
    s.MaxEvents = Clamp(s.MaxEvents, 10, 100000);
    s.WindowWidth = SizeOrDefault(s.WindowWidth);
    s.WindowHeight = SizeOrDefault(s.WindowHeight);
    s.WindowRowHeight = SizeOrDefault(s.WindowRowHeight);
    s.WindowColWidth = SizeOrDefault(s.WindowColWidth);
    s.WindowPosX = Clamp(s.WindowPosX, -32767, 32767);
    s.WindowPosY = Clamp(s.WindowPosY, -32767, 32767);
}

GeneralSettings GeneralSettingsStore::Load()
{
    GeneralSettings s;
    m_proxyAuthUnreadable = false;
    auto key = qs::OpenRegKey(m_store, kSettingsSection, false);
    if (!key)
        return s; // a fresh store: every default
    for (const Field& f : kFields) {
        switch (f.kind) {
        case Kind::Flag:
        case Kind::Number: {
            int& v = s.*std::get<int GeneralSettings::*>(f.member);
            v = static_cast<int32_t>(qs::ReadRegDword(*key, f.name, static_cast<uint32_t>(v)));
            break;
        }
        case Kind::Text: {
            std::string& v = s.*std::get<std::string GeneralSettings::*>(f.member);
            std::string def = v;
            qs::ReadRegString(*key, f.name, def.c_str(), v);
            break;
        }
        case Kind::Protected: {
            std::string& v = s.*std::get<std::string GeneralSettings::*>(f.member);
            std::string blob;
            if (qs::QueryRegType(*key, f.name) == qs::RegType::String) {
                qs::ReadRegString(*key, f.name, "", v); // written by an older version in the clear
            } else if (qs::ReadRegBinary(*key, f.name, blob)) {
                std::string error;
                auto plain = qs::Unprotect(blob, &error);
                if (plain) {
                    v = *plain;
                } else {
                    v.clear();
                    m_proxyAuthUnreadable = true;
                    m_warnings.push_back(std::string("The stored ") + f.name +
                                         " could not be decrypted and reads as empty" +
                                         (error.empty() ? "" : ": " + error));
                }
            }
            break;
        }
        }
    }
    BringIntoRange(s);
    return s;
}

bool GeneralSettingsStore::Save(const GeneralSettings& s, const WindowPlacementValues& w)
{
    qs::SettingsStore::Transaction transaction(m_store);
    auto key = qs::OpenRegKey(m_store, kSettingsSection, true);
    if (!key)
        return false;
    auto writeNumber = [&](const char* name, int v) {
        qs::WriteRegDword(*key, name, static_cast<uint32_t>(v));
    };
    auto writeFlag = [&](const char* name, int v) { writeNumber(name, v != 0 ? 1 : 0); };

    for (const char* name : kSavedFromMembers) {
        const Field* f = FindField(name);
        switch (f->kind) {
        case Kind::Flag:
            writeFlag(name, s.*std::get<int GeneralSettings::*>(f->member));
            break;
        case Kind::Number:
            writeNumber(name, s.*std::get<int GeneralSettings::*>(f->member));
            break;
        case Kind::Text:
            qs::WriteRegString(*key, name, s.*std::get<std::string GeneralSettings::*>(f->member));
            break;
        case Kind::Protected: {
            const std::string& plain = s.*std::get<std::string GeneralSettings::*>(f->member);
            if (plain.empty() && m_proxyAuthUnreadable)
                break; // never replace a blob we could not open by an empty value
            std::string error;
            auto sealed = qs::Protect(plain, &error);
            if (!sealed) {
                m_warnings.push_back(std::string("The ") + name +
                                     " setting could not be encrypted and keeps its stored value" +
                                     (error.empty() ? "" : ": " + error));
                break;
            }
            qs::WriteRegProtected(*key, name, *sealed);
            break;
        }
        }
    }
    writeFlag("WindowMaximize", w.maximized);
    writeFlag("WindowMinimize", w.minimized);
    if (w.haveRectangle) {
        writeNumber("WindowWidth", w.width);
        writeNumber("WindowHeight", w.height);
        writeNumber("WindowPosX", w.x);
        writeNumber("WindowPosY", w.y);
    }
    writeNumber("WindowRowHeight", w.rowHeight);
    writeNumber("WindowColWidth", w.colWidth);
    writeNumber("ListSort", w.listSort);
    bool ok = transaction.Commit();
    if (ok && !s.ProxyAuth.empty())
        m_proxyAuthUnreadable = false;
    return ok;
}

std::vector<std::string> GeneralSettingsStore::TakeWarnings()
{
    std::vector<std::string> out;
    out.swap(m_warnings);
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
    m.xNoArchive = s.XNoArchive != 0;
    m.ccReply = s.CcReply != 0;
    m.wrapReply = s.WrapReply != 0;
    m.useAssociations = s.UseAssociations != 0;
    m.wrapReplyWidth = s.WrapReplyWidth;
    m.smtpServer = s.SmtpServer;
    m.browser = s.Browser;
    return m;
}
