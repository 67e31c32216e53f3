#pragma once
// A main window over one test set of each kind, for article fetches against the real peers.

#include "FrameFixture.h"
#include "HitSet.h"

#include "platform/UrlCache.h"
#include "search/core/DialogRunner.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/mail/OutgoingArticle.h"
#include "search/mail/OutgoingMessage.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QTest>

#include <gtest/gtest.h>

class ArticleFrameTest : public FrameFixture<HitSet>
{
public:
    void SetUp() override
    {
        FrameFixture::SetUp();
        OpenFrame([](HitSet& s) { s.AddSearch("Web"); },
                  [](HitSet& s) {
                      s.servers = {"127.0.0.1"};
                      s.AddSearch("OnA", kSearchStopped, false, "127.0.0.1");
                  },
                  {800, 600});
    }
    // Walks every tree item and makes current each one matching kind and label, so with duplicates
    // the last one wins. The assertion checks that the list then shows hits.
    void List(int kind, const QString& name)
    {
        QTreeWidgetItemIterator it(frame->TreeView());
        for (; *it; ++it)
            if (CTrowlTreeView::KindOf(*it) == kind && (*it)->text(0) == name)
                frame->TreeView()->setCurrentItem(*it);
        ASSERT_EQ(list->GetListMode(), kListHits);
    }
    // Views the row's article and waits (bounded) for the fetch to end.
    void ViewAndWait(int row)
    {
        list->SelectRow(row);
        list->ViewArticleAt(row);
        // qWaitFor processes events while polling, for up to 20 seconds. A timeout fails the test
        // without stopping it.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !frame->IsGettingArticle(); }, 20000));
    }
    QString Pane() { return frame->ArticleView()->toPlainText(); }
    // Reply By Mail and Reply By News with quoting on, caught at their dialogs.
    struct CaughtReplies
    {
        std::string mailSubject, mailBody, newsSubject, newsBody;
    };
    CaughtReplies CatchReplies()
    {
        // Settings are changed through the core before replying, so both commands see quoting on
        // and a mail server at the loopback address.
        frame->Core().ChangeSettings([](GeneralSettings& s) {
            s.ReplyMailClient = 1;
            s.ReplyNewsClient = 0;
            s.QuoteReply = 1;
            s.SmtpServer = "127.0.0.1";
            s.MailAddress = "me@example.test";
        });
        ScriptedDialogRunner dialogs;
        // While scoped is alive, dialogs go to the scripted runner, which answers them in the
        // order queued: mail, then news, matching the calls below.
        ScopedDialogRunner scoped(&dialogs);
        CaughtReplies caught;
        dialogs.Then([&](MailReplyRequest& r) {
            caught.mailSubject = r.message->header.subject;
            caught.mailBody = r.message->body;
            return DialogResult::Cancel;
        });
        dialogs.Then([&](NewsPostRequest& r) {
            caught.newsSubject = r.article->header.subject;
            caught.newsBody = r.article->body;
            return DialogResult::Cancel;
        });
        frame->OnReplyByMail();
        frame->OnReplyByNews();
        // Zero pending shows that both reply dialogs actually came up.
        EXPECT_EQ(dialogs.Pending(), 0u);
        return caught;
    }
    bool Cached(const std::string& url)
    {
        // Opens the cache in this test's home folder and asks whether it holds url.
        return qs::CUrlCache(qs::CUrlCache::FolderFor(home.Dir())).Contains(url);
    }
};
