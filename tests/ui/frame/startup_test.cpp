#include "ui/UiTestSupport.h"

#include "platform/AppPaths.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "search/core/EventLog.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/settings/GeneralSettings.h"
#include "tests/ActingPrompts.h"
#include "tests/StoreHolder.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlApp.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>

namespace {

const char kProgram[] = QS_BINARY_DIR "/ui/QSweep";

class StartupTest : public ::testing::Test
{
public:
    void SetUp() override { EnsureApp(); }

    QProcess* Launch()
    {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLSWEEP_HOME", QString::fromStdString(home.Dir()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(kProgram, {});
        p->waitForStarted(10000);
        processes.emplace_back(p);
        return p;
    }
    // True once the running instance answers a raise request.
    bool Answers(int timeoutMs) { return qs::CSingleInstance(home.Dir()).AskToRaise(timeoutMs, nullptr); }

    void TearDown() override
    {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    TempHome home;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(StartupTest, SecondStartRaisesTheFirstAndEnds)
{
    QProcess* first = Launch();
    ASSERT_TRUE(Answers(20000)) << "the first instance never listened";

    QProcess* second = Launch();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0); // 0 only once the first one acknowledged
    EXPECT_EQ(first->state(), QProcess::Running);

    // A first instance that died leaves a stale lock; the next start takes over.
    first->kill();
    first->waitForFinished(5000);
    QProcess* third = Launch();
    EXPECT_TRUE(Answers(20000));
    EXPECT_EQ(third->state(), QProcess::Running);
}

TEST(StartupInProcess, CacheThatIsAFileEndsStartup)
{
    EnsureApp();
    TempHome home;
    std::filesystem::remove_all(home.Dir() + "Cache");
    std::ofstream(home.Dir() + "Cache") << "not a folder";
    qs::SettingsStore store(home.Dir() + "settings.db");
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts registration(&prompts);
    CTrowlApp app(&store);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"unable to create Cache directory"});
    EXPECT_EQ(app.MainFrame(), nullptr);
    auto key = qs::OpenRegKey(store, kSettingsSection, false);
    EXPECT_FALSE(key && qs::QueryRegType(*key, "Version") != qs::RegType::None); // nothing written yet
}

TEST(StartupInProcess, FirstRunThenLaterRun)
{
    EnsureApp();
    TempHome home;
    qs::SettingsStore store(home.Dir() + "settings.db");
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptRegistration(&prompts);
    ScriptedDialogRunner sheets; // the wizard is cancelled
    ScopedDialogRunner sheetRegistration(&sheets);
    {
        CTrowlApp app(&store);
        ASSERT_TRUE(app.InitInstance());
        EXPECT_TRUE(app.WasFirstRun());
        ASSERT_EQ(sheets.SeenDialogs().size(), 1u);
        EXPECT_EQ(sheets.SeenDialogs()[0].kind, DialogKind::SearchWizard);
        CTrowlTreeView* tree = app.MainFrame()->TreeView();
        EXPECT_EQ(CTrowlTreeView::KindOf(tree->currentItem()), kTreeAVSearches);
        EXPECT_EQ(tree->AVSearchesItem()->childCount(), 2); // the example searches
        EXPECT_TRUE(app.MainFrame()->ListView()->updatesEnabled());
        EXPECT_EQ(app.MainFrame()->windowTitle(), "Quillsweep");
        app.MainFrame()->close();
    }
    auto key = *qs::OpenRegKey(store, kSettingsSection, false);
    std::string version;
    qs::ReadRegString(key, "Version", "", version);
    EXPECT_EQ(version, "1.4.5");
    EXPECT_EQ(qs::ReadRegDword(key, "CISDLLWarn", 0), 1u);

    qs::WriteRegString(key, "Version", "1.4.0");
    {
        CTrowlApp app(&store);
        ASSERT_TRUE(app.InitInstance());
        EXPECT_FALSE(app.WasFirstRun());
        EXPECT_EQ(sheets.SeenDialogs().size(), 1u); // no wizard
        EXPECT_EQ(app.MainFrame()->TreeView()->AVSearchesItem()->childCount(), 2);

        // A raise request keeps a maximized window maximized, also one that was minimized.
        CMainFrame* frame = app.MainFrame();
        frame->showMaximized();
        app.ActivateMainWindow();
        EXPECT_TRUE(frame->isMaximized());
        frame->setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
        app.ActivateMainWindow();
        EXPECT_FALSE(frame->isMinimized());
        EXPECT_TRUE(frame->isMaximized());

        // Help > About opens the About box once.
        int aboutBoxes = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&aboutBoxes] {
            if (auto* box = dynamic_cast<CAboutDialog*>(QApplication::activeModalWidget())) {
                ++aboutBoxes;
                box->reject();
            }
        });
        closer.start(10);
        frame->Action(ID_APP_ABOUT)->trigger();
        closer.stop();
        EXPECT_EQ(aboutBoxes, 1);
        frame->close();
    }
    qs::ReadRegString(key, "Version", "", version);
    EXPECT_EQ(version, "1.4.5");
}

// ---- a settings store that cannot be used at start ----------------------------------------------

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Everything under a folder: each entry's kind, mode and, for a file, its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir)
{
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        struct stat st
        {
        };
        ::lstat(e.path().c_str(), &st);
        std::string what = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode))
            what += ":" + ReadFile(e.path().string());
        out[std::filesystem::relative(e.path(), dir).string()] = what;
    }
    return out;
}

// The entries added, removed or changed between two snapshots, by name.
std::string Changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after)
{
    std::string out;
    for (const auto& [name, what] : after) {
        auto it = before.find(name);
        if (it == before.end())
            out += " added " + name;
        else if (it->second != what)
            out += " changed " + name;
    }
    for (const auto& [name, what] : before)
        if (!after.count(name))
            out += " removed " + name;
    return out;
}

// Sets or clears the immutable flag; false when this process may not.
bool SetImmutable(const std::string& path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

bool IsImmutable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool got = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return got && (flags & FS_IMMUTABLE_FL) != 0;
}

// Clears the flag at the end of a case, before its home folder is removed.
struct ImmutableGuard
{
    std::string path;
    ~ImmutableGuard()
    {
        if (IsImmutable(path))
            SetImmutable(path, false);
    }
};

// A store in its first state: the user's own settings, a program that ran before.
void MakeUsersStore(const std::string& path)
{
    qs::SettingsStore store(path);
    auto key = *qs::OpenRegKey(store, kSettingsSection, true);
    qs::WriteRegString(key, "Version", "1.4.5");
    qs::WriteRegDword(key, "CISDLLWarn", 1);
    qs::WriteRegString(key, "MailAddress", "reader@example.net");
}

struct StoreDamage
{
    const char* name;
    const char* reason; // in the prompt's text
    bool inUse;         // busy, not damaged: Retry or Cancel, never set aside
    // Damages the store at `path`; `holder` keeps a process holding it. False: this damage cannot
    // be made here (a root without the right to set the immutable flag writes any file).
    std::function<bool(const std::string& path, std::unique_ptr<StoreHolder>& holder)> apply;
};

const StoreDamage kStoreDamages[] = {
    {"truncated", "database disk image is malformed", false,
     [](const std::string& path, auto&) {
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
         return true;
     }},
    {"zeroed", "file is not a database", false,
     [](const std::string& path, auto&) {
         WriteFile(path, std::string(std::filesystem::file_size(path), '\0'));
         return true;
     }},
    {"not a database", "file is not a database", false,
     [](const std::string& path, auto&) {
         WriteFile(path, "Settings\r\nVersion=1.4.5\r\n");
         return true;
     }},
    {"a folder in its place", "a folder", false,
     [](const std::string& path, auto&) {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
         WriteFile(path + "/note", "kept");
         return true;
     }},
    // Immutable where this process may set the flag (root), else read-only by its mode.
    {"unwritable", "cannot be written", false,
     [](const std::string& path, auto&) {
         if (!SetImmutable(path, true))
             std::filesystem::permissions(path, std::filesystem::perms::owner_read);
         return ::access(path.c_str(), W_OK) != 0;
     }},
    {"held by another process", "database is locked", true,
     [](const std::string& path, std::unique_ptr<StoreHolder>& holder) {
         holder = std::make_unique<StoreHolder>(path);
         EXPECT_TRUE(holder->Held());
         return true;
     }},
};

// Answered "quit" (No, or Cancel for a store in use), start-up ends before any other window and
// leaves every file as it was: no Cache folder, no history file, no new store, the damaged file
// itself untouched. No first-run wizard, no example search.
TEST(StartupInProcess, AStoreThatCannotBeUsedIsToldAndQuitChangesNothing)
{
    EnsureApp();
    for (const StoreDamage& damage : kStoreDamages) {
        SCOPED_TRACE(damage.name);
        TempHome home;
        std::filesystem::remove_all(home.Dir() + "Cache");
        const std::string path = home.Dir() + "settings.db";
        ImmutableGuard guard{path};
        MakeUsersStore(path);
        // The files as they are once a holding process let go: it leaves no trace behind.
        std::map<std::string, std::string> before;
        if (damage.inUse)
            before = Snapshot(home.Dir());
        std::unique_ptr<StoreHolder> holder;
        if (!damage.apply(path, holder)) {
            std::cout << "[   NOTE   ] " << damage.name << ": cannot be made here, not shown\n";
            continue;
        }
        if (!damage.inUse)
            before = Snapshot(home.Dir());

        qs::ScriptedPrompts prompts;
        qs::ScopedPrompts promptRegistration(&prompts);
        ScriptedDialogRunner sheets;
        ScopedDialogRunner sheetRegistration(&sheets);
        {
            qs::SettingsStore store(path);
            CTrowlApp app(&store);
            EXPECT_FALSE(app.InitInstance());
            EXPECT_NE(app.ExitCode(), 0);
            EXPECT_EQ(app.MainFrame(), nullptr);
        }
        const auto shown = prompts.Shown();
        EXPECT_EQ(shown.size(), 1u);
        if (!shown.empty()) {
            EXPECT_NE(shown[0].text.find(path), std::string::npos) << shown[0].text;
            EXPECT_NE(shown[0].text.find(damage.reason), std::string::npos) << shown[0].text;
            EXPECT_EQ(shown[0].buttons,
                      damage.inUse ? qs::PromptButtons::RetryCancel : qs::PromptButtons::YesNo);
        }
        EXPECT_TRUE(sheets.SeenDialogs().empty()) << "the first-run wizard opened";
        holder.reset();
        EXPECT_EQ(Changes(before, Snapshot(home.Dir())), "");
    }
}

// Answered "start with new settings", the damaged file is kept beside it under a new name, as it
// was, and the program starts as on its first run on a new store. A store that is only in use is
// never set aside: Retry, once the other process let go, starts on the user's own settings.
TEST(StartupInProcess, ADamagedStoreIsKeptAndANewOneStartsWhileABusyOneIsWaitedFor)
{
    EnsureApp();
    for (const StoreDamage& damage : kStoreDamages) {
        SCOPED_TRACE(damage.name);
        TempHome home;
        const std::string path = home.Dir() + "settings.db";
        ImmutableGuard guard{path};
        MakeUsersStore(path);
        std::unique_ptr<StoreHolder> holder;
        if (!damage.apply(path, holder)) {
            std::cout << "[   NOTE   ] " << damage.name << ": cannot be made here, not shown\n";
            continue;
        }
        const bool immutable = IsImmutable(path);
        const auto damagedFiles = Snapshot(home.Dir());

        ActingPrompts prompts;
        prompts.act = [&](const qs::PromptRequest& r) {
            if (r.buttons == qs::PromptButtons::RetryCancel) {
                holder.reset(); // the other program lets go, then the user retries
                return qs::PromptAnswer::Retry;
            }
            return r.buttons == qs::PromptButtons::YesNo ? qs::PromptAnswer::Yes : qs::PromptAnswer::Ok;
        };
        qs::ScopedPrompts promptRegistration(&prompts);
        ScriptedDialogRunner sheets; // the wizard is cancelled
        ScopedDialogRunner sheetRegistration(&sheets);
        bool started = false;
        {
            qs::SettingsStore store(path);
            CTrowlApp app(&store);
            started = app.InitInstance();
            if (started) {
                CMainFrame* frame = app.MainFrame();
                EXPECT_EQ(app.WasFirstRun(), !damage.inUse);
                EXPECT_EQ(sheets.SeenDialogs().size(), damage.inUse ? 0u : 1u); // the wizard
                EXPECT_EQ(frame->TreeView()->AVSearchesItem()->childCount(), damage.inUse ? 0 : 2);
                EXPECT_EQ(frame->Settings().MailAddress, damage.inUse ? "reader@example.net" : "");
                // The event log tells where the old file went.
                CEventLog* log = frame->EventLog();
                log->BeginRead();
                CEventRecord record;
                bool told = false;
                while (log->ReadNext(&record))
                    told = told || std::string(record.text).find(".damaged-") != std::string::npos;
                EXPECT_EQ(told, !damage.inUse);
                frame->close();
            }
        }
        if (immutable) {
            // An immutable file cannot be renamed: told so, and the program ends changing nothing.
            EXPECT_FALSE(started);
            EXPECT_EQ(prompts.shown.size(), 2u);
            if (prompts.shown.size() == 2u) {
                EXPECT_NE(prompts.shown[1].text.find("Operation not permitted"), std::string::npos)
                    << prompts.shown[1].text;
            }
            EXPECT_EQ(Changes(damagedFiles, Snapshot(home.Dir())), "");
            continue;
        }
        EXPECT_TRUE(started);
        EXPECT_EQ(prompts.shown.size(), 1u);
        std::vector<std::string> kept;
        for (const auto& e : std::filesystem::directory_iterator(home.Dir()))
            if (e.path().filename().string().rfind("settings.db.damaged-", 0) == 0)
                kept.push_back(e.path().string());
        if (damage.inUse) {
            EXPECT_TRUE(kept.empty());
            continue;
        }
        EXPECT_EQ(kept.size(), 1u);
        if (kept.size() != 1u)
            continue;
        // The kept copy holds what the damaged file held, byte for byte.
        for (const auto& [name, what] : damagedFiles)
            if (name.rfind("settings.db", 0) == 0) {
                const std::string moved =
                    std::filesystem::path(kept[0]).filename().string() + name.substr(11);
                EXPECT_EQ(Snapshot(home.Dir())[moved], what) << moved;
            }
        qs::SettingsStore reopened(path);
        ASSERT_TRUE(reopened.IsOpen()) << reopened.LastError();
        std::string version;
        qs::ReadRegString(*qs::OpenRegKey(reopened, kSettingsSection, false), "Version", "", version);
        EXPECT_EQ(version, "1.4.5");
    }
}

// ---- a lock file left behind ----------------------------------------------------------------------

// One kind of lock file a start may find in its home folder.
struct LockLeft
{
    const char* name;
    bool starts;        // stale: replaced, and the program starts
    const char* reason; // else: in the message, which also names the lock file
    int boundMs;        // the start or the message comes within this time
    // Leaves the lock at `path`; false: it cannot be made here (a root that may not set the
    // immutable flag opens any file). `first` keeps a first copy running for the row.
    std::function<bool(const std::string& path, std::unique_ptr<QProcess>& first)> make;
};

// A process id of this machine that no process has now.
qint64 DeadPid()
{
    QProcess gone;
    gone.start("/bin/true", {});
    gone.waitForFinished(10000);
    return gone.processId() > 0 ? gone.processId() : 999999;
}

std::string HostName()
{
    return QSysInfo::machineHostName().toStdString();
}

const LockLeft kLocksLeft[] = {
    // What a power cut between creating the lock and writing it leaves.
    {"empty", true, "", 3000,
     [](const std::string& path, auto&) {
         WriteFile(path, "");
         return true;
     }},
    {"garbage", true, "", 3000,
     [](const std::string& path, auto&) {
         WriteFile(path, "\x7f\x01\xfe not a lock\n\n\n");
         return true;
     }},
    {"a process of this machine that is gone", true, "", 3000,
     [](const std::string& path, auto&) {
         WriteFile(path, std::to_string(DeadPid()) + "\nQSweep\n" + HostName() + "\n");
         return true;
     }},
    {"another machine sharing the home", false, "\"elsewhere.example.net\"", 3000,
     [](const std::string& path, auto&) {
         WriteFile(path, "4242\nQSweep\nelsewhere.example.net\n");
         return true;
     }},
    {"a folder", false, "Is a directory", 3000,
     [](const std::string& path, auto&) {
         std::filesystem::create_directory(path);
         WriteFile(path + "/note", "kept");
         return true;
     }},
    // Unreadable by its mode, or immutable where the mode does not stop this process (root).
    {"no permission", false, "", 3000,
     [](const std::string& path, auto&) {
         WriteFile(path, "garbage");
         std::filesystem::permissions(path, std::filesystem::perms::none);
         return ::access(path.c_str(), R_OK | W_OK) != 0 || SetImmutable(path, true);
     }},
    // The first copy holds the lock and is frozen: asked to come to the front, it never answers.
    {"a first copy that does not answer", false, "does not answer", 12000,
     [](const std::string&, std::unique_ptr<QProcess>& first) {
         first = std::make_unique<QProcess>();
         first->setProcessChannelMode(QProcess::ForwardedErrorChannel);
         first->start(kProgram, {});
         if (!first->waitForStarted(10000) ||
             !qs::CSingleInstance(qs::HomeDirectory()).AskToRaise(20000, nullptr))
             return false;
         return ::kill(static_cast<pid_t>(first->processId()), SIGSTOP) == 0;
     }},
};

// A lock file that names no live process of this machine is replaced and the program starts at
// once; one that cannot be replaced, or whose copy does not answer, is told, naming the file and
// the reason (and that copy's process id), and the program quits. Never a silent exit.
TEST(StartupInProcess, ALockFileLeftBehindIsReplacedOrTold)
{
    EnsureApp();
    for (const LockLeft& row : kLocksLeft) {
        SCOPED_TRACE(row.name);
        TempHome home;
        const std::string lock = home.Dir() + "instance.lock";
        ImmutableGuard guard{lock};
        MakeUsersStore(home.Dir() + "settings.db");
        std::unique_ptr<QProcess> first;
        struct FirstGuard
        {
            std::unique_ptr<QProcess>& first;
            ~FirstGuard()
            {
                if (first && first->state() != QProcess::NotRunning) {
                    ::kill(static_cast<pid_t>(first->processId()), SIGCONT);
                    first->kill();
                    first->waitForFinished(5000);
                }
            }
        } firstGuard{first};
        if (!row.make(lock, first)) {
            ASSERT_FALSE(first) << "the first copy did not come up";
            std::cout << "[   NOTE   ] " << row.name << ": cannot be made here, not shown\n";
            continue;
        }
        std::string reason = row.reason;
        if (std::string(row.name) == "no permission")
            reason = ::access(lock.c_str(), R_OK | W_OK) != 0 && !IsImmutable(lock)
                         ? "Permission denied"
                         : "Operation not permitted";
        if (first)
            reason += "|process " + std::to_string(first->processId());

        qs::ScriptedPrompts prompts;
        qs::ScopedPrompts promptRegistration(&prompts);
        ScriptedDialogRunner sheets;
        ScopedDialogRunner sheetRegistration(&sheets);
        qs::SettingsStore store(home.Dir() + "settings.db");
        CTrowlApp app(&store);
        QElapsedTimer timer;
        timer.start();
        const bool started = app.InitInstance();
        const qint64 took = timer.elapsed();
        std::cout << "[   INFO   ] " << row.name << ": " << (started ? "started" : "ended") << " after "
                  << took << " ms\n";
        EXPECT_EQ(started, row.starts) << "exit code " << app.ExitCode() << " after " << took << " ms";
        EXPECT_LE(took, row.boundMs);
        const std::vector<std::string> texts = prompts.Texts();
        if (row.starts) {
            EXPECT_TRUE(texts.empty()) << texts.front();
            // The lock now names this process.
            EXPECT_EQ(ReadFile(lock).substr(0, ReadFile(lock).find('\n')), std::to_string(::getpid()));
            if (app.MainFrame())
                app.MainFrame()->close();
            continue;
        }
        EXPECT_EQ(app.ExitCode(), 1);
        EXPECT_EQ(app.MainFrame(), nullptr);
        EXPECT_EQ(texts.size(), 1u) << "exit code " << app.ExitCode() << ", no message";
        if (texts.size() != 1u)
            continue;
        EXPECT_NE(texts[0].find(lock), std::string::npos) << texts[0];
        for (const QString& part : QString::fromStdString(reason).split('|'))
            EXPECT_NE(texts[0].find(part.toStdString()), std::string::npos) << texts[0];
    }
}
} // namespace

namespace {
TEST(AboutDialog, VersionLine)
{
    EnsureApp();
    CAboutDialog about;
    EXPECT_EQ(about.VersionLine(), "Version 1.4.5 - Jan 16 1998");
}
} // namespace
