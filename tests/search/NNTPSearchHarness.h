#pragma once
// A news-server set with real engines in a private home folder, and helpers that make a search
// through the scripted "Create a Search" sheet and run it to its end.

#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearch.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/mail/OutgoingMessage.h"

#include "CoreTestApp.h"
#include "FakeNNTPUi.h"
#include "TempHome.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>

inline QCoreApplication& TestApp()
{
    return CoreTestApp();
}

// Processes events until done() holds or the time is up.
template <class Pred> bool PumpUntil(Pred done, int timeoutMs = 60000)
{
    return PumpEventsUntil(done, std::chrono::milliseconds(timeoutMs));
}

struct SearchSetup
{
    std::vector<std::string> groups{};
    std::string subject{};
    bool subjectAny = false, subjectNoCase = true;
    std::string from{};
    bool fromAny = false, fromNoCase = true;
    uint32_t maxHits = 500;
    std::string server = "127.0.0.1";
};

// Core services that keep the mails handed to them, or hand them on to a sender a test gives.
class MailRecordingServices : public FakeCoreServices
{
public:
    void SendOutgoingMessage(COutgoingMessage* msg) override
    {
        if (sendThrough) {
            sendThrough(msg);
            return;
        }
        std::lock_guard lock(mailMutex);
        mails.push_back(*msg);
    }
    std::function<void(COutgoingMessage*)> sendThrough; // set before a run, never during one
    std::vector<COutgoingMessage> Mails()
    {
        std::lock_guard lock(mailMutex);
        return mails;
    }

private:
    std::mutex mailMutex;
    std::vector<COutgoingMessage> mails;
};

class NNTPSearchHarness
{
public:
    NNTPSearchHarness() : store(home.dir + "settings.db"), registration(&services)
    {
        TestApp();
        services.appDirectory = home.dir;
    }

    void AddServer(const std::string& name, const std::string& user = "", const std::string& password = "")
    {
        store.SetValue("NNTPNews\\Servers\\" + name, "ServerUsername", {qs::RegType::String, user});
        store.SetValue("NNTPNews\\Servers\\" + name, "ServerPassword", {qs::RegType::String, password});
    }

    CNNTPNewsSearchSet& Set()
    {
        if (!set)
            set = std::make_unique<CNNTPNewsSearchSet>(store);
        return *set;
    }

    void Create(const std::string& name, const SearchSetup& setup)
    {
        dialogs.sheets.push_back([&, name, setup](NNTPSearchSheetRequest& r) {
            CNNTPNewsSearchDef& d = *r.definition;
            d.name = name;
            d.server = r.set->FindServer(setup.server);
            for (const auto& g : setup.groups)
                d.groups.Add(g);
            d.subjectWords = setup.subject;
            d.subjectAny = setup.subjectAny;
            d.subjectNoCase = setup.subjectNoCase;
            d.fromWords = setup.from;
            d.fromAny = setup.fromAny;
            d.fromNoCase = setup.fromNoCase;
            d.maxHits = setup.maxHits;
            EXPECT_TRUE(CreateHistoryFiles(home.dir, HistoryKind::NewsServer, d.historyBase));
            return true;
        });
        std::string made;
        ASSERT_TRUE(Set().CreateSearch(made));
    }

    CNNTPNewsSearch* Engine(const std::string& name)
    {
        return dynamic_cast<CNNTPNewsSearch*>(Set().CreateEngineWindow(name));
    }

    // pumpEvents false: poll without running Qt events (a QProcess peer must not be reaped by the
    // event loop before the test reads its verdict); the done call then runs at the next pump.
    bool WaitForEnd(const std::string& name, bool pumpEvents = true)
    {
        CNNTPNewsSearch* engine = Engine(name);
        auto ended = [&] {
            int s = engine->GetState();
            return s != kSearchSearching && s != kSearchStopping && !engine->IsRunActive();
        };
        if (!pumpEvents) {
            for (int i = 0; i < 3000 && !ended(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return ended();
        }
        bool done = PumpUntil(ended);
        // The done call is posted after the worker ended.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done;
    }

    // Starts a run and waits for its end.
    void RunSearch(const std::string& name, bool pumpEvents = true)
    {
        ASSERT_TRUE(Set().StartSearch(name.c_str()));
        ASSERT_TRUE(WaitForEnd(name, pumpEvents)) << "the run did not end";
    }

    std::set<std::string> HistoryIds(const std::string& name)
    {
        std::set<std::string> ids;
        const std::string text = TempHome::Read(home.dir + Set().FindSearch(name)->historyBase + ".hst");
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? text.size() : end + 1;
            size_t a = line.find('\t');
            if (a == std::string::npos)
                continue;
            ids.insert(line.substr(a + 1, line.find('\t', a + 1) - a - 1));
        }
        return ids;
    }

    std::string Marker(const std::string& name, const std::string& group)
    {
        std::string marker;
        CNNTPNewsSearchDef snapshot = CNNTPNewsSearchSet::Snapshot(*Set().FindSearch(name));
        snapshot.groups.GetMarker(group, marker);
        return marker;
    }

    std::string Status(const std::string& name)
    {
        CSearchInfo info;
        Set().GetSearchInfo(name.c_str(), &info);
        return info.status;
    }

    bool HasEvent(const std::string& text)
    {
        for (const auto& e : services.Events())
            if (e.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    TempHome home;
    qs::SettingsStore store;
    MailRecordingServices services;
    FakeCoreServices::Registration registration;
    ScriptedNNTPDialogs dialogs;
    std::unique_ptr<CNNTPNewsSearchSet> set;
};
