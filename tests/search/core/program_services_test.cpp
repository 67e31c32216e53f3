// The core side of the running program on its own: settings copies, the event log's life, the
// registration, and the window's notifications (the new-hits icon posted from a worker).

#include "search/CoreTestApp.h"
#include "search/TempHome.h"

#include "platform/SettingsStore.h"
#include "search/core/EventLog.h"
#include "search/core/ProgramServices.h"
#include "search/mail/MailDispatcher.h"

#include <QObject>

#include <gtest/gtest.h>

#include <thread>

namespace {

class NoMailHost : public IMailDispatchHost
{
public:
    CMailSettings MailSettings() override { return {}; }
    void ShowMessage(const std::string&) override {}
};

class ProgramServicesTest : public ::testing::Test
{
protected:
    ProgramServicesTest() { CoreTestApp(); }
    std::vector<std::string> LoggedTexts()
    {
        std::vector<std::string> texts;
        CEventLog* log = core.EventLog();
        log->BeginRead();
        CEventRecord r;
        while (log->ReadNext(&r))
            texts.push_back(r.text);
        return texts;
    }

    TempHome home;
    qs::SettingsStore store{home.dir + "settings.db"};
    CProgramServices core{store, home.dir};
    NoMailHost mailHost;
};

TEST_F(ProgramServicesTest, RegisteredWhileStartedAndLogsOnlyThen)
{
    core.LogEvent(3, "Test", "before the start"); // no event log yet: goes nowhere
    QObject window;
    core.Start(&window, {}, mailHost);
    EXPECT_EQ(CoreServices(), &core);
    core.LogEvent(3, "Test", "while started");
    EXPECT_EQ(LoggedTexts(), (std::vector<std::string>{"Program started", "while started"}));

    core.Stop();
    EXPECT_EQ(CoreServices(), nullptr);
    EXPECT_EQ(core.EventLog(), nullptr);
    core.LogEvent(1, "Test", "after the stop"); // safely nowhere
    EXPECT_EQ(TempHome::Read(home.dir + "Cache/eventlog").find("after the stop"), std::string::npos);
}

TEST_F(ProgramServicesTest, ProxyCredentialsReachTheCoreUnsealed)
{
    core.ChangeSettings([](GeneralSettings& s) {
        s.ProxyAuthEnable = 1;
        s.ProxyAuth = "cXN1c2VyOnMzY3JldA==";
        s.Proxy = "proxy.example";
        s.ProxyPort = 3128;
    });
    bool enable = false;
    std::string auth, address;
    core.GetProxyAuth(enable, auth);
    EXPECT_TRUE(enable);
    EXPECT_EQ(auth, "cXN1c2VyOnMzY3JldA==");
    core.GetProxyAddress(address);
    EXPECT_EQ(address, "proxy.example:3128");

    // Saved sealed and read back by a new instance.
    ASSERT_TRUE(core.SaveSettings(WindowPlacementValues()));
    CProgramServices again(store, home.dir);
    again.GetProxyAuth(enable, auth);
    EXPECT_EQ(auth, "cXN1c2VyOnMzY3JldA==");
}

TEST_F(ProgramServicesTest, AWorkersNewHitsIconIsPostedToTheWindowsThread)
{
    std::vector<bool> icons;
    std::thread::id ranOn;
    CProgramServices::WindowCallbacks callbacks;
    callbacks.newHitsIcon = [&](bool on) {
        icons.push_back(on);
        ranOn = std::this_thread::get_id();
    };
    {
        QObject window;
        core.Start(&window, callbacks, mailHost);
        std::thread worker([this] { core.SetNewHitsIcon(true); });
        worker.join();
        EXPECT_TRUE(icons.empty()); // posted, not yet run
        QCoreApplication::processEvents();
        EXPECT_EQ(icons, std::vector<bool>{true});
        EXPECT_EQ(ranOn, std::this_thread::get_id());

        core.SetNewHitsIcon(false); // on the window's thread: at once
        EXPECT_EQ(icons, (std::vector<bool>{true, false}));

        std::thread late([this] { core.SetNewHitsIcon(true); });
        late.join();
    } // the window goes with the call still queued
    QCoreApplication::processEvents();
    EXPECT_EQ(icons.size(), 2u);
    core.Stop();
}

} // namespace
