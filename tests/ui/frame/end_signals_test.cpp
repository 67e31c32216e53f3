// The real program asked to end by a signal (a logout, `systemctl --user stop`, Ctrl+C in its
// terminal) while a news-server run is under way: it closes as File > Exit closes it.

#include "ui/UiTestSupport.h"

#include "platform/EndSignals.h"
#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/FakeNntpServer.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/settings/GeneralSettings.h"
#include "tests/StoreHolder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

const char kProgram[] = QS_BINARY_DIR "/ui/QSweep";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool HasSettingsValue(qs::SettingsStore& store, const char* name)
{
    auto key = qs::OpenRegKey(store, kSettingsSection, false);
    return key && qs::QueryRegType(*key, name) != qs::RegType::None;
}

// The home as a user leaves it: not a first start, AutoSearch searches started with the program,
// and the news-server search "Tables" (groups a.b and c.d, subjects with "table") on AutoSearch.
// Gives the search's history base.
std::string SeedHome(const std::string& home)
{
    qs::SettingsStore store(home + "settings.db");
    auto settings = *qs::OpenRegKey(store, kSettingsSection, true);
    qs::WriteRegString(settings, "Version", "1.4.5");
    qs::WriteRegDword(settings, "StartAllAuto", 1);
    store.SetValue("NNTPNews\\Servers\\127.0.0.1", "ServerUsername", {qs::RegType::String, ""});
    FakeCoreServices services(home);
    FakeCoreServices::Registration registration(&services);
    ScriptedDialogRunner sheets;
    ScopedDialogRunner sheetRegistration(&sheets);
    std::string base;
    sheets.Then([&](NNTPSearchSheetRequest& r) {
        CNNTPNewsSearchDef& d = *r.definition;
        d.name = "Tables";
        d.server = r.set->FindServer("127.0.0.1");
        d.groups.Add("a.b");
        d.groups.Add("c.d");
        d.subjectWords = "table";
        d.autoSearch = 1;
        EXPECT_TRUE(CreateHistoryFiles(home, HistoryKind::NewsServer, d.historyBase));
        base = d.historyBase;
        return DialogResult::Ok;
    });
    CNNTPNewsSearchSet set(store);
    std::string made;
    EXPECT_TRUE(set.CreateSearch(made));
    return base;
}

// Waits until the event log under `home` holds `line` (a minute at most: a guard against a hang).
bool WaitForLogLine(const std::string& home, const std::string& line)
{
    QElapsedTimer timer;
    timer.start();
    while (ReadFile(home + "Cache/eventlog").find(line) == std::string::npos) {
        if (timer.elapsed() > 60000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A server that gives the run one hit in a.b and then keeps it waiting at c.d.
std::vector<std::string> OneHitThenWait()
{
    std::vector<std::string> steps = kFakeNntpReadyAndProbed;
    steps.insert(steps.end(), {"< GROUP a.b", "> 211 1 1 1 a.b", "< XPAT subject 1- *[Tt][Aa][Bb][Ll][Ee]*",
                               "> 221 matches", "> 1 a table", "> .", "< XOVER 1", "> 224 overview",
                               ">> 1\\ta table\\tme\\t17 Jan 98\\t<one@x>\\t\\t10\\t1\\r\\n", "> .", "< DATE",
                               "> 111 20240101000000", "< GROUP c.d", "sleep 30000"});
    return steps;
}

// The program started on a home folder, offscreen, killed at the end of the test if still running.
class Program
{
public:
    explicit Program(const std::string& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLSWEEP_HOME", QString::fromStdString(home));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // A signal this test's runner ignores (SIGINT in a background job) must reach the program.
        m_process.setChildProcessModifier([] {
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGHUP, SIG_DFL);
            ::signal(SIGINT, SIG_DFL);
        });
        m_process.start(kProgram, {});
        m_process.waitForStarted(10000);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool Signal(int signalNumber)
    {
        return ::kill(static_cast<pid_t>(m_process.processId()), signalNumber) == 0;
    }
    // Waits for the end (20 s at most) and gives how long it took, -1 when it did not end.
    qint64 WaitForEnd(const std::string& what)
    {
        QElapsedTimer timer;
        timer.start();
        const bool ended = m_process.waitForFinished(20000);
        std::cout << "[   INFO   ] " << what << ": " << (ended ? "ended after " : "still running after ")
                  << timer.elapsed() << " ms\n";
        return ended ? timer.elapsed() : -1;
    }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
};

struct EndCase
{
    int signalNumber;
    bool storeHeld; // another process holds the settings store: every save at closing is refused
};

// SIGTERM, SIGHUP and SIGINT each end the program as File > Exit does: exit status 0 within a few
// seconds, the run stopped and its hit merged into the history (the run file empty), the settings
// written. When the store refuses the closing saves, nobody is there to answer Retry or Cancel:
// no box waits, and what was not saved is in the event log; the same signal again meanwhile does
// not cut the close short.
TEST(EndSignals, ASignalDuringARunClosesTheProgramAsExitDoes)
{
    EnsureApp();
    const EndCase cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, false}, {SIGTERM, true}};
    for (const EndCase& c : cases) {
        const std::string name = qs::CEndSignals::Name(c.signalNumber);
        SCOPED_TRACE(name + (c.storeHeld ? ", the store held" : ""));
        TempHome home;
        const std::string base = home.Dir() + SeedHome(home.Dir());
        FakeNntpServer server;
        ASSERT_TRUE(server.Start(OneHitThenWait()));
        Program program(home.Dir());

        // The run found its hit in a.b (in the run file, not yet in the history) and waits at c.d.
        ASSERT_TRUE(server.WaitSeen("GROUP c.d", 30000)) << "the AutoSearch run did not get to c.d";
        ASSERT_NE(ReadFile(base + ".tmp").find("one@x"), std::string::npos);
        ASSERT_EQ(ReadFile(base + ".hst").find("one@x"), std::string::npos);
        std::unique_ptr<StoreHolder> holder;
        if (c.storeHeld) {
            holder = std::make_unique<StoreHolder>(home.Dir() + "settings.db");
            ASSERT_TRUE(holder->Held());
        }

        ASSERT_TRUE(program.Signal(c.signalNumber));
        if (c.storeHeld) {
            // Once the first is taken, the closing saves wait on the store: the same signal again.
            ASSERT_TRUE(WaitForLogLine(home.Dir(), "Quillsweep is closing on " + name + "."));
            program.Signal(c.signalNumber);
        }
        const qint64 took = program.WaitForEnd(name + (c.storeHeld ? " (store held)" : ""));
        ASSERT_GE(took, 0) << "still running 20 s after " << name;
        EXPECT_LE(took, 10000);
        EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit) << "killed by the signal";
        EXPECT_EQ(program.Process().exitCode(), 0);
        holder.reset();

        EXPECT_EQ(ReadFile(base + ".tmp"), "") << "the run's hits were left in the run file";
        EXPECT_NE(ReadFile(base + ".hst").find("one@x"), std::string::npos)
            << "the hit is not in the history";
        const std::string log = ReadFile(home.Dir() + "Cache/eventlog");
        EXPECT_NE(log.find("Quillsweep is closing on " + name + "."), std::string::npos) << log;
        qs::SettingsStore store(home.Dir() + "settings.db");
        if (!c.storeHeld) {
            EXPECT_TRUE(HasSettingsValue(store, "WindowWidth")) << "the settings were not written";
            continue;
        }
        EXPECT_FALSE(HasSettingsValue(store, "WindowWidth"));
        for (const char* what : {"the settings in ", "the settings of the search \"Tables\" in "}) {
            const size_t at = log.find(std::string("Unable to save ") + what + home.Dir() +
                                       "settings.db: database is locked.");
            ASSERT_NE(at, std::string::npos) << what << "\n" << log;
            const std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_NE(line.find("answered Cancel"), std::string::npos) << line;
        }
    }
}

// A signal while the first start's wizard waits, before the main event loop ever ran: the wizard
// closes as Cancel closes it and the program ends as File > Exit ends it, its settings written.
TEST(EndSignals, ASignalWhileTheFirstStartsWizardWaitsClosesTheProgram)
{
    EnsureApp();
    TempHome home;
    Program program(home.Dir());
    const std::string logPath = home.Dir() + "Cache/eventlog";
    QElapsedTimer timer;
    timer.start();
    while (ReadFile(logPath).find("Program started") == std::string::npos && timer.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(ReadFile(logPath).find("Program started"), std::string::npos) << "no window came up";
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the wizard opens after the window

    ASSERT_TRUE(program.Signal(SIGTERM));
    const qint64 took = program.WaitForEnd("SIGTERM at the wizard");
    ASSERT_GE(took, 0) << "still running 20 s after SIGTERM";
    EXPECT_LE(took, 10000);
    EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process().exitCode(), 0);
    qs::SettingsStore store(home.Dir() + "settings.db");
    EXPECT_TRUE(HasSettingsValue(store, "WindowWidth")) << "the settings were not written";
}

} // namespace
