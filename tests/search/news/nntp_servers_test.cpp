/*
 * Checks which host names the NNTP code accepts, and how a server list built over a SettingsStore
 * saves and loads servers under "NNTPNews\\Servers\\<name>". Each fixture test gets a fresh
 * TempHome whose settings.db backs the store. It also registers FakeCoreServices so the events the
 * list logs can be inspected. The tests check four things: passwords are stored as Binary with no
 * plaintext on disk, legacy String passwords are read and resealed, an unreadable stored password
 * survives saves, and stored keys that fail the name rule are skipped.
 */
#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/news/NNTPNewsServer.h"

#include "search/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The table pins the edges of the rule. 255 characters pass and 256 fail. A bracketed address
// passes only when it is well formed. Empty names, dot-dot, slashes, backslashes, blanks, tabs and
// the non-ASCII letter are refused.
TEST(NNTPServerNames, OnlyHostNamesAreAccepted)
{
    struct Case
    {
        std::string name;
        bool valid;
    } cases[] = {
        {"news.example.com", true},
        {"NEWS-1.example", true},
        {"127.0.0.1", true},
        {"[::1]", true},
        {"[2001:db8::1]", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {"..", false},
        {"../etc", false},
        {"a/b", false},
        {"a\\b", false},
        {"news example", false},
        {"news\tx", false},
        {"[::1", false},
        {"[news]", false},
        {"[:::::::::]", false},
        {"[1:2]", false},
        {"nëws.example", false},
    };
    // Streaming the name makes a failing row identify itself in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidServerName(c.name), c.valid) << c.name;
}

class NNTPServerStoreTest : public ::testing::Test
{
protected:
    // Members initialize in declaration order, so home exists before store opens home.dir +
    // "settings.db", and services exists before registration takes its address.
    NNTPServerStoreTest() : store(home.dir + "settings.db"), registration(&services) {}

    // Joins the main database file with its "-wal" and "-journal" side files, so a search for
    // plaintext also covers bytes held in those files.
    std::string StoreFileBytes()
    {
        std::string all;
        for (const char* suffix : {"", "-wal", "-journal"})
            all += TempHome::Read(home.dir + "settings.db" + suffix);
        return all;
    }

    TempHome home;
    qs::SettingsStore store;
    FakeCoreServices services;
    FakeCoreServices::Registration registration;
};

TEST_F(NNTPServerStoreTest, ServersRoundTripWithSealedPasswordAndCaseFreeLookup)
{
    {
        // This first list lives in its own scope, so it is gone before a second list reloads the
        // same store.
        CNNTPServerList list(store);
        auto server = std::make_unique<CNNTPNewsServer>("News.Example.com");
        server->username = "reader";
        server->password = "s3cret-pass";
        list.Append(std::move(server));
        list.Append(std::make_unique<CNNTPNewsServer>("open.example"));
        ASSERT_TRUE(list.SaveServers());
    }
    // The key keeps the name exactly as appended, "News.Example.com", and the password value under
    // it is Binary, not String.
    EXPECT_EQ(store.QueryType("NNTPNews\\Servers\\News.Example.com", "ServerPassword"), qs::RegType::Binary);
    EXPECT_EQ(StoreFileBytes().find("s3cret-pass"), std::string::npos);

    CNNTPServerList list(store);
    list.LoadServers();
    ASSERT_EQ(list.GetCount(), 2);
    // Lookup ignores case but needs the whole name; "news.example" below is only a prefix and
    // finds nothing.
    CNNTPNewsServer* server = list.FindServer("news.EXAMPLE.com");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->name, "News.Example.com");
    EXPECT_EQ(server->username, "reader");
    EXPECT_EQ(server->password, "s3cret-pass");
    EXPECT_EQ(list.FindServer("open.example")->password, "");
    EXPECT_EQ(list.FindServer("news.example"), nullptr);

    std::vector<std::string> names;
    std::string name;
    // GetNext yields nothing until BeginEnum starts an enumeration; after that, names come back in
    // the order they were appended.
    EXPECT_FALSE(list.GetNext(name)); // nothing before BeginEnum
    list.BeginEnum();
    while (list.GetNext(name))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"News.Example.com", "open.example"}));
}

TEST_F(NNTPServerStoreTest, LegacyPlainPasswordIsResavedSealedLeavingNoPlaintext)
{
    const std::string legacy = "legacy-plaintext-Pw1";
    // Writes the older layout directly, with the password as a plain String value.
    store.SetValue("NNTPNews\\Servers\\old.example", "ServerUsername", {qs::RegType::String, "me"});
    store.SetValue("NNTPNews\\Servers\\old.example", "ServerPassword", {qs::RegType::String, legacy});

    CNNTPServerList list(store);
    list.LoadServers();
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.FindServer("old.example")->password, legacy);
    // One load and save is enough to turn the String value into a Binary one and remove the
    // plaintext from every store file.
    ASSERT_TRUE(list.SaveServers());

    EXPECT_EQ(store.QueryType("NNTPNews\\Servers\\old.example", "ServerPassword"), qs::RegType::Binary);
    EXPECT_EQ(StoreFileBytes().find(legacy), std::string::npos);
    CNNTPServerList again(store);
    again.LoadServers();
    EXPECT_EQ(again.FindServer("old.example")->password, legacy);
}

TEST_F(NNTPServerStoreTest, UnreadablePasswordIsLoggedAndNeverOverwrittenByEmpty)
{
    const std::string blob = "not a sealed value, or one sealed under another key";
    store.SetValue("NNTPNews\\Servers\\srv.example", "ServerUsername", {qs::RegType::String, "u"});
    // A Binary value that does not unseal stands for a password sealed under another key.
    store.SetValue("NNTPNews\\Servers\\srv.example", "ServerPassword", {qs::RegType::Binary, blob});

    CNNTPServerList list(store);
    list.LoadServers();
    CNNTPNewsServer* server = list.FindServer("srv.example");
    ASSERT_NE(server, nullptr);
    // The password loads as empty, and exactly one event is logged, whose source names the server.
    EXPECT_EQ(server->password, "");
    auto events = services.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 2);
    EXPECT_EQ(events[0].source, "NNTP News: srv.example");

    // A save after an unrelated edit must write the original blob back unchanged, not the empty
    // in-memory password.
    server->username = "changed";
    ASSERT_TRUE(list.SaveServers());
    EXPECT_EQ(store.GetValue("NNTPNews\\Servers\\srv.example", "ServerPassword")->data, blob);

    // A password the user types in replaces it.
    server->password = "typed";
    ASSERT_TRUE(list.SaveServers());
    CNNTPServerList again(store);
    again.LoadServers();
    EXPECT_EQ(again.FindServer("srv.example")->password, "typed");
    // Saving a newly typed password replaces the blob, and after a reload passwordUnreadable is
    // false.
    EXPECT_FALSE(again.FindServer("srv.example")->passwordUnreadable);
}

TEST_F(NNTPServerStoreTest, KeysThatAreNoHostNamesAreSkipped)
{
    store.SetValue("NNTPNews\\Servers\\good.example", "ServerUsername", {qs::RegType::String, ""});
    // ".." and "a b" fail IsValidServerName, so only good.example loads, and each skipped key logs
    // one event, two in all.
    store.SetValue("NNTPNews\\Servers\\..", "ServerUsername", {qs::RegType::String, ""});
    store.SetValue("NNTPNews\\Servers\\a b", "ServerUsername", {qs::RegType::String, ""});
    CNNTPServerList list(store);
    list.LoadServers();
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.Servers()[0]->name, "good.example");
    EXPECT_EQ(services.Events().size(), 2u);
}

} // namespace
