// Runs of AltaVista searches against the fixture HTTP server (tests/peers/http_fixture.py, pages
// in tests/peers/http-fixture/av-*), directly and through tinyproxy.

#include "search/web/AVNewsSearch.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/core/SearchInfo.h"
#include "search/core/TextCodecs.h"
#include "search/history/HistoryFiles.h"
#include "search/mail/OutgoingMessage.h"
#include "search/web/AVNewsSearchSet.h"
#include "tests/HandleLimit.h"
#include "tests/PeerPorts.h"
#include "tests/search/FakeCoreServices.h"
#include "tests/search/FakeLineServer.h"
#include "tests/search/FileSizeLimit.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "av_engine_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

template <class Pred> bool SpinUntil(Pred pred, std::chrono::milliseconds limit = 20s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

std::string Fixture(const std::string& pathAndQuery)
{
    return qs_test::FixtureUrl(pathAndQuery);
}

// The fixture's address under a mark of this test's own (see Requests).
std::string Marked(const std::string& mark, const std::string& pathAndQuery)
{
    return qs_test::MarkedFixtureUrl(mark, pathAndQuery);
}

std::time_t Local(int y, int mo, int d, int h, int mi)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// A reply as a line of a fake_http.py script: a backslash and every byte outside printable
// ASCII written as a Python escape.
std::string ScriptLine(const std::string& raw)
{
    std::string out;
    for (unsigned char c : raw) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Core services that also record mails, the proxy credentials asked for and the event-log
// refreshes (one at the start and one at the end of every run).
class RecordingServices : public FakeCoreServices
{
public:
    using FakeCoreServices::FakeCoreServices;
    void SendOutgoingMessage(COutgoingMessage* msg) override
    {
        if (beforeMail)
            beforeMail(); // on the thread that hands the mail over
        std::lock_guard lock(m_mailMutex);
        m_mails.push_back(*msg);
    }
    void GetProxyAuth(bool& enable, std::string& base64) override
    {
        enable = !proxyAuth.empty();
        base64 = proxyAuth;
    }
    void NotifyEventLogChanged() override { ++eventLogRefreshes; }
    std::vector<COutgoingMessage> Mails()
    {
        std::lock_guard lock(m_mailMutex);
        return m_mails;
    }
    std::string proxyAuth;
    int eventLogRefreshes = 0;
    std::function<void()> beforeMail;

private:
    std::mutex m_mailMutex;
    std::vector<COutgoingMessage> m_mails;
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        char tmpl[] = "/tmp/qs-avengine-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_home = std::string(tmpl) + "/";
        fs::create_directories(m_home + "Cache/AVNews");
        m_services = std::make_unique<RecordingServices>(m_home);
        m_registration = std::make_unique<FakeCoreServices::Registration>(m_services.get());
        m_store = std::make_unique<qs::SettingsStore>(m_home + "settings.db");
        m_set = std::make_unique<CAVNewsSearchSet>(*m_store);
        m_set->SetEngineFactory([this](CAVNewsSearchSet& s, CAVNewsSearchDef& d) {
            auto engine = std::make_unique<CAVNewsSearch>(s, d);
            engine->SetClock([this] { return m_now; });
            engine->SetLaunchers(
                [this](const std::string& p, const std::string& a) {
                    return m_launched.push_back(p + " " + a), false;
                },
                [this](const std::string& p, const std::string& a) {
                    return m_launched.push_back(p + " " + a), true;
                });
            m_engine = engine.get();
            return engine;
        });
        m_now = Local(2026, 3, 10, 12, 0);
    }
    void TearDown() override
    {
        m_set.reset(); // joins every worker
        m_store.reset();
        m_registration.reset();
        fs::remove_all(m_home);
    }

    // A search as the General page makes one, then the given values.
    CAVNewsSearchDef* Create(const std::string& name, std::function<void(CAVNewsSearchDef&)> edit)
    {
        ScriptedDialogRunner runner;
        ScopedDialogRunner scoped(&runner);
        runner.Then([&](AVSearchSheetRequest& r) {
            r.definition->name = name;
            EXPECT_TRUE(CreateAVHistoryFiles(r.definition->historyBase));
            r.definition->query = "alpha beta";
            r.definition->ranking = "date&time";
            edit(*r.definition);
            return DialogResult::Ok;
        });
        std::string newName;
        EXPECT_TRUE(m_set->CreateSearch(newName));
        return m_set->FindSearch(newName);
    }

    CAVNewsSearch* Engine(const std::string& name)
    {
        m_engine = nullptr;
        return static_cast<CAVNewsSearch*>(m_set->CreateEngineWindow(name));
    }

    CAVNewsSearchDef Live(const std::string& name)
    {
        CAVNewsSearch* engine = Engine(name);
        std::lock_guard<std::mutex> guard(engine->RunLock());
        return *engine->RunningDefinition();
    }

    // Starts the search and waits until its run ended and the end was handled.
    void RunToEnd(const std::string& name)
    {
        const int before = m_services->eventLogRefreshes;
        ASSERT_TRUE(m_set->StartSearch(name.c_str()));
        WaitForEnd(name, before + 2);
    }
    void WaitForEnd(const std::string& name, int refreshes)
    {
        CAVNewsSearch* engine = Engine(name);
        ASSERT_TRUE(SpinUntil([&] {
            int state = engine->GetState();
            return state != kSearchSearching && state != kSearchStopping &&
                   m_services->eventLogRefreshes >= refreshes;
        })) << "the run did not end; status "
            << Live(name).status;
    }

    std::vector<std::string> HistoryLines(const std::string& name, const char* ext = ".hst")
    {
        HistoryRef ref;
        ref.appDir = m_home;
        ref.base = Live(name).historyBase;
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(ref.PathOf(ext)));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The request lines the fixture server saw under the mark, oldest first: only this test's,
    // whatever other tests ask the same pages meanwhile.
    std::vector<std::string> Requests(const std::string& mark)
    {
        CInternetRequest request;
        request.SetServices(m_services.get());
        QObject owner;
        bool done = false;
        std::string body;
        request.SetNotifyWindow(&owner, [&](int) {
            body = request.GetResponse();
            done = true;
        });
        request.StartRequest(Fixture("/requests?mark=" + mark), true);
        EXPECT_TRUE(SpinUntil([&] { return done; }));
        std::vector<std::string> lines;
        std::istringstream in(body);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    bool Logged(int type, const std::string& text) { return m_services->Logged(type, text); }

    std::string m_home;
    std::unique_ptr<RecordingServices> m_services;
    std::unique_ptr<FakeCoreServices::Registration> m_registration;
    std::unique_ptr<qs::SettingsStore> m_store;
    std::unique_ptr<CAVNewsSearchSet> m_set;
    CAVNewsSearch* m_engine = nullptr;
    std::time_t m_now = 0;
    std::vector<std::string> m_launched;
    qs::ScriptedPrompts m_prompts;
    qs::ScopedPrompts m_scopedPrompts{&m_prompts};
};

} // namespace

TEST_F(EngineTest, FirstPassFollowsTheNextLinkReportsAndMerges)
{
    const std::string mark = qs_test::UniqueToken("FirstPass");
    m_services->queryUrl = Marked(mark, "/page/av-run");
    Create("Run", [](CAVNewsSearchDef& d) {
        d.threshold = 2000; // the page reports 1,234 documents
        d.mailOutput = 1;
        d.mailAddresses = "me@example.org";
        d.mailNotification = 3;
    });
    const int before = m_services->eventLogRefreshes;
    ASSERT_TRUE(m_set->StartSearch("Run"));
    EXPECT_EQ(Live("Run").state, kSearchSearching);
    EXPECT_EQ(Live("Run").status, "Searching... 26/03/10 12:00");
    WaitForEnd("Run", before + 2);

    const CAVNewsSearchDef def = Live("Run");
    EXPECT_EQ(def.state, kSearchStopped);
    EXPECT_EQ(def.status, "Search Finished: 3 new hits on last search");
    EXPECT_EQ(def.hitCount, 3u);
    EXPECT_EQ(def.newResults, 1u);
    EXPECT_EQ(def.lastSearchTime, static_cast<uint32_t>(m_now - 86400));
    EXPECT_TRUE(m_services->newHitsIcon);
    EXPECT_TRUE(Logged(3, "Search Started"));
    EXPECT_TRUE(Logged(1, "Error parsing search results")); // page 2 holds a broken hit line
    EXPECT_TRUE(Logged(3, "Search Finished: 3 new hits on last search"));

    // The first page's query, then the next link with its own escapes; the second page's
    // repeated hit was not written again.
    std::vector<std::string> requests = Requests(mark);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(
        requests[0].find("/page/av-run?pg=aq&ufmt=d&fmt=d&lang=gb&kl=XX&text=yes&what=news&q=alpha+beta&r="
                         "date%26time&d0=04/03/26&d1= "),
        std::string::npos)
        << requests[0];
    EXPECT_NE(requests[1].find("/page/av-run?pg=q&what=news&q=alpha%2Bbeta&stq=10&x=a+b "), std::string::npos)
        << requests[1];
    std::vector<std::string> history = HistoryLines("Run");
    ASSERT_EQ(history.size(), 3u);
    EXPECT_NE(history[0].find("a1@example.org\t"), std::string::npos);
    EXPECT_NE(history[0].find("First <hit> & \"more\""), std::string::npos);
    EXPECT_NE(history[2].find("a3@example.org\t"), std::string::npos);
    EXPECT_TRUE(HistoryLines("Run", ".tmp").empty());

    std::vector<COutgoingMessage> mails = m_services->Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].header.subject, "Quillsweep Results: Run");
    EXPECT_EQ(mails[0].header.to, "me@example.org");
    EXPECT_NE(mails[0].body.find("3 new hits on last search.\r\n"), std::string::npos);
    EXPECT_NE(mails[0].body.find("news:a3@example.org"), std::string::npos);
    bool results = false;
    for (const auto& n : m_services->notifications)
        results = results || (n.kind == "results" && n.name == "Run");
    EXPECT_TRUE(results);

    // The next day the same pages hold nothing new: no mail, the history stays, and the first
    // pass starts at the last search.
    m_now += 86400;
    m_services->newHitsIcon = false;
    RunToEnd("Run");
    EXPECT_EQ(Live("Run").status, "Search Finished: 0 new hits on last search");
    EXPECT_EQ(Live("Run").hitCount, 3u);
    EXPECT_EQ(HistoryLines("Run").size(), 3u);
    EXPECT_EQ(m_services->Mails().size(), 1u);
    EXPECT_FALSE(m_services->newHitsIcon);
    requests = Requests(mark);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[2].find("&d0=09/03/26&d1= "), std::string::npos) << requests[2];

    // The stored values are the run's.
    CAVNewsSearchSet reloaded(*m_store);
    CAVNewsSearchDef* stored = reloaded.FindSearch("Run");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->hitCount, 3u);
    EXPECT_EQ(stored->lastSearchTime, static_cast<uint32_t>(m_now - 86400));
}

TEST_F(EngineTest, ManyDocumentsSwitchToOneQueryPerDay)
{
    const std::string mark = qs_test::UniqueToken("Days");
    m_services->queryUrl = Marked(mark, "/page/av-days");
    Create("Days", [](CAVNewsSearchDef& d) {
        d.threshold = 100; // the first page reports 250
        d.days = 3;
    });
    RunToEnd("Days");
    EXPECT_EQ(Live("Days").status, "Search Finished: 3 new hits on last search");
    const std::vector<std::string> requests = Requests(mark);
    ASSERT_EQ(requests.size(), 4u);
    const char* dates[] = {"&d0=08/03/26&d1= ", "&d0=10/03/26&d1=10/03/26 ", "&d0=09/03/26&d1=09/03/26 ",
                           "&d0=08/03/26&d1=08/03/26 "};
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(requests[i].find(dates[i]), std::string::npos) << requests[i];
    std::vector<std::string> history = HistoryLines("Days");
    ASSERT_EQ(history.size(), 3u);
    EXPECT_NE(history[0].find("d10@example.org"), std::string::npos);
    EXPECT_NE(history[2].find("d08@example.org"), std::string::npos);
}

TEST_F(EngineTest, SinglePageOutcomes)
{
    struct Row
    {
        const char* page;
        uint32_t maxHits;
        const char* status;
        bool syntaxError;
        size_t requests;
        bool unknownReply;
    } rows[] = {
        {"av-none.html", 500, "Search Finished: 0 new hits on last search", false, 1, false},
        {"av-syntax.html", 500, "Search Finished: 0 new hits on last search: Syntax Error (bad query)", true,
         1, false},
        {"av-unknown.html", 500,
         "Search Finished: 0 new hits on last search: Unknown reply from search engine", false, 1, true},
        {"av-counted-empty.html", 500,
         "Search Finished: 0 new hits on last search: Unknown reply from search engine", false, 1, true},
        {"av-max.html", 3, "Search Finished: 3 new hits on last search (Max hits exceeded)", false, 1, false},
        {"av-loop.html", 500, "Search Finished: 1 new hits on last search", false, 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        // A mark of this run in every request, next links included (they extend the base).
        const std::string mark = qs_test::UniqueToken("SinglePage");
        m_services->queryUrl = Marked(mark, std::string("/page/") + row.page);
        const std::string name = row.page;
        Create(name, [&](CAVNewsSearchDef& d) { d.maxHits = row.maxHits; });
        m_prompts.Clear();
        RunToEnd(name);
        const CAVNewsSearchDef def = Live(name);
        EXPECT_EQ(def.status, row.status);
        EXPECT_EQ(def.syntaxError != 0, row.syntaxError);
        EXPECT_LE(def.hitCount, row.maxHits);
        EXPECT_EQ(Requests(mark).size(), row.requests);
        if (row.unknownReply) {
            ASSERT_TRUE(SpinUntil([&] { return !m_prompts.Shown().empty(); }));
            const qs::PromptRequest shown = m_prompts.Shown()[0];
            EXPECT_EQ(shown.text.rfind("Unknown reply from search engine!\r\n1. Please check", 0), 0u);
            EXPECT_EQ(shown.icon, qs::PromptIcon::Exclamation);
            const std::string page =
                ReadFile(QS_SOURCE_DIR "/tests/peers/http-fixture/" + std::string(row.page));
            if (page.size() > 512)
                EXPECT_NE(shown.text.find("Unknown reply:(first 512 bytes):\r\n\r\n" + page.substr(0, 512)),
                          std::string::npos);
            else
                EXPECT_NE(shown.text.find("Unknown reply:\r\n\r\n" + page), std::string::npos);
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(m_prompts.Shown().empty());
        }
        if (row.syntaxError) {
            EXPECT_TRUE(Logged(1, "Syntax Error (bad query)"));
        }
    }
}

TEST_F(EngineTest, UnknownReplyIsShownInTheBrowserWhenAsked)
{
    m_services->queryUrl = Fixture("/page/av-unknown.html");
    m_services->browserPath = "/opt/browser/bin/browse";
    Create("Unknown", [](CAVNewsSearchDef&) {});
    m_prompts.Answer(qs::PromptAnswer::Yes);
    RunToEnd("Unknown");
    ASSERT_TRUE(SpinUntil([&] { return !m_launched.empty() && m_launched.size() == 2; }));
    const std::string file = m_home + "Cache/unknown.htm";
    EXPECT_EQ(ReadFile(file), ReadFile(QS_SOURCE_DIR "/tests/peers/http-fixture/av-unknown.html"));
    // The desktop handler could not start, so the browser gets the file as its one argument.
    EXPECT_EQ(m_launched[0], "xdg-open " + file);
    EXPECT_EQ(m_launched[1], "/opt/browser/bin/browse " + file);
    const qs::PromptRequest shown = m_prompts.Shown().at(0);
    EXPECT_EQ(shown.buttons, qs::PromptButtons::YesNo);
    EXPECT_NE(shown.text.find("\r\n\r\nView unknown reply in browser?"), std::string::npos);
}

TEST_F(EngineTest, FailedRequestKeepsLastSearchTimeAndRetriesSooner)
{
    m_services->queryUrl = Fixture("/status/404");
    m_services->retryMinutes = 10;
    Create("Fail", [](CAVNewsSearchDef& d) {
        d.autoSearch = 1;
        d.interval = 2;
        d.intervalUnit = kIntervalHours;
        d.lastSearchTime = 12345;
    });
    RunToEnd("Fail");
    CAVNewsSearch* engine = Engine("Fail");
    const CAVNewsSearchDef def = Live("Fail");
    EXPECT_EQ(def.state, kSearchAutoWaiting);
    EXPECT_EQ(def.status, "AutoSearch Waiting: 0 new hits on last search: HTTP Status-Code: 404");
    EXPECT_EQ(def.lastSearchTime, 12345u);
    EXPECT_TRUE(Logged(1, "HTTP Status-Code: 404"));
    EXPECT_TRUE(Logged(3, "AutoSearch Waiting: 0 new hits on last search"));
    EXPECT_TRUE(engine->IsAutoSearchTimerArmed());
    EXPECT_EQ(engine->LastArmedElapse(), 600000);

    // The timer starts the next run only while the search waits.
    m_services->queryUrl = Fixture("/page/av-none.html");
    const int before = m_services->eventLogRefreshes;
    engine->OnTimer(CAVNewsSearch::kAutoSearchTimerId);
    EXPECT_TRUE(Logged(3, "AutoSearch Started"));
    WaitForEnd("Fail", before + 2);
    EXPECT_EQ(Live("Fail").status, "AutoSearch Waiting: 0 new hits on last search");
    EXPECT_EQ(engine->LastArmedElapse(), 2 * 3600000);
    m_set->StopSearch("Fail");
    EXPECT_FALSE(engine->IsAutoSearchTimerArmed());
    EXPECT_EQ(Live("Fail").status, "Search Stopped");
    const int refreshes = m_services->eventLogRefreshes;
    engine->OnTimer(CAVNewsSearch::kAutoSearchTimerId);
    EXPECT_EQ(engine->GetState(), kSearchStopped);
    EXPECT_EQ(m_services->eventLogRefreshes, refreshes);
}

TEST_F(EngineTest, RunWithoutAUsablePageAsksForTheSameDaysAgain)
{
    // Five hits, two to six days before "now" (10/03/26); the first run meets the row's reply or
    // disk, the second gets the page. A run that could not use its page fails with the reason
    // and keeps its days: the second asks from six days back (d0=04/03/26) and finds all five.
    // A run that could read the page moves on: the second asks from yesterday (09/03/26).
    std::string page = "<html><body>\n<p>5 documents match your query.</p>\n<dl>\n";
    size_t afterTwoHits = 0;
    for (int i = 1; i <= 5; ++i) {
        const std::string id = "k" + std::to_string(i) + "@example.org";
        page += "<dt><a href=\"http://127.0.0.1/msg@" + id + "\"><strong>Kept " + std::to_string(i) +
                "</strong></a><dd>0" + std::to_string(9 - i) +
                " Mar 26 <b>misc.test</b> <a href=\"news:" + id + "\">" + id +
                "</a> <a href=\"mailto:w@example.org\">w@example.org</a>\n";
        if (i == 2)
            afterTwoHits = page.size();
    }
    page += "</dl>\n</body></html>\n";
    const std::string length = std::to_string(page.size());
    const std::string good =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + length + "\r\n\r\n" + page;
    const std::string unknown = "Unknown reply from search engine";

    struct Row
    {
        const char* name;
        std::string reply;  // a line of the fake's script
        std::string reason; // empty: the first run reads the page
        bool diskFull;
        int firstHits = 0;              // of a failed first run, read before what failed it
        bool unreadableHistory = false; // its ids cannot be read: the hits would all pass for new
    } rows[] = {
        {"maintenance",
         ScriptLine("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                    "<html><body><h1>Down for maintenance</h1></body></html>\n"),
         unknown, false},
        {"empty 200", ScriptLine("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), unknown, false},
        {"204", ScriptLine("HTTP/1.0 204 No Content\r\n\r\n"), unknown, false},
        {"304", ScriptLine("HTTP/1.0 304 Not Modified\r\n\r\n"), unknown, false},
        {"300",
         ScriptLine("HTTP/1.0 300 Multiple Choices\r\nContent-Type: text/html\r\n\r\n<p>Pick one</p>\n"),
         unknown, false},
        {"302 without Location",
         ScriptLine("HTTP/1.0 302 Found\r\nContent-Type: text/html\r\n\r\n<p>Moved</p>\n"), unknown, false},
        {"unasked gzip",
         "gzip " + ScriptLine("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n\r\n" +
                              page),
         "", false},
        {"differing Content-Length",
         ScriptLine("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + length +
                    "\r\nContent-Length: " + std::to_string(afterTwoHits) + "\r\n\r\n" + page),
         "Error 12152 (HTTP Invalid Server Response)", false},
        {"equal Content-Length twice",
         ScriptLine("HTTP/1.0 200 OK\r\nContent-Length: " + length + "\r\nContent-Length: " + length +
                    "\r\n\r\n" + page),
         "", false},
        {"disk full", ScriptLine(good), "Unable to write new hits to ", true},
        {"unreadable history", ScriptLine(good), "Cannot read ", false, 0, true},
        // Past the body cap after two hits: the three behind the cut were never read.
        {"longer than the body cap",
         ScriptLine("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page.substr(0, afterTwoHits) +
                    "<!--" + std::string(9u << 20, 'x') + "-->\n" + page.substr(afterTwoHits)),
         "Reply cut at 8388608 bytes", false, 2},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeLineServer fake("fake_http.py");
        ASSERT_TRUE(fake.Start({row.reply, ScriptLine(good)}));
        m_services->queryUrl = "http://127.0.0.1:" + std::to_string(fake.Port()) + "/av";
        m_services->ClearEvents();
        CAVNewsSearchDef* def = Create(row.name, [](CAVNewsSearchDef& d) { d.days = 7; });
        HistoryRef ref;
        ref.appDir = m_home;
        ref.base = def->historyBase;
        if (row.diskFull)
            row.reason += ref.PathOf(".tmp") + ": File too large";
        if (row.unreadableHistory) {
            row.reason += ref.PathOf(".hst") + ": Is a directory";
            fs::remove(ref.PathOf(".hst"));
            fs::create_directory(ref.PathOf(".hst"));
        }
        {
            std::optional<FileSizeLimit> fullDisk;
            if (row.diskFull)
                fullDisk.emplace(16); // not one whole hit line fits
            RunToEnd(row.name);
        }
        if (row.unreadableHistory) {
            fs::remove(ref.PathOf(".hst"));
            std::ofstream(ref.PathOf(".hst"), std::ios::binary);
        }
        const CAVNewsSearchDef first = Live(row.name);
        if (row.reason.empty()) {
            EXPECT_EQ(first.status, "Search Finished: 5 new hits on last search");
            EXPECT_EQ(first.lastSearchTime, static_cast<uint32_t>(m_now - 86400));
        } else {
            EXPECT_EQ(first.status, "Search Finished: " + std::to_string(row.firstHits) +
                                        " new hits on last search: " + row.reason);
            EXPECT_EQ(first.lastSearchTime, 0u);
            EXPECT_TRUE(Logged(1, row.reason));
        }

        m_now += 3600;
        RunToEnd(row.name);
        m_now -= 3600;
        EXPECT_EQ(fake.Finish(), "");
        std::vector<std::string> requests;
        for (const auto& line : fake.Seen())
            if (line.rfind("GET ", 0) == 0)
                requests.push_back(line);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[0].find("&d0=04/03/26&d1= "), std::string::npos) << requests[0];
        const char* secondFrom = row.reason.empty() ? "&d0=09/03/26&d1= " : "&d0=04/03/26&d1= ";
        EXPECT_NE(requests[1].find(secondFrom), std::string::npos) << requests[1];
        EXPECT_EQ(Live(row.name).status,
                  row.reason.empty()
                      ? "Search Finished: 0 new hits on last search"
                      : "Search Finished: " + std::to_string(5 - row.firstHits) + " new hits on last search");
        EXPECT_EQ(HistoryLines(row.name).size(), 5u);
    }
}

TEST_F(EngineTest, ALastSearchTimeLaterThanNowCountsAsNone)
{
    // A run while the clock stood ahead stores a last search time in the future. With the clock
    // right again (10/03/26), the next run asks for the search's whole window, as a new search
    // does: from two days back, and, as the first page reports more documents than the
    // threshold, one day after the other back to that day.
    const auto page = [](const char* name) {
        return ScriptLine("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" +
                          ReadFile(QS_SOURCE_DIR "/tests/peers/http-fixture/" + std::string(name)));
    };
    const std::time_t now = m_now;
    struct Row
    {
        const char* name;
        std::time_t clock; // of the first run
        uint32_t stored;   // the last search time it leaves
        const char* asked; // by the first run
    } rows[] = {
        {"ten years ahead", Local(2036, 3, 10, 12, 0),
         static_cast<uint32_t>(Local(2036, 3, 10, 12, 0) - 86400), "&d0=08/03/36&d1="},
        {"past what the store holds", Local(2107, 1, 1, 12, 0), UINT32_MAX, "&d0=30/12/06&d1="},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeLineServer fake("fake_http.py");
        ASSERT_TRUE(fake.Start({page("av-none.html"), page("av-days-first.html"), page("av-days-10.html"),
                                page("av-days-09.html"), page("av-days-08.html")}));
        m_services->queryUrl = "http://127.0.0.1:" + std::to_string(fake.Port()) + "/av";
        Create(row.name, [](CAVNewsSearchDef& d) {
            d.days = 3;
            d.threshold = 100;
        });
        m_now = row.clock;
        RunToEnd(row.name);
        ASSERT_EQ(Live(row.name).lastSearchTime, row.stored);
        m_now = now;
        RunToEnd(row.name);
        EXPECT_EQ(fake.Finish(), "");
        std::vector<std::string> asked;
        for (const auto& line : fake.Seen()) {
            const size_t d0 = line.rfind("GET ", 0) == 0 ? line.find("&d0=") : std::string::npos;
            if (d0 != std::string::npos)
                asked.push_back(line.substr(d0, line.find(' ', d0) - d0));
        }
        EXPECT_EQ(asked, (std::vector<std::string>{row.asked, "&d0=08/03/26&d1=", "&d0=10/03/26&d1=10/03/26",
                                                   "&d0=09/03/26&d1=09/03/26", "&d0=08/03/26&d1=08/03/26"}));
        EXPECT_EQ(Live(row.name).status, "Search Finished: 3 new hits on last search");
        EXPECT_EQ(Live(row.name).lastSearchTime, static_cast<uint32_t>(now - 86400));
    }
}

TEST_F(EngineTest, AQuitOpensNoConnectionForTheSearchesStillWaiting)
{
    // Every connection count is held by a request the server never answers; the searches started
    // after them wait for a count. A quit marks every run first, then ends them one after the
    // other: the counts the first ones free must not let a waiting search connect.
    const int counts = m_services->semaphore.Available();
    FakeLineServer fake("fake_http.py");
    ASSERT_TRUE(fake.Start({"hold"}));
    m_services->queryUrl = "http://127.0.0.1:" + std::to_string(fake.Port()) + "/av";
    std::vector<std::string> names;
    for (int i = 0; i < counts + 6; ++i) {
        names.push_back("Waiting " + std::to_string(i));
        Create(names.back(), [](CAVNewsSearchDef&) {});
        ASSERT_TRUE(m_set->StartSearch(names.back().c_str()));
        if (i + 1 == counts) {
            ASSERT_TRUE(fake.WaitAccepted(counts)); // the holders are the first ones
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(fake.Accepted(), counts);

    // What quitting the program does, with time between the holders' ends and the others'.
    m_set->BeginQuit();
    for (int i = 0; i < counts; ++i)
        Engine(names[i])->Shutdown();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(fake.Accepted(), counts);
    m_set.reset();
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(fake.Accepted(), counts);
    for (const auto& e : m_services->Events())
        EXPECT_NE(e.type, 1) << e.source << ": " << e.text;
}

TEST_F(EngineTest, StartAndStopInEveryState)
{
    const std::string mark = qs_test::UniqueToken("Hang");
    m_services->queryUrl = Marked(mark, "/hang"); // answers only after ten seconds
    Create("Hang", [](CAVNewsSearchDef&) {});
    CAVNewsSearch* engine = Engine("Hang");

    // Stopped: Stop changes nothing but is saved.
    engine->StopSearch();
    EXPECT_EQ(engine->GetState(), kSearchStopped);
    EXPECT_EQ(Live("Hang").status, "Search Stopped");

    const int before = m_services->eventLogRefreshes;
    engine->StartSearch();
    EXPECT_EQ(engine->GetState(), kSearchSearching);
    engine->StartSearch(); // running: nothing
    EXPECT_EQ(engine->GetState(), kSearchSearching);

    engine->StopSearch();
    EXPECT_EQ(engine->GetState(), kSearchStopping);
    EXPECT_EQ(Live("Hang").status, "Search Stopping...");
    engine->StartSearch(); // stopping: nothing
    engine->StopSearch();
    EXPECT_EQ(engine->GetState(), kSearchStopping);
    EXPECT_TRUE(Logged(3, "Search Stopping"));

    WaitForEnd("Hang", before + 4); // start, two stops, end
    const CAVNewsSearchDef def = Live("Hang");
    EXPECT_EQ(def.state, kSearchStopped);
    // The request the stop aborted is no failure of the run.
    EXPECT_EQ(def.status, "Search Stopped: 0 new hits on last search");
    for (const auto& e : m_services->Events())
        EXPECT_NE(e.type, 1) << e.text;
    EXPECT_EQ(def.lastSearchTime, 0u);
    // The second Start sent nothing (the first request may have been aborted before it arrived).
    EXPECT_LE(Requests(mark).size(), 1u);
}

TEST_F(EngineTest, EditAndClearDuringARunWaitForItsEnd)
{
    m_services->queryUrl = Fixture("/hang");
    CAVNewsSearchDef* original = Create("Edit", [](CAVNewsSearchDef& d) { d.hitCount = 2; });
    HistoryRef ref;
    ref.appDir = m_home;
    ref.base = original->historyBase;
    {
        std::ofstream(ref.PathOf(".hst"), std::ios::binary)
            << "      \told1@x\t1\ts\tg\tf\thttp://u/1\r\n      \told2@x\t1\ts\tg\tf\thttp://u/2\r\n";
    }
    CAVNewsSearch* engine = Engine("Edit");
    const int before = m_services->eventLogRefreshes;
    engine->StartSearch();

    // Edit the description (not what the search finds) while the run goes on.
    ScriptedDialogRunner runner;
    ScopedDialogRunner scoped(&runner);
    runner.Then([](AVSearchSheetRequest& r) {
        r.definition->description = "edited";
        return DialogResult::Ok;
    });
    ASSERT_TRUE(m_set->TryEditSearchProperties("Edit"));
    CAVNewsSearchDef* edited = m_set->FindSearch("Edit");
    {
        std::lock_guard<std::mutex> guard(engine->RunLock());
        EXPECT_EQ(engine->PendingDefinition(), edited);
        EXPECT_EQ(engine->RunningDefinition()->description, "");
        engine->RunningDefinition()->syntaxError = 1; // as a run that met a syntax error
        engine->RunningDefinition()->lastSearchTime = 777;
    }

    engine->RequestClearHistory();
    EXPECT_EQ(HistoryLines("Edit").size(), 2u); // not while the run is active
    engine->StopSearch();
    WaitForEnd("Edit", before + 3);

    EXPECT_TRUE(HistoryLines("Edit").empty());
    std::lock_guard<std::mutex> guard(engine->RunLock());
    CAVNewsSearchDef* running = engine->RunningDefinition();
    EXPECT_EQ(running, edited);
    EXPECT_EQ(engine->PendingDefinition(), nullptr);
    EXPECT_EQ(running->description, "edited");
    EXPECT_EQ(running->hitCount, 0u); // cleared
    EXPECT_EQ(running->state, kSearchStopped);
    EXPECT_EQ(running->status.rfind("Search Stopped: 0 new hits", 0), 0u);
    EXPECT_EQ(running->syntaxError, 1u);
    EXPECT_EQ(running->lastSearchTime, 0u); // the clear reset it
}

// Clear Results during the first run after a start that recovered hits (a killed run left them
// in the run file, the load took them into the history as new hits, and the run keeps them to
// report with its own): the clear takes them away with the history before the run reads its
// first page, so the run counts and reports only the hits it finds after it.
TEST_F(EngineTest, ClearDuringTheFirstRunDropsTheRecoveredHitsItWouldReport)
{
    const struct
    {
        const char* page;
        uint32_t found; // after the clear
        const char* foundId;
    } rows[] = {{"av-days-08.html", 1, "d08@example.org"}, {"av-none.html", 0, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        m_services->queryUrl = Fixture(std::string("/page/") + row.page);
        const std::string name = row.page;
        CAVNewsSearchDef* def = Create(name, [](CAVNewsSearchDef& d) {
            d.mailOutput = 1;
            d.mailAddresses = "me@example.org";
            d.mailNotification = 3; // with the list of hits
        });
        HistoryRef ref;
        ref.appDir = m_home;
        ref.base = def->historyBase;
        {
            std::ofstream tmp(ref.PathOf(".tmp"), std::ios::binary);
            for (const char* id : {"left1@example.org", "left2@example.org"}) {
                CSearchHit hit;
                hit.messageId = id;
                hit.subject = "left by a killed run";
                hit.newsgroup = "misc.test";
                hit.from = "x@example.org";
                hit.url = "http://127.0.0.1/" + hit.messageId;
                std::string line;
                ASSERT_TRUE(FormatHitLine(hit, line));
                tmp << line;
            }
        }
        // The next start.
        m_set.reset();
        m_services->ClearEvents();
        m_set = std::make_unique<CAVNewsSearchSet>(*m_store);
        m_set->SetEngineFactory([this](CAVNewsSearchSet& s, CAVNewsSearchDef& d) {
            auto engine = std::make_unique<CAVNewsSearch>(s, d);
            engine->SetClock([this] { return m_now; });
            return engine;
        });
        ASSERT_TRUE(Logged(2, "2 hits of an interrupted run recovered from " + ref.PathOf(".tmp")));
        ASSERT_EQ(Live(name).hitCount, 2u);

        const size_t mails = m_services->Mails().size();
        const int before = m_services->eventLogRefreshes;
        ASSERT_TRUE(m_set->StartSearch(name.c_str()));
        // The page's reply reaches the run through this thread's events, which have not run yet.
        m_set->ClearSearchResults(name.c_str());
        WaitForEnd(name, before + 2);

        const CAVNewsSearchDef after = Live(name);
        EXPECT_EQ(after.status, "Search Finished: " + std::to_string(row.found) + " new hits on last search");
        EXPECT_EQ(after.hitCount, row.found);
        EXPECT_EQ(after.newResults, row.found > 0 ? 1u : 0u);
        const std::vector<std::string> history = HistoryLines(name);
        ASSERT_EQ(history.size(), row.found);
        const std::vector<COutgoingMessage> sent = m_services->Mails();
        ASSERT_EQ(sent.size(), mails + (row.found > 0 ? 1 : 0));
        if (row.found > 0) {
            EXPECT_NE(history[0].find(row.foundId), std::string::npos);
            const std::string& body = sent.back().body;
            EXPECT_NE(body.find("\r\n1 new hits on last search.\r\n"), std::string::npos) << body;
            EXPECT_NE(body.find(std::string("news:") + row.foundId), std::string::npos) << body;
        }
    }
}

// A report whose list the run file cannot give at the end of the run (no handle is free then)
// goes with its count alone, and the event log says why the list is missing. The run reads its
// clock for the report's date once its hits are in the run file: from then until the report is
// handed over to be mailed, no handle is free.
TEST_F(EngineTest, AReportWhoseListCannotBeReadKeepsItsCountAndTheLogSaysWhy)
{
    m_services->queryUrl = Fixture("/page/av-max.html");
    CAVNewsSearchDef* def = Create("Unlisted", [](CAVNewsSearchDef& d) {
        d.maxHits = 3; // the page's first three hits: the run asks for no further page
        d.mailOutput = 1;
        d.mailAddresses = "me@example.org";
        d.mailNotification = 3; // with the list of hits
    });
    HistoryRef ref;
    ref.appDir = m_home;
    ref.base = def->historyBase;
    const std::string tmp = ref.PathOf(".tmp");
    CAVNewsSearch* engine = Engine("Unlisted");
    std::optional<HandleLimit> noHandle; // taken and given back on the run's worker thread
    bool limited = false;
    engine->SetClock([&] {
        std::error_code ec;
        if (!limited && fs::file_size(tmp, ec) > 0) {
            noHandle.emplace(0);
            limited = true;
        }
        return m_now;
    });
    m_services->beforeMail = [&] { noHandle.reset(); };
    const int before = m_services->eventLogRefreshes;
    ASSERT_TRUE(m_set->StartSearch("Unlisted"));
    WaitForEnd("Unlisted", before + 2);
    m_services->beforeMail = nullptr;
    noHandle.reset();
    ASSERT_TRUE(limited) << "no hit reached the run file";

    EXPECT_TRUE(Logged(1, "The report of the new hits goes without their list: Cannot read " + tmp +
                              ": Too many open files"));
    const std::vector<COutgoingMessage> mails = m_services->Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].body.find("\r\n\r\n3 new hits on last search. (Max hits exceeded!)\r\n"),
              std::string::npos)
        << mails[0].body;
    EXPECT_EQ(mails[0].body.find("news:m1@example.org"), std::string::npos) << mails[0].body;
    EXPECT_EQ(Live("Unlisted").status.rfind("Search Finished: 3 new hits on last search", 0), 0u)
        << Live("Unlisted").status;
}

TEST_F(EngineTest, StateReadsDoNotWaitWhileTheRunReadsTheHistory)
{
    // The history is a pipe, so the run's read of the known message-ids waits until the test
    // writes it; meanwhile the state and status the window reads must come at once.
    m_services->queryUrl = Fixture("/page/av-run");
    CAVNewsSearchDef* def = Create("Pipe", [](CAVNewsSearchDef& d) { d.threshold = 2000; });
    HistoryRef ref;
    ref.appDir = m_home;
    ref.base = def->historyBase;
    const std::string hst = ref.PathOf(".hst");
    const std::string old = "      \told1@x\t1\ts\tg\tf\thttp://u/1\r\n";
    CAVNewsSearch* engine = Engine("Pipe");
    fs::remove(hst);
    fs::remove(ref.PathOf(".tmp")); // no run file to recover: the start leaves the history alone
    ASSERT_EQ(mkfifo(hst.c_str(), 0600), 0);
    const int before = m_services->eventLogRefreshes;
    ASSERT_TRUE(m_set->StartSearch("Pipe"));

    // The writer's open returns once the run has opened the pipe to read it.
    auto writer = std::async(std::launch::async, [&] { return ::open(hst.c_str(), O_WRONLY); });
    if (!SpinUntil([&] { return writer.wait_for(0s) == std::future_status::ready; })) {
        const int reader = ::open(hst.c_str(), O_RDONLY | O_NONBLOCK); // lets the writer go
        writer.wait();
        ::close(reader);
        FAIL() << "the run never read the history";
    }
    const int fd = writer.get();
    ASSERT_GE(fd, 0);
    auto state = std::async(std::launch::async, [engine] { return engine->GetState(); });
    const bool answered = state.wait_for(5s) == std::future_status::ready;

    // A plain file takes the pipe's place for the merge at the end of the run.
    std::ofstream(hst + ".new", std::ios::binary) << old;
    fs::rename(hst + ".new", hst);
    EXPECT_EQ(::write(fd, old.data(), old.size()), static_cast<ssize_t>(old.size()));
    ::close(fd);
    EXPECT_TRUE(answered);
    EXPECT_EQ(state.get(), kSearchSearching);
    WaitForEnd("Pipe", before + 2);
    EXPECT_EQ(HistoryLines("Pipe").size(), 4u); // the old hit and the run's three
}

TEST_F(EngineTest, StopWhileTheRunReadsTheHistoryRequestsNoFurtherPage)
{
    // The page has a next link; the Stop comes while the run reads the history (a pipe) for it.
    const std::string mark = qs_test::UniqueToken("StopPipe");
    m_services->queryUrl = Marked(mark, "/page/av-loop.html");
    CAVNewsSearchDef* def = Create("StopPipe", [](CAVNewsSearchDef&) {});
    HistoryRef ref;
    ref.appDir = m_home;
    ref.base = def->historyBase;
    const std::string hst = ref.PathOf(".hst");
    fs::remove(hst);
    fs::remove(ref.PathOf(".tmp"));
    ASSERT_EQ(mkfifo(hst.c_str(), 0600), 0);
    const int before = m_services->eventLogRefreshes;
    ASSERT_TRUE(m_set->StartSearch("StopPipe"));
    auto writer = std::async(std::launch::async, [&] { return ::open(hst.c_str(), O_WRONLY); });
    if (!SpinUntil([&] { return writer.wait_for(0s) == std::future_status::ready; })) {
        const int reader = ::open(hst.c_str(), O_RDONLY | O_NONBLOCK);
        writer.wait();
        ::close(reader);
        FAIL() << "the run never read the history";
    }
    const int fd = writer.get();
    ASSERT_GE(fd, 0);
    m_set->StopSearch("StopPipe");
    std::ofstream(hst + ".new", std::ios::binary).flush();
    fs::rename(hst + ".new", hst);
    ::close(fd);
    WaitForEnd("StopPipe", before + 2);
    EXPECT_EQ(Live("StopPipe").status.rfind("Search Stopped", 0), 0u) << Live("StopPipe").status;
    EXPECT_EQ(Requests(mark).size(), 1u);
}

TEST_F(EngineTest, RunsThroughTheProxy)
{
    m_services->queryUrl = Fixture("/page/av-proxy"); // the pages of av-run under a name of its own
    m_services->proxyEnabled = true;
    m_services->proxyAddress = "127.0.0.1:" + std::to_string(qs_test::kTinyproxyPort);
    const std::string credentials = std::string(qs_test::kProxyUser) + ":" + qs_test::kProxyPassword;
    std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
    encoded.resize(
        static_cast<size_t>(Base64Encode(reinterpret_cast<const unsigned char*>(credentials.data()),
                                         static_cast<unsigned>(credentials.size()), encoded.data())));
    m_services->proxyAuth = encoded;
    Create("Proxy", [](CAVNewsSearchDef& d) { d.threshold = 2000; });
    RunToEnd("Proxy");
    EXPECT_EQ(Live("Proxy").status, "Search Finished: 3 new hits on last search");

    // Without credentials the proxy refuses, and the run says so.
    m_services->proxyAuth.clear();
    RunToEnd("Proxy");
    EXPECT_NE(Live("Proxy").status.find(": HTTP Status-Code: 40"), std::string::npos) << Live("Proxy").status;
}

TEST_F(EngineTest, ShutDownDuringARunKeepsTheHitsFound)
{
    m_services->queryUrl = Fixture("/page/av-slow"); // the second page comes after ten seconds
    Create("Slow", [](CAVNewsSearchDef&) {});
    ASSERT_TRUE(m_set->StartSearch("Slow"));
    ASSERT_TRUE(SpinUntil(
        [&] { return Live("Slow").status.find(": 1 new hits on last search.") != std::string::npos; }));
    EXPECT_EQ(Live("Slow").state, kSearchSearching);

    const auto started = std::chrono::steady_clock::now();
    m_set.reset(); // stops the run, joins its threads
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "shut-down waited for the slow page";
    // The run cut off by quitting ends in the log as a stopped one does.
    EXPECT_TRUE(Logged(3, "Search Stopped: 1 new hits on last search"));

    CAVNewsSearchSet reloaded(*m_store);
    CAVNewsSearchDef* stored = reloaded.FindSearch("Slow");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->hitCount, 1u);
    EXPECT_EQ(stored->newResults, 1u);
    HistoryRef ref;
    ref.appDir = m_home;
    ref.base = stored->historyBase;
    EXPECT_NE(ReadFile(ref.PathOf(".hst")).find("s1@example.org\t"), std::string::npos);
    EXPECT_EQ(ReadFile(ref.PathOf(".tmp")), "");
}
