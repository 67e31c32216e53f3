#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/settings/GeneralSettings.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlApp.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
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

} // namespace

namespace {
TEST(AboutDialog, VersionLine)
{
    EnsureApp();
    CAboutDialog about;
    EXPECT_EQ(about.VersionLine(), "Version 1.4.5 - Jan 16 1998");
}
} // namespace
