// Browse Article Thread and Read NewsGroup: the argument vectors the browser is started with
// (recorded by tests/peers/record-argv.sh standing in for it), the URLs it is never started with,
// and the boxes without a browser or a selected hit.
#include "ui/ArticleFrame.h"

#include "search/RecordingDesktop.h"
#include "search/settings/GeneralSettings.h"
#include "ui/frame/MainFrameCommands.h"

namespace {

class BrowseCommands : public ArticleFrameTest
{
protected:
    void SetUp() override
    {
        ArticleFrameTest::SetUp();
        news->AddHit("OnA", "a/b@example.test", "Slash in the id", 300, "quill.test", "alice", kHitUnread,
                     "news://127.0.0.1/a/b@example.test");
        news->AddHit("OnA", "web.1", "A web hit", 200, "comp.lang.c", "bob", kHitUnread,
                     "http://search.example.test/cgi/msg@123?x=1");
        news->AddHit("OnA", "bad.1", "Script hit", 100, "quill.test", "eve", kHitUnread,
                     "javascript:alert(1)");
        news->AddHit("OnA", "dash.1", "Dash hit", 50, "quill.test", "eve", kHitUnread, "-remote=evil");
        List(kTreeNNTPSearch, "OnA");
    }
    // Selects the hit with that subject.
    void Pick(const QString& subject)
    {
        for (int row = 0; row < list->RowCount(); ++row)
            for (int column = 0; column < 5; ++column)
                if (list->CellText(row, column) == subject) {
                    list->SelectRow(row);
                    return;
                }
        ADD_FAILURE() << "no hit " << subject.toStdString();
    }
    void UseBrowser(const std::string& browser, bool associations)
    {
        frame->ChangeSettings([&](GeneralSettings& s) {
            s.Browser = browser;
            s.UseAssociations = associations ? 1 : 0;
        });
    }
};

TEST_F(BrowseCommands, TheBrowserGetsTheUrlAsItsOneArgument)
{
    Desktop desktop(false);
    UseBrowser(desktop.Browser(), false);
    Pick("Slash in the id");
    EXPECT_TRUE(frame->Commands()->Run(ID_ARTICLE_BROWSE_THREAD));
    // Only the server part of a news hit's URL: the message-id's '/' is not part of it.
    EXPECT_TRUE(frame->Commands()->Run(ID_ARTICLE_READ_GROUP));
    Pick("A web hit");
    EXPECT_TRUE(frame->Commands()->Run(ID_ARTICLE_BROWSE_THREAD));
    EXPECT_TRUE(frame->Commands()->Run(ID_ARTICLE_READ_GROUP));
    auto launched = desktop.Launched(4);
    std::sort(launched.begin(), launched.end());
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{
                            {"my-browser", "http://search.example.test/cgi/msg@123?x=1"},
                            {"my-browser", "news://127.0.0.1/a/b@example.test"},
                            {"my-browser", "news://127.0.0.1/quill.test"},
                            {"my-browser", "news:comp.lang.c"},
                        }));
    EXPECT_TRUE(prompts.Texts().empty());

    // Associations: the desktop's opener, with the same one argument.
    UseBrowser("", true);
    Pick("Slash in the id");
    frame->Commands()->Run(ID_ARTICLE_READ_GROUP);
    launched = desktop.Launched(5);
    EXPECT_NE(std::find(launched.begin(), launched.end(),
                        std::vector<std::string>{"xdg-open", "news://127.0.0.1/quill.test"}),
              launched.end());
}

TEST_F(BrowseCommands, OnlyWebNewsAndMailUrlsAreStarted)
{
    Desktop desktop(false);
    UseBrowser(desktop.Browser(), false);
    for (const char* subject : {"Script hit", "Dash hit"}) {
        Pick(subject); // selecting it says that its article cannot be got
        prompts.Clear();
        EXPECT_TRUE(frame->Commands()->Run(ID_ARTICLE_BROWSE_THREAD));
        EXPECT_EQ(prompts.Texts(),
                  std::vector<std::string>{"Unable to launch browser: not a web, news or mail address"})
            << subject;
    }
    EXPECT_TRUE(desktop.WaitUntilNoneRuns());
    EXPECT_TRUE(desktop.Launched(0).empty());
}

TEST_F(BrowseCommands, WithoutABrowserOnlyTheConfigurationBox)
{
    Desktop desktop(false);
    UseBrowser("", false);
    Pick("A web hit");
    frame->Commands()->Run(ID_ARTICLE_BROWSE_THREAD);
    frame->Commands()->Run(ID_ARTICLE_READ_GROUP);
    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{"Please configure a web browser in Options->Browser Setup.",
                                        "Please configure a web browser in Options->Browser Setup."}));
    EXPECT_TRUE(desktop.Launched(0).empty());

    // Without a selected hit the commands are disabled; Read NewsGroup itself says so.
    list->clearSelection();
    prompts.Clear();
    EXPECT_FALSE(frame->Commands()->Run(ID_ARTICLE_READ_GROUP));
    frame->OnReadNewsgroup();
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"No newsgroup?"});
}

} // namespace
