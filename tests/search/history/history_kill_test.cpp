// A process that runs searches and merges their hits, or loads a search whose history an older
// version's merge left in pieces (kill_child.cpp), is killed with SIGKILL many times over: at
// chosen points, where the child stops itself for the kill (a run's hits appended but not merged,
// a rewritten file about to take its name or just after, a moved-aside file just before or
// after its removal), and at random moments besides. After each kill the search is loaded again,
// as the next start of the program loads it, and then no hit that reached the run file, the
// history or its moved-aside copy may be lost or repeated, no stored marker may be ahead of the
// history, and no file may be left behind. QS_KILL_ROUNDS sets the number of rounds of each test
// (default 60; every chosen point is killed at at least once).

#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/NNTPSearchHarness.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/web/AVNewsSearch.h"
#include "search/web/AVNewsSearchSet.h"
#include "tests/PeerPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kChild = QS_BINARY_DIR "/tests/history_kill_child";

int KillRounds()
{
    const char* text = std::getenv("QS_KILL_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 60;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The message-id of each whole line (one that ends in LF) of a history or run file, in order.
std::vector<std::string> IdsOfWholeLines(const std::string& path)
{
    std::vector<std::string> ids;
    const std::string text = ReadFile(path);
    for (size_t pos = 0;;) {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t a = line.find('\t');
        if (a != std::string::npos)
            ids.push_back(line.substr(a + 1, line.find('\t', a + 1) - a - 1));
    }
    return ids;
}

bool HasHits(const std::string& runFile)
{
    std::error_code ec;
    const auto size = fs::file_size(runFile, ec);
    return !ec && size > 0;
}

// Starts the child with extra environment entries; its pid, or -1.
pid_t StartChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> argv{const_cast<char*>(kChild)}, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, kChild, nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// Waits (up to 10 s) until ready() holds: some kills wait for the child to be at work, so that a
// slow start on a busy machine does not take every kill.
template <class Pred> void WaitUntil(Pred ready)
{
    for (int i = 0; i < 10000 && !ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// True when the child has ended (it is left for KillChild to reap).
bool Ended(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Waits until the child stopped itself (true), ended, or took two minutes (a guard against a
// child that never gets to its stop). An ended child is left for KillChild to reap.
bool WaitStopped(pid_t pid)
{
    for (int i = 0; i < 12000; ++i) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) != 0)
            return false;
        if (info.si_pid == pid)
            return info.si_code == CLD_STOPPED;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True when the kill ended the child (not when it had ended already).
bool KillChild(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// What the kills of one kind came to.
struct Figures
{
    int kills = 0;
    int killsAtChosenPoints = 0;
    size_t hitsChecked = 0; // every hit that reached a file of the search
    size_t hitsLost = 0;
    std::set<std::string> lostIds; // a hit lost is counted once, not again at every later load
    size_t hitsRepeated = 0;
    size_t filesLeftBehind = 0;
    int killsWithRunHitsPending = 0; // hits in the run file that the history did not hold
    int killsInMidRewrite = 0;       // a rewrite's temporary file was there
    int killsWithHistoryMissing = 0; // B.hst not back yet
    int killsWithBakLeft = 0;        // B.hst back, B.bak still there

    // Prints the figures and checks them. What the kills had to catch, the kills at chosen
    // points checked one by one.
    void Report(const char* kind, const std::string& more = {}) const
    {
        EXPECT_EQ(hitsLost, 0u);
        EXPECT_EQ(hitsRepeated, 0u);
        EXPECT_EQ(filesLeftBehind, 0u);
        std::cout << kind << ": kills " << kills << " (at chosen points " << killsAtChosenPoints
                  << "), hits checked " << hitsChecked << ", hits lost " << hitsLost << ", hits repeated "
                  << hitsRepeated << ", files left behind " << filesLeftBehind
                  << " (kills with run hits not yet merged " << killsWithRunHitsPending
                  << ", kills in mid-rewrite " << killsInMidRewrite << more << ")" << std::endl;
    }
};

// The state of one search's files before a load: every hit they hold (whole lines of the run
// file and of a moved-aside history included), and how the kill left them.
struct BeforeLoad
{
    std::set<std::string> hits;
    size_t runFileHits = 0; // whole lines in the run file
    bool runHitsPending = false;
    bool midRewrite = false;
    bool historyMissing = false;
    bool bakLeft = false;
};

BeforeLoad LookBeforeLoad(const std::string& folder, const std::string& base)
{
    BeforeLoad before;
    for (const auto& id : IdsOfWholeLines(folder + base + ".hst"))
        before.hits.insert(id);
    for (const auto& id : IdsOfWholeLines(folder + base + ".bak"))
        before.hits.insert(id);
    for (const auto& id : IdsOfWholeLines(folder + base + ".tmp")) {
        before.runHitsPending = before.hits.insert(id).second || before.runHitsPending;
        ++before.runFileHits;
    }
    before.historyMissing = !fs::exists(folder + base + ".hst");
    before.bakLeft = !before.historyMissing && fs::exists(folder + base + ".bak");
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(base + ".hst.", 0) == 0 ||
            e.path().filename().string().rfind(base + ".groups.", 0) == 0)
            before.midRewrite = true;
    return before;
}

// A point a child is made to stop at for its kill (see kill_child.cpp), and what the search's
// files must show after a kill there.
struct ChosenKill
{
    std::string point; // e.g. "before-rename:HSTKILL.hst"
    int maxNth;        // the stop comes at one of the first maxNth arrivals, chosen at random
    std::function<void(const BeforeLoad&)> check;
};

// After a load: every hit ever seen is in the history once, the run file holds none the history
// lacks (it keeps the hits a killed run left, for the next run to report), and the folder holds
// only the search's own files. Adds to the figures; the history's ids.
std::map<std::string, int> CheckAfterLoad(const std::string& folder, const std::string& base,
                                          const std::set<std::string>& ownFiles,
                                          const std::set<std::string>& seen, Figures& figures)
{
    std::map<std::string, int> history;
    for (const auto& id : IdsOfWholeLines(folder + base + ".hst"))
        ++history[id];
    for (const auto& [id, count] : history)
        figures.hitsRepeated += static_cast<size_t>(count - 1);
    for (const auto& id : seen)
        if (!history.count(id) && figures.lostIds.insert(id).second)
            ++figures.hitsLost;
    for (const auto& id : IdsOfWholeLines(folder + base + ".tmp"))
        EXPECT_TRUE(history.count(id)) << id << " is in the run file only, after kill " << figures.kills;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!ownFiles.count(e.path().filename().string())) {
            ++figures.filesLeftBehind;
            ADD_FAILURE() << "left behind after kill " << figures.kills << ": " << e.path();
        }
    }
    return history;
}

class HistoryKill : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kChild)) << kChild;
        char tmpl[] = "/tmp/qs-kill-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        home = std::string(tmpl) + "/";
        fs::create_directories(home + "Cache/AVNews");
        fs::create_directories(home + "Cache/NNTPNews");
        services.appDirectory = home;
    }
    void TearDown() override { fs::remove_all(home); }

    // Once the child is at work (ready() holds), a random while later, kills it and takes in what
    // the search's files hold before the search is loaded again. A child that had ended before
    // its kill counts no kill.
    template <class Pred>
    void KillAtRandom(pid_t child, Pred ready, int maxDelayMs, const std::string& folder,
                      const std::string& base, Figures& figures, std::set<std::string>& seen)
    {
        WaitUntil(ready);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, maxDelayMs)(random)));
        const bool killed = KillChild(child);
        TakeInKill(killed, folder, base, figures, seen);
    }

    // Starts the child with QS_KILL_STOP naming a point of it (kill_child.cpp) and a random one of
    // its first maxNth arrivals there, waits until it stopped itself there, kills it and takes in
    // what the search's files hold; the check tells what they must show then.
    void KillAtChosenPoint(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           const ChosenKill& point, const std::string& folder, const std::string& base,
                           Figures& figures, std::set<std::string>& seen)
    {
        const int nth = std::uniform_int_distribution<int>(1, point.maxNth)(random);
        SCOPED_TRACE(point.point + ", arrival " + std::to_string(nth));
        std::vector<std::string> childEnv(env);
        childEnv.push_back("QS_KILL_STOP=" + point.point + " " + std::to_string(nth));
        const pid_t child = StartChild(args, childEnv);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(WaitStopped(child)) << "the child did not stop there";
        ASSERT_TRUE(KillChild(child));
        const BeforeLoad before = TakeInKill(true, folder, base, figures, seen);
        ++figures.killsAtChosenPoints;
        point.check(before);
    }

    // Takes in what the search's files hold after a kill (killed: it ended the child).
    BeforeLoad TakeInKill(bool killed, const std::string& folder, const std::string& base, Figures& figures,
                          std::set<std::string>& seen)
    {
        BeforeLoad before = LookBeforeLoad(folder, base);
        seen.insert(before.hits.begin(), before.hits.end());
        if (!killed)
            return before;
        ++figures.kills;
        figures.killsWithRunHitsPending += before.runHitsPending;
        figures.killsInMidRewrite += before.midRewrite;
        figures.killsWithHistoryMissing += before.historyMissing;
        figures.killsWithBakLeft += before.bakLeft;
        return before;
    }

    // Loads the web search "Kill" as the program's next start does, then checks its files.
    void LoadWebSearch(const std::string& folder, const std::string& base, const std::set<std::string>& seen,
                       Figures& figures)
    {
        {
            qs::SettingsStore store(home + "settings.db");
            CAVNewsSearchSet set(store);
            ASSERT_TRUE(set.SearchExists("Kill"));
        }
        CheckAfterLoad(folder, base, {base + ".hst", base + ".tmp"}, seen, figures);
    }

    // The search "Recover" of one kind (its history base given), run in a child that is killed
    // while the run waits in its middle (the child's query URL or the news server holds the run
    // there), then loaded as the next start does, its run killed again just after it began, loaded
    // again, and run twice here (the news server holding nothing then).
    template <class Set, class Engine>
    void KillRunsThenReport(const std::string& kind, const std::string& base,
                            typename Set::EngineFactory factory, const std::vector<std::string>& childEnv,
                            const std::function<void(bool)>& holdRuns);

    std::string home;
    MailRecordingServices services;
    FakeCoreServices::Registration registration{&services};
    std::mt19937 random{std::random_device{}()};
};

// The new mark (column 1) of each whole line of a history, by message-id.
std::map<std::string, bool> NewMarks(const std::string& path)
{
    std::map<std::string, bool> marks;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        const size_t a = line.find('\t');
        if (a != std::string::npos && line.size() > 1)
            marks[line.substr(a + 1, line.find('\t', a + 1) - a - 1)] = line[1] == 'X';
    }
    return marks;
}

template <class Set, class Engine>
void HistoryKill::KillRunsThenReport(const std::string& kind, const std::string& base,
                                     typename Set::EngineFactory factory,
                                     const std::vector<std::string>& childEnv,
                                     const std::function<void(bool)>& holdRuns)
{
    SCOPED_TRACE(kind);
    const std::string tmp = home + base + ".tmp", hst = home + base + ".hst", started = home + "started";
    qs::SettingsStore store(home + "settings.db");
    const auto idsOf = [](const std::string& path) {
        const std::vector<std::string> ids = IdsOfWholeLines(path);
        return std::set<std::string>(ids.begin(), ids.end());
    };
    const auto loadAsAtStart = [&] {
        services.ClearEvents();
        Set set(store, factory);
        ASSERT_TRUE(set.SearchExists("Recover"));
    };

    // Killed once the run wrote hits, before its end.
    holdRuns(true);
    pid_t child = StartChild({"start", home, kind, "Recover"}, childEnv);
    ASSERT_GT(child, 0);
    WaitUntil([&] { return !IdsOfWholeLines(tmp).empty() || Ended(child); });
    ASSERT_TRUE(KillChild(child)) << "the run ended before the kill";
    const std::set<std::string> left = idsOf(tmp);
    ASSERT_FALSE(left.empty());
    for (const auto& id : left)
        ASSERT_EQ(idsOf(hst).count(id), 0u) << id << ": the kill came after the merge";

    // The next start takes them into the history as new hits.
    loadAsAtStart();
    EXPECT_TRUE(services.Logged(2, std::to_string(left.size()) +
                                       " hits of an interrupted run recovered from " + tmp));
    std::map<std::string, bool> marks = NewMarks(hst);
    for (const auto& id : left)
        EXPECT_TRUE(marks[id]) << id << " is not new after the load";

    // Killed again just after its next run began: that run did not report them.
    fs::remove(started);
    child = StartChild({"start", home, kind, "Recover"}, childEnv);
    ASSERT_GT(child, 0);
    WaitUntil([&] { return fs::exists(started) || Ended(child); });
    ASSERT_TRUE(KillChild(child)) << "the second run ended before the kill";
    std::set<std::string> unreported = idsOf(tmp);
    for (const auto& id : left)
        EXPECT_EQ(unreported.count(id), 1u) << id << " left the run file unreported";
    unreported.insert(left.begin(), left.end());
    loadAsAtStart();
    const std::set<std::string> before = idsOf(hst);

    // The next run here counts them among its new hits and lists them in its report.
    holdRuns(false);
    CoreTestApp();
    Set set(store, factory);
    auto* engine = dynamic_cast<Engine*>(set.CreateEngineWindow("Recover"));
    ASSERT_NE(engine, nullptr);
    const auto runToEnd = [&] {
        const size_t mails = services.Mails().size();
        EXPECT_TRUE(set.StartSearch("Recover"));
        EXPECT_TRUE(PumpUntil([&] {
            const int state = engine->GetState();
            return state != kSearchSearching && state != kSearchStopping && !engine->IsRunActive();
        })) << "the run did not end";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const std::vector<COutgoingMessage> sent = services.Mails();
        return sent.size() > mails ? std::optional<std::string>(sent.back().body) : std::nullopt;
    };
    std::optional<std::string> report = runToEnd();
    const std::set<std::string> afterFirst = idsOf(hst);
    const size_t found = afterFirst.size() - before.size();
    EXPECT_GT(found, 0u);
    EXPECT_EQ(engine->GetStatusText(),
              "Search Finished: " + std::to_string(unreported.size() + found) + " new hits on last search");
    ASSERT_TRUE(report);
    marks = NewMarks(hst);
    for (const auto& id : unreported) {
        EXPECT_NE(report->find("news:" + id + "\r\n"), std::string::npos) << id << " is not in the report";
        EXPECT_TRUE(marks[id]) << id << " lost its new mark";
    }
    EXPECT_EQ(fs::file_size(tmp), 0u);

    // A run after that reports none of them again.
    report = runToEnd();
    const size_t foundLater = idsOf(hst).size() - afterFirst.size();
    EXPECT_EQ(engine->GetStatusText(),
              "Search Finished: " + std::to_string(foundLater) + " new hits on last search");
    EXPECT_EQ(report.has_value(), foundLater > 0);
    marks = NewMarks(hst);
    for (const auto& id : unreported) {
        if (report) {
            EXPECT_EQ(report->find("news:" + id + "\r\n"), std::string::npos) << id << " reported twice";
        }
        EXPECT_EQ(marks[id], foundLater == 0) << id; // new until a run finds new hits
    }
}

// ---- a news server whose groups grow ------------------------------------------------------------

// Serves one client at a time. Each GROUP command adds `growth` articles to the group, so that
// every run finds new hits; every article's subject holds the word "kill".
class GrowingNewsServer
{
public:
    GrowingNewsServer(std::vector<std::string> groups, int growth) : m_growth(growth)
    {
        for (auto& g : groups)
            m_last[g] = 0;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(m_stop) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~GrowingNewsServer()
    {
        if (m_thread.joinable()) {
            char byte = 0;
            [[maybe_unused]] ssize_t n = ::write(m_stop[1], &byte, 1);
            m_thread.join();
            ::close(m_stop[0]);
            ::close(m_stop[1]);
        }
        if (m_listener >= 0)
            ::close(m_listener);
    }

    int Port() const { return m_port; }
    int Sessions() const { return m_sessions.load(); }
    // From now on, the n-th GROUP command of each session (n from 1; 0: none) is never answered:
    // a run stays in the middle until its client goes.
    void HoldGroup(int n) { m_holdGroup = n; }
    std::map<std::string, int> Lasts()
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    // False when the server is to stop.
    bool WaitReadable(int fd)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0)
            ;
        return !(fds[1].revents & POLLIN);
    }

    void Serve()
    {
        while (WaitReadable(m_listener)) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++m_sessions;
                Session(client);
                ::close(client);
            }
        }
    }

    static bool Send(int fd, const std::string& text)
    {
        for (size_t done = 0; done < text.size();) {
            ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    void Session(int fd)
    {
        std::string buffer, group;
        int groups = 0;
        if (!Send(fd, "200 kill test server ready\r\n"))
            return;
        for (;;) {
            size_t eol;
            while ((eol = buffer.find("\r\n")) == std::string::npos) {
                char chunk[4096];
                if (!WaitReadable(fd))
                    return;
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return; // the client closed or was killed
                buffer.append(chunk, static_cast<size_t>(n));
            }
            const std::string command = buffer.substr(0, eol);
            buffer.erase(0, eol + 2);
            if (command.rfind("GROUP ", 0) == 0 && ++groups == m_holdGroup) {
                char chunk[4096];
                while (WaitReadable(fd) && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
                }
                return;
            }
            if (!Send(fd, Reply(command, group)) || command == "QUIT")
                return;
        }
    }

    std::string Reply(const std::string& command, std::string& group)
    {
        std::istringstream words(command);
        std::string verb, arg1, arg2;
        words >> verb >> arg1 >> arg2;
        if (command == "MODE READER")
            return "200 reader\r\n";
        if (command == "LIST ACTIVE grouppatterntest")
            return "215 list\r\n.\r\n";
        if (command == "XHDR" || command == "XPAT")
            return "501 usage\r\n";
        if (command == "XOVER")
            return "412 no group selected\r\n";
        if (command == "DATE")
            return "111 20240101000000\r\n";
        if (command == "LIST OVERVIEW.FMT")
            return "215 "
                   "format\r\nSubject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\nReferences:\r\n:bytes\r\n:"
                   "lines\r\n.\r\n";
        if (verb == "QUIT")
            return "205 bye\r\n";
        std::lock_guard lock(m_mutex);
        if (verb == "GROUP") {
            auto it = m_last.find(arg1);
            if (it == m_last.end())
                return "411 no such group\r\n";
            group = arg1;
            it->second += m_growth;
            const std::string last = std::to_string(it->second);
            return "211 " + last + " 1 " + last + " " + group + "\r\n";
        }
        if (group.empty())
            return "412 no group selected\r\n";
        const int last = m_last[group];
        if (verb == "XPAT" && arg1 == "subject") {
            // RFC 2980 2.9: the articles of the range whose header matches the pattern.
            const size_t dash = arg2.find('-');
            const int from = std::atoi(arg2.substr(0, dash).c_str());
            const int to = dash == std::string::npos ? from
                           : dash + 1 == arg2.size()
                               ? last
                               : std::min(last, std::atoi(arg2.substr(dash + 1).c_str()));
            std::string reply = "221 matches follow\r\n";
            for (int n = std::max(from, 1); n <= to; ++n)
                reply += std::to_string(n) + " kill test article " + std::to_string(n) + "\r\n";
            return reply + ".\r\n";
        }
        if (verb == "XOVER") {
            const int n = std::atoi(arg1.c_str());
            if (n < 1 || n > last)
                return "423 no such article\r\n";
            const std::string number = std::to_string(n);
            return "224 overview follows\r\n" + number + "\tkill test article " + number +
                   "\tkiller@test\t17 Jan 98 10:00:00 GMT\t<" + group + "." + number +
                   "@kill>\t\t100\t5\r\n.\r\n";
        }
        return "500 unknown command\r\n";
    }

    int m_growth;
    std::atomic<int> m_holdGroup{0};
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, int> m_last; // group -> its last article
    std::atomic<int> m_sessions{0};
    std::thread m_thread;
};

} // namespace

// A run killed in its middle leaves its hits in the run file. The next start takes them into the
// history as new hits, and the search's next run counts them among its new hits and lists them in
// its report, once, also when the program was killed again before that run ended. Both kinds.
TEST_F(HistoryKill, HitsOfAKilledRunAreTheNextRunsNewHitsReportedOnce)
{
    const std::vector<std::string> groups = {"kill.a", "kill.b"};
    GrowingNewsServer server(groups, 3);
    ASSERT_GT(server.Port(), 0);
    ::setenv("QUILLSWEEP_NNTP_PORT", std::to_string(server.Port()).c_str(), 1);
    const std::string webBase = "Cache/AVNews/HSTREC", newsBase = "Cache/NNTPNews/HSTREC";
    {
        qs::SettingsStore store(home + "settings.db");
        const auto mailed = [](const qs::RegKey& key, const std::string& base) {
            qs::WriteRegString(key, "SearchHistoryFile", base);
            qs::WriteRegDword(key, "SearchOutputMail", 1);
            qs::WriteRegString(key, "SearchMailAddr", "me@example.org");
            qs::WriteRegDword(key, "MailNotification", 3); // the hits listed
        };
        auto web = qs::OpenRegKey(store, "AVNews\\Recover", true);
        ASSERT_TRUE(web);
        mailed(*web, webBase);
        qs::WriteRegString(*web, "SearchQuery", "alpha beta"); // what /page/av-run answers
        qs::WriteRegString(*web, "SearchSubQuery", "date&time");
        qs::WriteRegDword(*web, "SearchThreshold", 2000);
        store.SetValue("NNTPNews\\Servers\\127.0.0.1", "ServerUsername", {qs::RegType::String, ""});
        auto news = qs::OpenRegKey(store, "NNTPNews\\Searches\\Recover", true);
        ASSERT_TRUE(news);
        mailed(*news, newsBase);
        qs::WriteRegString(*news, "SearchServer", "127.0.0.1");
        qs::WriteRegString(*news, "SearchSubjectInclude", "kill");
        std::ofstream(home + newsBase + ".groups", std::ios::binary) << "kill.a\t\r\nkill.b\t\r\n";
        for (const auto& base : {webBase, newsBase}) {
            std::ofstream(home + base + ".hst", std::ios::binary);
            std::ofstream(home + base + ".tmp", std::ios::binary);
        }
    }
    services.queryUrl = qs_test::FixtureUrl("/page/av-run");
    // The child's web run waits ten seconds for its second page.
    KillRunsThenReport<CAVNewsSearchSet, CAVNewsSearch>(
        "web", webBase, MakeAVEngineFactory(), {"QS_QUERY_URL=" + qs_test::FixtureUrl("/page/av-slow")},
        [](bool) {});
    // The child's news run waits for a reply to its second GROUP.
    KillRunsThenReport<CNNTPNewsSearchSet, CNNTPNewsSearch>(
        "news", newsBase, {}, {"QUILLSWEEP_NNTP_PORT=" + std::to_string(server.Port())},
        [&](bool hold) { server.HoldGroup(hold ? 2 : 0); });
}

TEST_F(HistoryKill, MergesKilledAtRandomLoseNoHitAndLeaveNoFile)
{
    const std::string folder = home + "Cache/AVNews/", base = "HSTKILL";
    {
        qs::SettingsStore store(home + "settings.db");
        auto key = qs::OpenRegKey(store, "AVNews\\Kill", true);
        ASSERT_TRUE(key);
        qs::WriteRegString(*key, "SearchHistoryFile", "Cache/AVNews/" + base);
        qs::WriteRegDword(*key, "SearchMaxHits", 0xFFFFFFFFu);
    }
    // A history large enough that a merge takes a while: many kills land in one.
    std::set<std::string> seen;
    {
        std::string history;
        for (int i = 0; i < 20000; ++i) {
            const std::string id = "seed." + std::to_string(i) + "@kill";
            history += "      \t" + id + "\t900000000\tseed\tkill.web\tseeder\thttp://search.test/msg@" + id +
                       "\r\n";
            seen.insert(id);
        }
        std::ofstream(folder + base + ".hst", std::ios::binary) << history;
        std::ofstream(folder + base + ".tmp", std::ios::binary);
    }
    // The child's runs: 50 hits appended one by one, then merged; the first three runs are
    // those a chosen point may stop in.
    const std::vector<ChosenKill> chosen = {
        // A run's hits waiting for their merge.
        {"appended", 150, [](const BeforeLoad& b) { EXPECT_TRUE(b.runHitsPending); }},
        // The merged history written, not yet renamed: the run's hits are in the run file only.
        {"before-rename:" + base + ".hst", 3,
         [](const BeforeLoad& b) { EXPECT_TRUE(b.midRewrite && b.runHitsPending); }},
        // Renamed, the run file not yet emptied: its hits are in both files.
        {"after-rename:" + base + ".hst", 3,
         [](const BeforeLoad& b) { EXPECT_TRUE(b.runFileHits > 0 && !b.runHitsPending && !b.midRewrite); }},
    };
    Figures figures;
    const int kinds = 2 + static_cast<int>(chosen.size());
    for (int round = 0; round < std::max(KillRounds(), kinds); ++round) {
        const int kind = round % kinds;
        if (kind < 2) {
            const pid_t child = StartChild({"merge", home}, {});
            ASSERT_GT(child, 0);
            // At any moment from the start, or once the child is appending hits.
            KillAtRandom(
                child, [&] { return kind == 0 || HasHits(folder + base + ".tmp"); }, 60, folder, base,
                figures, seen);
        } else {
            KillAtChosenPoint({"merge", home}, {}, chosen[kind - 2], folder, base, figures, seen);
        }
        LoadWebSearch(folder, base, seen, figures);
        if (HasFailure())
            break;
    }
    figures.hitsChecked = seen.size();
    figures.Report("merge");
}

TEST_F(HistoryKill, RecoveriesKilledAtRandomOrFailingLoseNoHitAndLeaveNoFile)
{
    const std::string folder = home + "Cache/AVNews/", base = "HSTKILL";
    const std::string hst = folder + base + ".hst", tmp = folder + base + ".tmp",
                      bak = folder + base + ".bak";
    {
        qs::SettingsStore store(home + "settings.db");
        auto key = qs::OpenRegKey(store, "AVNews\\Kill", true);
        ASSERT_TRUE(key);
        qs::WriteRegString(*key, "SearchHistoryFile", "Cache/AVNews/" + base);
        qs::WriteRegDword(*key, "SearchMaxHits", 0xFFFFFFFFu);
    }
    const auto hitLine = [](const std::string& id, const char* marks) {
        return std::string(marks) + "    \t" + id +
               "\t900000000\tkill test\tkill.web\tkiller@test\thttp://search.test/msg@" + id + "\r\n";
    };
    // A history large enough that rebuilding it takes a while: many kills land in one. Every hit
    // the test writes counts before any child runs, so that a hit the recovery itself destroys
    // counts as lost instead of dropping out of the count.
    std::set<std::string> seen;
    {
        std::string history;
        for (int i = 0; i < 10000; ++i) {
            const std::string id = "seed." + std::to_string(i) + "@kill";
            history += hitLine(id, i % 3 ? "  " : "X ");
            seen.insert(id);
        }
        std::ofstream(hst, std::ios::binary) << history;
        std::ofstream(tmp, std::ios::binary);
    }
    // The load rebuilds the history in a temporary file, renames it to B.hst, empties B.tmp and
    // removes B.bak.
    const std::vector<ChosenKill> chosen = {
        {"before-rename:" + base + ".hst", 1,
         [](const BeforeLoad& b) { EXPECT_TRUE(b.historyMissing && b.midRewrite && b.runHitsPending); }},
        {"after-rename:" + base + ".hst", 1,
         [](const BeforeLoad& b) { EXPECT_TRUE(b.bakLeft && !b.midRewrite && !b.runHitsPending); }},
        // B.bak about to go, or gone: B.tmp, whose hits the older version's run reported, must
        // not be left full beside the history alone, where it reads as a run's unreported hits.
        {"before-unlink:" + base + ".bak", 1,
         [](const BeforeLoad& b) { EXPECT_TRUE(b.bakLeft && b.runFileHits == 0); }},
        {"after-unlink:" + base + ".bak", 1,
         [](const BeforeLoad& b) { EXPECT_TRUE(!b.historyMissing && !b.bakLeft && b.runFileHits == 0); }},
    };
    Figures figures;
    int failedRecoveries = 0;
    const int kinds = 3 + static_cast<int>(chosen.size());
    for (int round = 0; round < std::max(KillRounds(), kinds); ++round) {
        const int kind = round % kinds;
        // An older version's merge of a run's 50 hits stopped after it moved the history aside:
        // B.bak is the history, B.tmp the merged one (the run's hits, then the old lines without
        // their new marks).
        std::string merged;
        for (int i = 0; i < 50; ++i) {
            const std::string id = "run" + std::to_string(round) + "." + std::to_string(i) + "@kill";
            merged += hitLine(id, " X");
            seen.insert(id);
        }
        {
            std::ifstream in(hst, std::ios::binary);
            for (std::string line; std::getline(in, line);)
                merged +=
                    (line.size() > 1 && line[1] == 'X' ? line.substr(0, 1) + " " + line.substr(2) : line) +
                    "\n";
        }
        fs::rename(hst, bak);
        std::ofstream(tmp, std::ios::binary | std::ios::trunc) << merged;

        if (kind == 2) {
            // A load on a disk too full for the rebuilt history: its recovery fails, whole.
            const pid_t child = StartChild({"load", home, std::to_string(merged.size() / 2)}, {});
            ASSERT_GT(child, 0);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ++failedRecoveries;
        } else if (kind < 2) {
            const pid_t child = StartChild({"load", home}, {});
            ASSERT_GT(child, 0);
            // At a random moment from the start, or a random while after the rebuilt history
            // began to be written.
            const auto rebuilding = [&] {
                for (const auto& e : fs::directory_iterator(folder))
                    if (e.path().filename().string().rfind(base + ".hst", 0) == 0)
                        return true;
                return false;
            };
            const auto ready = [&] { return kind == 0 || Ended(child) || rebuilding(); };
            KillAtRandom(child, ready, kind == 0 ? 60 : 10, folder, base, figures, seen);
        } else {
            KillAtChosenPoint({"load", home}, {}, chosen[kind - 3], folder, base, figures, seen);
        }
        LoadWebSearch(folder, base, seen, figures);
        // Every B.tmp here held what an older version's run had reported: no load may keep it
        // for the next run to report again.
        EXPECT_EQ(fs::file_size(tmp), 0u) << "the run file was kept after kill " << figures.kills;
        if (HasFailure())
            break;
    }
    figures.hitsChecked = seen.size();
    figures.Report("recovery", ", kills before the history was back " +
                                   std::to_string(figures.killsWithHistoryMissing) +
                                   ", kills with the moved-aside history left beside it " +
                                   std::to_string(figures.killsWithBakLeft) +
                                   ", recoveries failed on a full disk " + std::to_string(failedRecoveries));
}

TEST_F(HistoryKill, NewsRunsKilledAtRandomLoseNoHitAndLeaveNoFile)
{
    const std::vector<std::string> groups = {"kill.a", "kill.b", "kill.c"};
    GrowingNewsServer server(groups, 10);
    ASSERT_GT(server.Port(), 0);
    const std::string folder = home + "Cache/NNTPNews/", base = "HSTKILL";
    {
        qs::SettingsStore store(home + "settings.db");
        store.SetValue("NNTPNews\\Servers\\127.0.0.1", "ServerUsername", {qs::RegType::String, ""});
        auto key = qs::OpenRegKey(store, "NNTPNews\\Searches\\Kill", true);
        ASSERT_TRUE(key);
        qs::WriteRegString(*key, "SearchServer", "127.0.0.1");
        qs::WriteRegString(*key, "SearchHistoryFile", "Cache/NNTPNews/" + base);
        qs::WriteRegString(*key, "SearchSubjectInclude", "kill");
        qs::WriteRegDword(*key, "SearchMaxHits", 0xFFFFFFFFu);
        std::string groupFile;
        for (const auto& g : groups)
            groupFile += g + "\t\r\n";
        std::ofstream(folder + base + ".groups", std::ios::binary) << groupFile;
        std::ofstream(folder + base + ".hst", std::ios::binary);
        std::ofstream(folder + base + ".tmp", std::ios::binary);
    }
    const std::vector<std::string> env = {"QUILLSWEEP_NNTP_PORT=" + std::to_string(server.Port()),
                                          "QUILLSWEEP_HOME=" + home};
    const std::set<std::string> ownFiles = {base + ".hst", base + ".tmp", base + ".groups"};
    // Loads the search as the program's next start does; the history's ids, and each group's
    // stored marker.
    auto load = [&](std::map<std::string, int>& markers, Figures& figures,
                    const std::set<std::string>& seen) {
        {
            qs::SettingsStore store(home + "settings.db");
            CNNTPNewsSearchSet set(store);
            CNNTPNewsSearchDef* def = set.FindSearch("Kill");
            EXPECT_NE(def, nullptr);
            if (!def)
                return std::map<std::string, int>{};
            for (const auto& g : groups) {
                std::string marker;
                def->groups.GetMarker(g, marker);
                markers[g] = std::atoi(marker.c_str());
            }
        }
        return CheckAfterLoad(folder, base, ownFiles, seen, figures);
    };
    // Every article up to a group's stored marker must be in the history: the next run starts
    // there and would never find it again.
    auto behindMarkers = [&](const std::map<std::string, int>& markers,
                             const std::map<std::string, int>& history) {
        size_t missing = 0;
        for (const auto& [group, marker] : markers)
            for (int n = 1; n <= marker; ++n)
                missing += history.count(group + "." + std::to_string(n) + "@kill") ? 0 : 1;
        return missing;
    };

    // A run's end merges its hits into the history, then stores the groups' new markers; the
    // child's first three runs are those a chosen point may stop in.
    const std::vector<ChosenKill> chosen = {
        // The merged history written, not yet renamed: the run's hits are in the run file only.
        {"before-rename:" + base + ".hst", 3,
         [](const BeforeLoad& b) { EXPECT_TRUE(b.midRewrite && b.runHitsPending); }},
        // Merged, the run file not yet emptied and the markers not yet stored: the next run
        // searches the same articles again.
        {"after-rename:" + base + ".hst", 3,
         [](const BeforeLoad& b) { EXPECT_TRUE(b.runFileHits > 0 && !b.runHitsPending && !b.midRewrite); }},
        // The new markers written, not yet renamed.
        {"before-rename:" + base + ".groups", 3,
         [](const BeforeLoad& b) { EXPECT_TRUE(b.midRewrite && !b.runHitsPending); }},
    };
    std::set<std::string> seen;
    Figures figures;
    const int kinds = 3 + static_cast<int>(chosen.size());
    for (int round = 0; round < std::max(KillRounds(), kinds); ++round) {
        const int kind = round % kinds;
        if (kind < 3) {
            const int sessions = server.Sessions();
            const pid_t child = StartChild({"run", home}, env);
            ASSERT_GT(child, 0);
            // At any moment from the start; in its first run; in a later one, whose range begins
            // at the markers the first one stored.
            KillAtRandom(
                child, [&] { return server.Sessions() >= sessions + kind; }, 150, folder, base, figures,
                seen);
        } else {
            KillAtChosenPoint({"run", home}, env, chosen[kind - 3], folder, base, figures, seen);
        }
        std::map<std::string, int> markers;
        const auto history = load(markers, figures, seen);
        const size_t missing = behindMarkers(markers, history);
        EXPECT_EQ(missing, 0u) << "hits behind a stored marker missing after kill " << figures.kills;
        figures.hitsLost += missing;
        if (HasFailure())
            break;
    }

    // One more run, to its end: every article the server holds is in the history once.
    const pid_t last = StartChild({"run", home, "once"}, env);
    ASSERT_GT(last, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(last, &status, 0), last);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::map<std::string, int> markers;
    const auto history = load(markers, figures, seen);
    size_t articles = 0;
    for (const auto& [group, lastArticle] : server.Lasts()) {
        EXPECT_EQ(markers[group], lastArticle) << group;
        for (int n = 1; n <= lastArticle; ++n, ++articles)
            figures.hitsLost += history.count(group + "." + std::to_string(n) + "@kill") ? 0 : 1;
    }
    EXPECT_EQ(history.size(), articles);

    figures.hitsChecked = history.size();
    figures.Report("news-server run");
}
