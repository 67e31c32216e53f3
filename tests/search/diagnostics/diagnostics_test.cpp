// The diagnostics text: its system lines, the newest event log records under a heading with their
// number, and the typed listing of a settings store that holds secrets in every form they can take.
#include "search/diagnostics/Diagnostics.h"

#include "platform/DataProtection.h"
#include "platform/SettingsStore.h"
#include "search/core/EventLog.h"
#include "search/core/SaveFormats.h"
#include "tests/search/TempHome.h"

#include <curl/curl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace {

qs::RegValue Text(const std::string& s)
{
    return {qs::RegType::String, s};
}
qs::RegValue Number(uint32_t v)
{
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return {qs::RegType::Dword, b};
}
qs::RegValue Sealed(const std::string& secret)
{
    auto blob = qs::Protect(secret);
    EXPECT_TRUE(blob.has_value());
    return {qs::RegType::Binary, blob.value_or("")};
}

} // namespace

TEST(Diagnostics, ConfigurationListsEveryValueButTheSecrets)
{
    TempHome home;
    qs::SettingsStore store(home.dir + "settings.db");
    const std::string longName(300, 'M');
    const struct
    {
        std::string key, name;
        qs::RegValue value;
    } values[] = {
        {"Settings", "Proxy", Text("proxy.example.test")},
        {"Settings", "MaxEvents", Number(500)},
        {"Settings", "OffLine", Number(0)},
        {"Settings", "WindowWidth", Number(static_cast<uint32_t>(-1))},
        {"Settings", "ProxyAuth", Sealed("cXVpbGw6cHJveHktc2VjcmV0")},
        {"Settings", "proxyauth", Text("plain-proxy-secret")},
        {"Settings", "Token", Sealed("sealed-elsewhere-secret")},
        {"Settings", "Layout", {qs::RegType::Binary, std::string("\x02\x00\x07", 3)}},
        {"AVNews\\Alpha", "Description", Text("line one\r\nline two\nline three\r")},
        {"AVNews\\" + longName, "Query", Text("long")},
        {"AVNews\\Zulu", "Query", Text("after the long name")},
        {"NNTPNews\\Servers\\news.example.test", "ServerUsername", Text("bob")},
        {"NNTPNews\\Servers\\news.example.test", "ServerPassword", Text("plain-server-secret")},
        {"NNTPNews\\Servers\\other.test", "SERVERPASSWORD", Sealed("sealed-server-secret")},
        {"NNTPNews\\Searches\\Tables", "SubjectWords", Text("table")},
    };
    for (const auto& v : values)
        ASSERT_TRUE(store.SetValue(v.key, v.name, v.value)) << v.key << "\\" << v.name;

    std::string text = "before\r\n";
    AppendConfigurationDiagnostics(store, text);
    const std::string settingsAndFirstSearch = "before\r\n"
                                               "===Start of Configuration===\r\n"
                                               "Settings:\r\n"
                                               "   Layout=Bad Data Type\r\n"
                                               "   MaxEvents=0x1f4\r\n"
                                               "   OffLine=0\r\n"
                                               "   Proxy=proxy.example.test\r\n"
                                               "   WindowWidth=0xffffffff\r\n"
                                               "AltaVista Searches:\r\n"
                                               "   Alpha\r\n"
                                               "      Description=line one\\r\\nline two\\nline three\\r\r\n";
    const std::string afterTheLongName = "      Query=long\r\n"
                                         "   Zulu\r\n"
                                         "      Query=after the long name\r\n"
                                         "NNTP Servers:\r\n"
                                         "   news.example.test\r\n"
                                         "      ServerUsername=bob\r\n"
                                         "   other.test\r\n"
                                         "NNTP Searches:\r\n"
                                         "   Tables\r\n"
                                         "      SubjectWords=table\r\n"
                                         "===End of Configuration===\r\n";
    EXPECT_EQ(text, settingsAndFirstSearch + "   " + longName + "\r\n" + afterTheLongName);
    for (const char* secret : {"secret", "cXVpbGw6", "Token", "assword="})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(Diagnostics, CredentialsInsideUrlsReachNoTextForSomeoneElse)
{
    TempHome home;
    qs::SettingsStore store(home.dir + "settings.db");
    // Each password of its own ("S3cret" and a letter), so that a row that leaks names itself.
    const struct
    {
        std::string key, name, value, listed;
    } values[] = {
        {"Settings", "Proxy", "http://carol:S3cretD@proxy.example", "http://***@proxy.example"},
        {"Settings", "AltaVistaQueryURL", "http://dave:S3cretE@search.example/cgi",
         "http://***@search.example/cgi"},
        {"Settings", "HttpProxy", "carol:S3cretF@proxy.example:3128", "***@proxy.example:3128"},
        {"AVNews\\Cats", "Description", "mirror at ftp://eve:S3cretG@f.example/x",
         "mirror at ftp://***@f.example/x"},
        // Passwords typed into URL fields with a blank, '"', '<' or an apostrophe in them.
        {"AVNews\\Blank", "QueryURL", "http://dave:pa S3cretJ@search.example/cgi",
         "http://***@search.example/cgi"},
        {"AVNews\\Quote", "QueryURL", "http://dave:pa\"S3cretK@search.example", "http://***@search.example"},
        {"AVNews\\Angle", "QueryURL", "http://dave:pa<S3cretL@search.example", "http://***@search.example"},
        {"AVNews\\Apostrophe", "QueryURL", "http://dave:it'sS3cretM@search.example",
         "http://***@search.example"},
        // A password that reads as a port and a path.
        {"AVNews\\Port", "QueryURL", "nntp://alice:12/S3cretN@news.example", "nntp://***@news.example"},
        {"Settings", "MailAddress", "quill@example.test", "quill@example.test"},
        {"Settings", "MailFrom", "\"Quill\" <quill@example.test>", "\"Quill\" <quill@example.test>"},
    };
    for (const auto& v : values)
        ASSERT_TRUE(store.SetValue(v.key, v.name, Text(v.value))) << v.name;
    // A news server stored under a name that holds credentials: the listing names its key.
    ASSERT_TRUE(
        store.SetValue("NNTPNews\\Servers\\carol:S3cretO@news.example", "ServerUsername", Text("carol")));
    std::string text;
    AppendConfigurationDiagnostics(store, text);
    for (const auto& v : values)
        EXPECT_NE(text.find("   " + v.name + "=" + v.listed + "\r\n"), std::string::npos)
            << v.key << "\\" << v.name << "\n"
            << text;
    EXPECT_NE(text.find("NNTP Servers:\r\n   ***@news.example\r\n      ServerUsername=carol\r\n"),
              std::string::npos)
        << text;

    // The event log: records an older version wrote, and records written now.
    CEventLog log(3, 500, home.dir);
    {
        std::ofstream old(home.dir + "Cache/eventlog", std::ios::binary | std::ios::app);
        old << "26/12/01 10:00\tError  \tAltaVista\tError fetching http://dave:S3cretH@search.example/cgi\r\n"
            << "26/12/01 10:01\tError  \tNNTP News: carol:S3cretP@news.example\tLogin failed\r\n";
    }
    const auto readLog = [&] {
        std::ifstream in(home.dir + "Cache/eventlog", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::size_t writtenBefore = readLog().size();
    const struct
    {
        std::string source, text, listed; // listed: source and text as the outputs show them
    } events[] = {
        {"AltaVista", "Error fetching http://dave:S3cretI@search.example/cgi",
         "AltaVista\tError fetching http://***@search.example/cgi"},
        {"NNTP News: news.example", "Login to carol:S3cretQ@news.example:119 failed",
         "NNTP News: news.example\tLogin to ***@news.example:119 failed"},
        {"NNTP News: carol:S3cretR@news.example", "Authentication rejected",
         "NNTP News: ***@news.example\tAuthentication rejected"},
        {"AltaVista", "Error fetching http://dave:it'sS3cretS@search.example/apostrophe",
         "AltaVista\tError fetching http://***@search.example/apostrophe"},
        {"AltaVista", "Error fetching http://dave:pa S3cretT@search.example/blank",
         "AltaVista\tError fetching http://***@search.example/blank"},
        {"SendMail", "Mail sent to \"Alice\" <alice@example.test> at 12:30, article <abc@host>",
         "SendMail\tMail sent to \"Alice\" <alice@example.test> at 12:30, article <abc@host>"},
    };
    for (const auto& e : events)
        log.AddEvent(CEventLog::Error, e.source, e.text);
    const std::string file = readLog();
    EXPECT_EQ(file.find("S3cret", writtenBefore), std::string::npos) << "new records keep no credentials\n"
                                                                     << file;
    AppendEventLogDiagnostics(&log, text);
    const std::string saved = FormatEventLog(log);
    for (const std::string& out : {text, saved}) {
        EXPECT_EQ(out.find("S3cret"), std::string::npos) << out;
        EXPECT_NE(out.find("\tAltaVista\tError fetching http://***@search.example/cgi\r\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("\tNNTP News: ***@news.example\tLogin failed\r\n"), std::string::npos) << out;
        for (const auto& e : events)
            EXPECT_NE(out.find("\t" + e.listed + "\r\n"), std::string::npos) << e.listed << "\n" << out;
    }
}

TEST(Diagnostics, StoreWithoutNewsServerKeysHasNoNewsHeadings)
{
    TempHome home;
    qs::SettingsStore store(home.dir + "settings.db");
    ASSERT_TRUE(store.SetValue("Settings", "Version", Text("1.4.5")));
    std::string text;
    AppendConfigurationDiagnostics(store, text);
    EXPECT_EQ(text, "===Start of Configuration===\r\n"
                    "Settings:\r\n"
                    "   Version=1.4.5\r\n"
                    "AltaVista Searches:\r\n"
                    "===End of Configuration===\r\n");

    // "NNTPNews" alone gives no heading either: each heading needs its own key.
    ASSERT_TRUE(store.SetValue("NNTPNews\\Searches\\S", "SubjectWords", Text("w")));
    text.clear();
    AppendConfigurationDiagnostics(store, text);
    EXPECT_EQ(text.find("NNTP Servers:"), std::string::npos);
    EXPECT_NE(text.find("NNTP Searches:\r\n   S\r\n      SubjectWords=w\r\n"), std::string::npos);
}

TEST(Diagnostics, EventLogPartHoldsTheNewestRecordsAndSaysHowMany)
{
    TempHome home;
    CEventLog log(3, 500, home.dir);
    for (int i = 0; i < 150; ++i)
        log.AddEvent(CEventLog::Info, "Test", ("event " + std::to_string(i)).c_str());

    std::string text;
    AppendEventLogDiagnostics(&log, text);
    const std::string head = "===Start of Eventlog (last 100 events)===\r\n";
    const std::string tail = "===End of Eventlog===\r\n";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text.substr(0, 80);
    ASSERT_GE(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    const std::string records = text.substr(head.size(), text.size() - head.size() - tail.size());
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = records.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(records.substr(at, end - at));
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_NE(lines.front().find("\tInfo   \tTest\tevent 50"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("\tTest\tevent 149"), std::string::npos) << lines.back();

    TempHome fewHome;
    CEventLog few(3, 500, fewHome.dir);
    few.AddEvent(CEventLog::Error, "SendMail", "one");
    few.AddEvent(CEventLog::Warning, "SendMail", "two");
    text.clear();
    AppendEventLogDiagnostics(&few, text);
    EXPECT_EQ(text.rfind("===Start of Eventlog (last 2 events)===\r\n", 0), 0u);
    text.clear();
    AppendEventLogDiagnostics(nullptr, text);
    EXPECT_EQ(text, "===Start of Eventlog (last 0 events)===\r\n===End of Eventlog===\r\n");
}

TEST(Diagnostics, SystemLinesNameTheKernelAndTheHttpLibrary)
{
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    std::string text;
    AppendSystemDiagnostics(text);
    EXPECT_EQ(text, std::string("\r\nLinux ") + names.release + " " + names.version + "\r\n" +
                        curl_version() + "\r\n");
    EXPECT_EQ(text.find("\r\nlibcurl/"), text.find("\r\n", 2));
}
