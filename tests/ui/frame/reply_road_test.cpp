// The road of a reply in the real window on a private X server: the news-server search runs
// against the private INN, its "Table manners" article is fetched and shown, then answered from
// the Article menu by news (the follow-up arrives in INN with its References) and by mail (the
// message arrives at the SMTP sink). Screenshots of both dialogs are kept in the build folder.

#include "search/FakeCoreServices.h"
#include "search/InnArticles.h"
#include "search/SmtpSink.h"
#include "ui/FormDriver.h"
#include "ui/ModalDriver.h"
#include "ui/RoadSupport.h"

#include "platform/AppPaths.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/settings/GeneralSettings.h"
#include "ui/dialogs/FrameDialogRunner.h"
#include "ui/frame/TrowlApp.h"
#include "ui/frame/TrowlView.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The settings a user would have made in Mail and News Setup, and the news search.
void SeedHome(const std::string& home)
{
    FakeCoreServices services(home);
    FakeCoreServices::Registration registration(&services);
    qs::SettingsStore& store = qs::SettingsStore::Instance();
    auto settings = *qs::OpenRegKey(store, kSettingsSection, true);
    qs::WriteRegString(settings, "Version", "1.4.5"); // no first-run wizard
    qs::WriteRegString(settings, "UserName", "Quill Road");
    qs::WriteRegString(settings, "MailAddress", "road@example.test");
    qs::WriteRegString(settings, "SmtpServer", "127.0.0.1");
    qs::WriteRegDword(settings, "ReplyMailClient", 1);
    qs::WriteRegDword(settings, "ReplyNewsClient", 0);
    qs::WriteRegDword(settings, "QuoteReply", 1);
    SeedNewsSearch(home, store);
}

// Plays the user in the dialog of that title once it shows: `fill` edits it, a screenshot is
// kept, its send button is pressed and the dialog waited for until it closed; `seen` tells that
// it happened.
void AnswerDialog(const QString& title, const char* sendButton, std::function<void(FormDriver&)> fill,
                  const std::string& shot, bool& seen)
{
    WhenModal(title, [=, &seen](QWidget* dialog) {
        seen = true;
        FormDriver form(dialog);
        fill(form);
        QTest::qWait(200); // let it paint
        const fs::path file = fs::path(QS_BINARY_DIR) / "road" / shot;
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(dialog->grab().toImage().save(QString::fromStdString(file.string())));
        form.Click(QString::fromLatin1(sendButton));
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 30000));
    });
}

TEST(ReplyRoad, AnArticleFromInnAnsweredByNewsAndByMail)
{
    RoadEnvironment road;
    std::string error;
    ASSERT_TRUE(road.Start(error)) << error;
    setenv("QUILLSWEEP_SMTP_PORT", std::to_string(qs_test::kSmtpSinkPort).c_str(), 1);

    SeedHome(road.Home());
    if (HasFatalFailure())
        return;

    qs::ScriptedPrompts prompts; // any message box would be a fault on this road
    qs::ScopedPrompts promptRegistration(&prompts);
    RoadProgram program;
    CMainFrame* frame = program.Open();
    ASSERT_NE(frame, nullptr);
    CTrowlListView* list = frame->ListView();

    ASSERT_TRUE(SelectSearch(frame, kTreeNNTPSearch, "Tables"));
    ASSERT_TRUE(StartFromSearchMenu(frame));
    ASSERT_TRUE(QTest::qWaitFor([&] { return RowWith(list, "Table manners") >= 0; }, 30000));
    const int row = RowWith(list, "Table manners");
    list->SelectRow(row);
    list->ViewArticleAt(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->IsGettingArticle(); }, 20000));
    ASSERT_TRUE(frame->ArticleView()->IsArticleShown());
    ASSERT_TRUE(frame->ArticleView()->toPlainText().contains("Knife on the right, fork on the left."));

    // By news: the follow-up goes to the posting group, not to the fixtures' group.
    const std::string token = qs_test::UniqueToken("road-news");
    bool posted = false;
    AnswerDialog(
        "NNTP News Client", "post",
        [&](FormDriver& form) {
            EXPECT_EQ(form.Text("newsgroups"), "quill.test");
            EXPECT_EQ(form.Text("subject"), "Re: Table manners for beginners");
            EXPECT_TRUE(form.Text("body").contains(">Knife on the right, fork on the left."));
            form.Fill("newsgroups", QString::fromStdString(qs_test::PostGroup()));
            form.Fill("subject", QString::fromStdString("Re: Table manners " + token));
        },
        "reply-news.png", posted);
    ASSERT_TRUE(RunFromMenu(frame, "&Article", Qt::Key_A, "Reply By &News...", Qt::Key_N));
    EXPECT_TRUE(posted);
    const auto article = qs_test::FindArticle("Subject: Re: Table manners " + token);
    ASSERT_FALSE(article.empty()) << "the follow-up did not arrive";
    EXPECT_TRUE(qs_test::Has(article, "References: <plain.1@example.test>"));
    EXPECT_TRUE(qs_test::Has(article, "From: Quill Road <road@example.test>"));
    EXPECT_TRUE(qs_test::Has(article, ">Knife on the right, fork on the left."));

    // By mail: to the article's author.
    const std::string mailToken = qs_test::UniqueToken("road-mail");
    bool sent = false;
    AnswerDialog(
        "SMTP Mail Reply", "send",
        [&](FormDriver& form) {
            EXPECT_EQ(form.Text("to"), "alice@example.test");
            form.Fill("subject", QString::fromStdString("Re: Table manners " + mailToken));
        },
        "reply-mail.png", sent);
    ASSERT_TRUE(RunFromMenu(frame, "&Article", Qt::Key_A, "Reply By &Mail...", Qt::Key_M));
    EXPECT_TRUE(sent);
    const auto mail = qs_test::FindSinkMessage(mailToken);
    ASSERT_TRUE(mail.found);
    EXPECT_EQ(mail.recipients, std::vector<std::string>{"alice@example.test"});
    EXPECT_NE(mail.data.find("From: Quill Road <road@example.test>\r\n"), std::string::npos);
    EXPECT_NE(mail.data.find(">Knife on the right, fork on the left.\r\n"), std::string::npos);

    EXPECT_TRUE(prompts.Texts().empty()) << prompts.Texts().front();
    frame->close();
}

} // namespace
