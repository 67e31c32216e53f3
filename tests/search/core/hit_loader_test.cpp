// The list pane's hit loader on its own: reads run on its worker, a waiting request is replaced
// by a newer one, rows come back on the receiver's thread, and a receiver that is gone gets
// nothing.

#include "search/CoreTestApp.h"

#include "search/core/HitLoader.h"
#include "search/core/SearchHit.h"

#include <QObject>

#include <gtest/gtest.h>

#include <future>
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

int Image(bool read, bool isNew)
{
    return (read ? 8 : 10) + (isNew ? 1 : 0);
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
    CHitLoader loader(&receiver, Image, [&](uint64_t generation, std::shared_ptr<CLoadedHits> loaded) {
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
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0].cells[2], "subject of first@x");
    EXPECT_EQ(first.rows[0].image, 11); // unread and new
    EXPECT_EQ(first.keys, std::vector<std::string>{"first@x"});
    EXPECT_EQ(first.lineCount, 1);
    first.finish(first.lineCount); // the receiver runs the set's part
    EXPECT_EQ(finished, std::vector<long>{1});
    EXPECT_EQ(delivered[1].loaded->rows[0].image, 8); // read
}

TEST(HitLoaderTest, AReceiverThatIsGoneGetsNothing)
{
    CoreTestApp();
    int delivered = 0;
    auto receiver = std::make_unique<QObject>();
    {
        CHitLoader loader(receiver.get(), Image,
                          [&](uint64_t, std::shared_ptr<CLoadedHits>) { ++delivered; });
        std::promise<void> read;
        auto done = read.get_future();
        loader.Submit(1,
                      [&read] {
                          read.set_value();
                          return OneHit("a@x", kHitUnread);
                      },
                      {});
        done.wait();
        loader.Discard({CListRow{}}, {"a@x"});
        receiver.reset();
    } // joins the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

} // namespace
