// Article fetches from a news server that needs a login take its stored credentials.
#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/news/NNTPNewsServer.h"
#include "ui/frame/FrameArticle.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"

#include <gtest/gtest.h>

TEST(NewsServerLogin, ArticleFetchesUseTheStoredCredentials)
{
    EnsureApp();
    TempHome home;
    qs::SettingsStore store(home.Dir() + "settings.db");
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts registration(&prompts);
    {
        // The servers are saved in their own scope, each save checked, before the frame is built
        // on the same store.
        CNNTPServerList servers(store);
        CNNTPNewsServer login("news.login.test");
        login.username = "quill";
        login.password = "sweep-test";
        ASSERT_TRUE(servers.SaveServer(login));
        // A second server with no username or password, which the lookup must not report as a
        // login.
        ASSERT_TRUE(servers.SaveServer(CNNTPNewsServer("news.open.test")));
    }
    CMainFrame frame(store, home.Dir());
    CTrowlDoc* doc = frame.GetDocument();
    // Only the second factory is given, making news search sets over the same store.
    doc->SetSetFactories(nullptr, [&store] { return std::make_unique<CNNTPNewsSearchSet>(store); });
    doc->StartSearchSets();

    std::string user, password;
    // The host is looked up regardless of letter case: "News.Login.Test" finds the server saved as
    // "news.login.test".
    EXPECT_TRUE(LookupNewsServerLogin(doc, "News.Login.Test", user, password));
    EXPECT_EQ(user, "quill");
    EXPECT_EQ(password, "sweep-test");
    // A server with no credentials, an unknown host and a null document each give false.
    EXPECT_FALSE(LookupNewsServerLogin(doc, "news.open.test", user, password));
    EXPECT_FALSE(LookupNewsServerLogin(doc, "news.unknown.test", user, password));
    EXPECT_FALSE(LookupNewsServerLogin(nullptr, "news.login.test", user, password));
}
