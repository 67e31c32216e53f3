// The main frame answers the core's mail services through its dispatcher: a new-hits report
// handed to SendOutgoingMessage reaches a real SMTP server, and CanSendMail follows the settings.
#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/SmtpSink.h"
#include "search/mail/MessageHeader.h"
#include "search/mail/OutgoingMessage.h"
#include "ui/frame/MainFrame.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(FrameMail, CanSendMailFollowsTheSettingsAndAReportReachesTheServer)
{
    EnsureApp();
    TempHome home;
    qs::SettingsStore store(home.Dir() + "settings.db");
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts registration(&prompts);
    CMainFrame frame(store, home.Dir());

    // The built-in SMTP road needs both a server and the user's address.
    frame.ChangeSettings([](GeneralSettings& s) {
        s.NotifyMailClient = 1;
        s.SmtpServer = "127.0.0.1";
        s.MailAddress.clear();
    });
    EXPECT_FALSE(frame.Core().CanSendMail());
    frame.ChangeSettings([](GeneralSettings& s) { s.MailAddress = "watcher@example.test"; });
    EXPECT_TRUE(frame.Core().CanSendMail());

    setenv("QUILLSWEEP_SMTP_PORT", std::to_string(qs_test::kSmtpSinkPort).c_str(), 1);
    const std::string token = qs_test::UniqueToken("frame-report");
    COutgoingMessage msg;
    msg.header.fromAddress = "watcher@example.test";
    msg.header.to = "reader@example.test";
    msg.header.subject = "New hits " + token;
    msg.notification = true;
    msg.body = "3 new hits\r\n";
    frame.Core().SendOutgoingMessage(&msg);
    unsetenv("QUILLSWEEP_SMTP_PORT");

    qs_test::SinkMessage got = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.recipients, std::vector<std::string>{"reader@example.test"});
}
