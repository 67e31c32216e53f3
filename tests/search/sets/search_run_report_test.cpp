// The new-hits report at the end of a run, through the real mail dispatcher: news from the
// private INN of tests/peers/start-inn.sh, the report to the mail sink of start-smtp.sh or to a
// mail server that takes the connection and never answers (tests/peers/fake_lines.py).

#include "search/NNTPSearchHarness.h"

#include "search/FakeLineServer.h"
#include "search/SmtpSink.h"
#include "search/mail/MailDispatcher.h"
#include "search/mail/NewHitsReport.h"
#include "search/sets/SearchRun.h"
#include "tests/HandleLimit.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

class ReportHost : public IMailDispatchHost
{
public:
    CMailSettings MailSettings() override
    {
        CMailSettings s;
        s.notifyMailClient = 1; // the built-in SMTP client
        s.mailAddress = "quill@example.test";
        s.smtpServer = "127.0.0.1";
        return s;
    }
    void ShowMessage(const std::string& text) override { ADD_FAILURE() << "a report showed a box: " << text; }
};

class SearchRunReport : public ::testing::Test, public NNTPSearchHarness
{
protected:
    void SetUp() override
    {
        ::setenv("QUILLSWEEP_NNTP_PORT", "11119", 1);
        AddServer("127.0.0.1");
        services.sendThrough = [this](COutgoingMessage* m) { dispatcher.SendMail(m); };
    }

    void CreateMailed(const std::string& name)
    {
        Create(name, {{"quill.test"}, "table"});
        dialogs.sheets.push_back([](NNTPSearchSheetRequest& r) {
            r.definition->mailOutput = true;
            r.definition->mailAddresses = "me@example.test";
            return true;
        });
        Set().EditSearchProperties(name.c_str());
    }

    ReportHost host;
    CMailDispatcher dispatcher{host, &services};
};

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

const std::set<std::string> kHits = {"plain.1@example.test", "upper.1@example.test", "utf8.1@example.test"};

// The run's hits are in the history while the report still waits for the server, a stop or a
// quit during the report ends it within a second, and the report's failure is an error event.
TEST_F(SearchRunReport, AStopOrAQuitEndsAReportToASilentMailServerAtOnce)
{
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "stop");
        services.ClearEvents();
        FakeLineServer mail;
        ASSERT_TRUE(mail.Start({})); // takes the connection and says nothing
        qputenv("QUILLSWEEP_SMTP_PORT", QByteArray::number(mail.Port()));
        const std::string name = quit ? "Quit" : "Stop";
        CreateMailed(name);
        ASSERT_TRUE(Set().StartSearch(name.c_str()));
        ASSERT_TRUE(mail.WaitAccepted());
        EXPECT_EQ(HistoryIds(name), kHits) << "the report stands between the run and its history";

        const auto asked = Clock::now();
        if (quit) {
            set.reset(); // what quitting the program does: stop every run and join it
        } else {
            ASSERT_TRUE(Set().StopSearch(name.c_str()));
            ASSERT_TRUE(WaitForEnd(name, false));
        }
        const long long ms = MsSince(asked);
        std::printf("%s during the report ended it in %lld ms\n", quit ? "a quit" : "a stop", ms);
        EXPECT_LT(ms, 1000);
        EXPECT_EQ(mail.Finish(), "");

        EXPECT_EQ(HistoryIds(name), kHits);
        EXPECT_EQ(Set().GetHitCount(name.c_str()), 3);
        if (!quit) {
            EXPECT_EQ(Status(name), "Search Stopped: 3 new hits on last search");
        }
        // "Connect terminated", or "Connect failed" when the stop came before the connect returned.
        bool failureLogged = false;
        for (const auto& e : services.Events())
            failureLogged |=
                e.type == 1 && e.text.rfind("Unable to connect to mail server: SMTP Connect: ", 0) == 0;
        EXPECT_TRUE(failureLogged);
    }
}

// A stop that comes before the report leaves it alone: the run ends stopped and still mails what
// it found. After a quit has begun no report goes out (it could hold the quit), and an error says
// so.
TEST_F(SearchRunReport, AStopBeforeTheReportStillMailsItAQuitDoesNot)
{
    qputenv("QUILLSWEEP_SMTP_PORT", QByteArray::number(qs_test::kSmtpSinkPort));
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "stop");
        services.ClearEvents();
        const std::string name = qs_test::UniqueToken(quit ? "quit" : "stop");
        Create(name, {{"quill.bench"}, "benchmark", false, true, "", false, true, 1000000});
        dialogs.sheets.push_back([](NNTPSearchSheetRequest& r) {
            r.definition->mailOutput = true;
            r.definition->mailAddresses = "me@example.test";
            return true;
        });
        Set().EditSearchProperties(name.c_str());
        ASSERT_TRUE(Set().StartSearch(name.c_str()));
        const std::string tmp = home.dir + Set().FindSearch(name)->historyBase + ".tmp";
        ASSERT_TRUE(PumpUntil([&] { return !TempHome::Read(tmp).empty(); }, 60000));
        if (quit) {
            set.reset();
        } else {
            ASSERT_TRUE(Set().StopSearch(name.c_str()));
            ASSERT_TRUE(WaitForEnd(name));
            EXPECT_EQ(Status(name).rfind("Search Stopped: ", 0), 0u) << Status(name);
        }
        EXPECT_FALSE(HistoryIds(name).empty());
        EXPECT_EQ(qs_test::FindSinkMessage("Quillsweep Results: " + name, quit ? 1000 : 60000).found, !quit);
        EXPECT_EQ(services.Logged(1, "New hits not mailed: the program was quitting"), quit);
    }
}

// A report whose list cannot be read (no handle left for the run file) still goes with its count,
// and its caller learns why the list is missing.
TEST(SearchRunReportList, AListThatCannotBeReadIsToldWithTheSystemsReason)
{
    TempHome home;
    const HistoryRef ref{home.dir, "Cache/NNTPNews/HSTLIST", nullptr, "NNTP News: Listed"};
    CSearchHit hit;
    hit.messageId = "listed.1@example.test";
    hit.subject = "a listed table";
    hit.newsgroup = "quill.test";
    hit.from = "me@example.test";
    hit.url = "news://127.0.0.1/listed.1@example.test";
    std::string line;
    ASSERT_TRUE(FormatHitLine(hit, line));
    std::ofstream(ref.PathOf(".tmp"), std::ios::binary) << line;

    CSearchDefinition def;
    def.name = "Listed";
    def.mailOutput = 1;
    def.mailAddresses = "me@example.test";
    def.mailNotification = kNotifyListHits;
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "no handle left" : "handles left");
        std::string listError = "not set";
        std::optional<COutgoingMessage> mail;
        {
            std::optional<HandleLimit> limit;
            if (limited)
                limit.emplace(0);
            mail = BuildNewHitsReport(def, 1, 0, ref, &listError);
        }
        ASSERT_TRUE(mail);
        EXPECT_EQ(listError, limited ? "Cannot read " + ref.PathOf(".tmp") + ": Too many open files" : "");
        EXPECT_EQ(mail->body.find("a listed table") != std::string::npos, !limited);
    }
}

} // namespace
