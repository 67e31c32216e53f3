// The list pane's hit loader on its own: reads run on its worker, a waiting request is replaced
// by a newer one, hits come back on the receiver's thread, marks run in order before a waiting
// read and are never dropped, and a receiver that is gone gets nothing.

#include "search/CoreTestApp.h"

#include "search/core/HitLoader.h"
#include "search/core/SearchHit.h"
#include "tests/ThreadBlocked.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

namespace {

HitListResult OneHit(const std::string& id, int flags)
{
    HitListResult r;
    r.list = std::make_unique<CSearchHitList>();
    CSearchHit hit;
    hit.messageId = id;
    hit.subject = "subject of " + id;
    hit.flags = flags;
    r.list->Add(std::move(hit));
    r.lineCount = 1;
    return r;
}

struct Delivered
{
    uint64_t generation;
    std::thread::id thread;
    std::shared_ptr<CLoadedHits> loaded;
};

TEST(HitLoaderTest, AWaitingRequestIsReplacedAndRowsComeBackOnTheReceiversThread)
{
    CoreTestApp();
    QObject receiver;
    std::vector<Delivered> delivered;
    CHitLoader loader(&receiver, [&](uint64_t generation, std::shared_ptr<CLoadedHits> loaded) {
        delivered.push_back({generation, std::this_thread::get_id(), loaded});
    });

    // The first read holds the worker until released; the second waits and is replaced.
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<long> finished;
    loader.Submit(
        1,
        [&started, released] {
            started.set_value();
            released.wait();
            return OneHit("first@x", kHitUnread | kHitNew);
        },
        [&finished](long n) { finished.push_back(n); });
    started.get_future().wait();
    bool secondRead = false;
    loader.Submit(2,
                  [&secondRead] {
                      secondRead = true;
                      return OneHit("second@x", kHitRead);
                  },
                  {});
    loader.Submit(3, [] { return OneHit("third@x", kHitRead); }, {});
    release.set_value();

    ASSERT_TRUE(PumpEventsUntil([&] { return delivered.size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(secondRead);
    EXPECT_EQ(delivered[0].generation, 1u);
    EXPECT_EQ(delivered[1].generation, 3u);
    for (const Delivered& d : delivered)
        EXPECT_EQ(d.thread, std::this_thread::get_id());

    const CLoadedHits& first = *delivered[0].loaded;
    ASSERT_EQ(first.hits->size(), 1u);
    EXPECT_EQ(first.hits->Subject(0), "subject of first@x");
    EXPECT_EQ(first.hits->Flags(0), kHitUnread | kHitNew);
    EXPECT_EQ(first.hits->MessageId(0), "first@x");
    EXPECT_EQ(first.lineCount, 1);
    first.finish(first.lineCount); // the receiver runs the set's part
    EXPECT_EQ(finished, std::vector<long>{1});
    EXPECT_EQ(delivered[1].loaded->hits->Flags(0), kHitRead);
}

TEST(HitLoaderTest, AReceiverThatIsGoneGetsNothing)
{
    CoreTestApp();
    int delivered = 0;
    auto receiver = std::make_unique<QObject>();
    {
        CHitLoader loader(receiver.get(), [&](uint64_t, std::shared_ptr<CLoadedHits>) { ++delivered; });
        std::promise<void> read;
        auto done = read.get_future();
        loader.Submit(1,
                      [&read] {
                          read.set_value();
                          return OneHit("a@x", kHitUnread);
                      },
                      {});
        done.wait();
        loader.Discard(std::make_unique<CHitTable>());
        receiver.reset();
    } // joins the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

TEST(HitLoaderTest, MarksRunInOrderBeforeAWaitingReadAndAreNeverDropped)
{
    CoreTestApp();
    auto receiver = std::make_unique<QObject>();
    std::vector<std::string> order;
    std::mutex orderLock;
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(what);
    };
    std::vector<uint64_t> marksBefore;
    std::vector<bool> done;
    std::thread releaser;
    std::promise<void> go;
    {
        CHitLoader loader(receiver.get(), [&](uint64_t, std::shared_ptr<CLoadedHits> loaded) {
            marksBefore.push_back(loaded->marksBefore);
        });
        std::promise<void> started, release;
        std::shared_future<void> released = release.get_future().share();
        loader.Submit(1,
                      [&, released] {
                          note("read 1");
                          started.set_value();
                          released.wait();
                          return OneHit("a@x", kHitUnread);
                      },
                      {});
        started.get_future().wait();
        // While the first read runs: a read waits, then two marks come.
        loader.Submit(2,
                      [&] {
                          note("read 2");
                          return OneHit("a@x", kHitRead);
                      },
                      {});
        EXPECT_EQ(loader.SubmitMark(
                      [&] {
                          note("mark 1");
                          return true;
                      },
                      [&](bool ok) { done.push_back(ok); }),
                  1u);
        EXPECT_EQ(loader.SubmitMark(
                      [&] {
                          note("mark 2");
                          return false;
                      },
                      [&](bool ok) { done.push_back(ok); }),
                  2u);
        release.set_value();
        ASSERT_TRUE(PumpEventsUntil([&] { return marksBefore.size() == 2 && done.size() == 2; }));
        EXPECT_EQ(order, (std::vector<std::string>{"read 1", "mark 1", "mark 2", "read 2"}));
        EXPECT_EQ(marksBefore, (std::vector<uint64_t>{0, 2}));
        EXPECT_EQ(done, (std::vector<bool>{true, false}));

        // A mark still waiting when the loader goes is written all the same; a read is not.
        std::promise<void> busy;
        std::shared_future<void> going = go.get_future().share();
        loader.SubmitMark(
            [&, going] {
                busy.set_value();
                going.wait();
                return true;
            },
            {});
        busy.get_future().wait();
        loader.Submit(3,
                      [&] {
                          note("read 3");
                          return OneHit("a@x", kHitRead);
                      },
                      {});
        loader.SubmitMark(
            [&] {
                note("mark 4");
                return true;
            },
            {});
        receiver.reset();
        // The busy mark ends only once the loader is on its way out: its destructor, next on
        // this thread, waits for the worker.
        releaser = std::thread([&go, loaderThread = ::gettid()] {
            EXPECT_TRUE(qs_test::WaitUntilBlockedIn(loaderThread, {SYS_futex}));
            go.set_value();
        });
    } // joins the worker
    releaser.join();
    EXPECT_EQ(order.back(), "mark 4");
    EXPECT_EQ(std::count(order.begin(), order.end(), "read 3"), 0);
}

} // namespace
