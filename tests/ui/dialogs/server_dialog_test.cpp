// The news server dialog on the set's roads (Add, Properties) through the frame's dialog runner,
// driven as a user would: the names it refuses and why, the trimmed name it stores, a change of
// case only, and a stored password that could not be read surviving an OK that left it alone.
#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/news/NNTPNewsServer.h"
#include "tests/search/FakeCoreServices.h"
#include "tests/ui/FormDriver.h"
#include "tests/ui/ModalDriver.h"
#include "ui/dialogs/FrameDialogRunner.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

const char* const kTitle = "NNTP News Server Properties";
const char* const kNotAHost = "The News Server Name must be a host name of at most 255 characters: letters, "
                              "digits, '.' and '-', or an IPv6 address in brackets";

class ServerDialog : public ::testing::Test
{
protected:
    ServerDialog()
    {
        EnsureApp();
        CNNTPServerList servers(store);
        CNNTPNewsServer existing("news.example");
        existing.username = "quill";
        existing.password = "sweep";
        servers.SaveServer(existing);
        set = std::make_unique<CNNTPNewsSearchSet>(store);
    }

    // What one showing of the dialog did: the refusal shown (empty for none), the field with the
    // focus after it, and the fields as the dialog showed them.
    struct Outcome
    {
        std::string refusal, focus, name, user, password;
        bool passwordHidden = false;
    };

    // Arms the user's part: fill the name (and user name when given), press OK; a refused OK is
    // answered with Cancel.
    Outcome& Answer(const QString& name, const QString& user = QString())
    {
        outcome = Outcome();
        WhenModal(kTitle, [this, name, user](QWidget* dialog) {
            FormDriver form(dialog);
            outcome.name = form.Text("ServerName").toStdString();
            outcome.user = form.Text("ServerUsername").toStdString();
            outcome.password = form.Text("ServerPassword").toStdString();
            outcome.passwordHidden =
                form.Find<QLineEdit>("ServerPassword")->echoMode() == QLineEdit::Password;
            prompts.Clear();
            form.Find<QLineEdit>("ServerName")->setText(name);
            if (!user.isNull())
                form.Find<QLineEdit>("ServerUsername")->setText(user);
            form.Click("ok");
            if (!prompts.Texts().empty()) {
                outcome.refusal = prompts.Texts().front();
                outcome.focus =
                    dialog->focusWidget() ? dialog->focusWidget()->objectName().toStdString() : "";
                form.Click("cancel");
            }
        });
        return outcome;
    }

    TempHome home;
    FakeCoreServices services{home.Dir()};
    FakeCoreServices::Registration registration{&services};
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
    qs::SettingsStore store{home.Dir() + "settings.db"};
    CFrameDialogRunner runner;
    ScopedDialogRunner runnerScope{&runner};
    std::unique_ptr<CNNTPNewsSearchSet> set;
    Outcome outcome;
};

TEST_F(ServerDialog, AddRefusesWhatIsNoNewHostNameAndStoresTheTrimmedName)
{
    struct Row
    {
        std::string typed;
        std::string refusal; // empty: accepted
        std::string stored;
    } rows[] = {
        {"", "You must enter a News Server Name", ""},
        {"   ", "You must enter a News Server Name", ""},
        {"NEWS.Example", "News Server Name already exists", ""},
        {" news.example ", "News Server Name already exists", ""},
        {"news example", kNotAHost, ""},
        {"news_example", kNotAHost, ""},
        {"../news", kNotAHost, ""},
        {"news.example:119", kNotAHost, ""},
        {"[::1", kNotAHost, ""},
        {std::string(256, 'a'), kNotAHost, ""},
        {"  fresh.example\t", "", "fresh.example"},
        {"[::1]", "", "[::1]"},
        {std::string(255, 'b'), "", std::string(255, 'b')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        Answer(QString::fromStdString(row.typed), QStringLiteral("someone"));
        std::string newName;
        const bool added = set->AddServer(newName);
        // A new server's fields start empty.
        EXPECT_EQ(outcome.name, "");
        EXPECT_EQ(outcome.user, "");
        EXPECT_EQ(outcome.refusal, row.refusal);
        EXPECT_EQ(added, row.refusal.empty());
        if (!row.refusal.empty()) {
            EXPECT_EQ(outcome.focus, "ServerName");
            continue;
        }
        EXPECT_EQ(newName, row.stored);
        ASSERT_NE(set->FindServer(row.stored), nullptr);
        EXPECT_EQ(set->FindServer(row.stored)->username, "someone");
        EXPECT_TRUE(store.GetValue("NNTPNews\\Servers\\" + row.stored, "ServerUsername").has_value());
    }
    EXPECT_EQ(set->GetServerCount(), 4);
}

TEST_F(ServerDialog, PropertiesShowTheServerAndRefuseAChangeOfCaseOnly)
{
    // A change of case only finds the server itself: refused, nothing changes.
    Answer(QStringLiteral("NEWS.EXAMPLE"));
    std::string name = "news.example";
    set->EditServerProperties(name);
    EXPECT_EQ(outcome.name, "news.example");
    EXPECT_EQ(outcome.user, "quill");
    EXPECT_TRUE(outcome.passwordHidden);
    EXPECT_EQ(outcome.refusal, "News Server Name already exists");
    EXPECT_EQ(name, "news.example");

    // Its own name is no duplicate; a new one renames it.
    Answer(QStringLiteral("news.example"), QStringLiteral("other"));
    set->EditServerProperties(name);
    EXPECT_EQ(outcome.refusal, "");
    EXPECT_EQ(set->FindServer("news.example")->username, "other");
    EXPECT_EQ(set->FindServer("news.example")->password, "sweep");

    Answer(QStringLiteral(" renamed.example "));
    set->EditServerProperties(name);
    EXPECT_EQ(outcome.refusal, "");
    EXPECT_EQ(name, "renamed.example");
    EXPECT_NE(set->FindServer("renamed.example"), nullptr);
    EXPECT_EQ(set->FindServer("news.example"), nullptr);
}

TEST_F(ServerDialog, AnUnreadablePasswordSurvivesAnOkThatLeftItAlone)
{
    const std::string blob = "sealed under a key this home does not have";
    store.SetValue("NNTPNews\\Servers\\locked.example", "ServerUsername", {qs::RegType::String, "u"});
    store.SetValue("NNTPNews\\Servers\\locked.example", "ServerPassword", {qs::RegType::Binary, blob});
    set = std::make_unique<CNNTPNewsSearchSet>(store);

    Answer(QStringLiteral("locked.example"), QStringLiteral("changed"));
    std::string name = "locked.example";
    set->EditServerProperties(name);
    EXPECT_EQ(outcome.refusal, "");
    EXPECT_EQ(outcome.password, "");
    EXPECT_EQ(store.GetValue("NNTPNews\\Servers\\locked.example", "ServerUsername")->data, "changed");
    EXPECT_EQ(store.GetValue("NNTPNews\\Servers\\locked.example", "ServerPassword")->data, blob);
    // The password is in no event.
    for (const auto& e : services.Events())
        EXPECT_EQ(e.text.find("sweep"), std::string::npos) << e.text;
}

} // namespace
