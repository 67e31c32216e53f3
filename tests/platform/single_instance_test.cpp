#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A step the next flock() of this process takes first (see flock below).
std::atomic<std::function<void()>*> g_beforeNextLock{nullptr};

} // namespace

// This test program's flock, which the lock takes in place of the C library's: it runs a step the
// test put before the next one, then locks through the system call. It is how a test acts between
// a start's open of the lock file and its lock.
extern "C" int flock(int fd, int operation) noexcept
{
    if (std::function<void()>* step = g_beforeNextLock.exchange(nullptr))
        (*step)();
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

namespace {

const char* ResultName(qs::CSingleInstance::Result r)
{
    switch (r) {
    case qs::CSingleInstance::Result::First:
        return "First";
    case qs::CSingleInstance::Result::Another:
        return "Another";
    case qs::CSingleInstance::Result::Refused:
        return "Refused";
    }
    return "?";
}

// Starts at the same moment on what a start finds left behind (no lock file, an empty one, one
// that names a process that is gone): however they interleave, exactly one holds the lock, and
// every other one finds it held and by whom. Each start opens the file on its own, as separate
// processes do.
TEST(SingleInstance, StartsAtOnceEndWithOneHolder)
{
    const char* const leftBehind[] = {nullptr, "", "999999999\nQSweep\n\n"};
    for (int round = 0; round < 30; ++round) {
        const char* left = leftBehind[round % 3];
        SCOPED_TRACE(left ? "lock file \"" + std::string(left) + "\"" : std::string("no lock file"));
        char tmpl[] = "/tmp/qs-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const std::string home = std::string(tmpl) + "/";
        if (left)
            std::ofstream(home + "instance.lock") << left;

        constexpr int kStarts = 8;
        std::vector<std::unique_ptr<qs::CSingleInstance>> starts;
        for (int i = 0; i < kStarts; ++i)
            starts.push_back(std::make_unique<qs::CSingleInstance>(home));
        std::vector<qs::CSingleInstance::Result> results(kStarts);
        std::atomic<int> waiting{kStarts};
        std::vector<std::thread> threads;
        for (int i = 0; i < kStarts; ++i)
            threads.emplace_back([&, i] {
                --waiting;
                while (waiting.load() > 0) {
                }
                results[i] = starts[i]->Acquire(nullptr);
            });
        for (auto& t : threads)
            t.join();

        int holders = 0;
        for (int i = 0; i < kStarts; ++i) {
            if (results[i] == qs::CSingleInstance::Result::First) {
                ++holders;
                continue;
            }
            EXPECT_EQ(results[i], qs::CSingleInstance::Result::Another);
            EXPECT_EQ(starts[i]->HolderPid(), ::getpid()); // the holder's lines were in before they were read
        }
        EXPECT_EQ(holders, 1);
        starts.clear(); // the holder removes its lock file as it goes
        EXPECT_FALSE(std::filesystem::exists(home + "instance.lock"));
        std::filesystem::remove_all(home);
    }
}

// A holder that ends removes its lock file while it still holds it, then lets go of it. A start
// that opened the file before the removal locks it afterwards, a file that nobody else sees: it
// must start over on the path, or it and a start that created the file anew both go on as the
// one instance. The holder ends between that start's open and its lock; the next start comes
// then too, or after.
TEST(SingleInstance, AStartWhoseFileTheEndingHolderRemovedStartsOverOnThePath)
{
    using Result = qs::CSingleInstance::Result;
    const struct
    {
        const char* label;
        bool nextMeanwhile;
        Result late, next;
    } cases[] = {
        {"the next start comes before the late one locks", true, Result::Another, Result::First},
        {"the next start comes after the late one locked", false, Result::First, Result::Another},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        char tmpl[] = "/tmp/qs-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const std::string home = std::string(tmpl) + "/";
        auto holder = std::make_unique<qs::CSingleInstance>(home);
        ASSERT_EQ(holder->Acquire(nullptr), Result::First);
        {
            qs::CSingleInstance late(home), next(home);
            std::optional<Result> nextResult;
            bool holderEnded = false;
            std::function<void()> end = [&] {
                holder.reset(); // removes its file, then its lock goes with the handle
                holderEnded = true;
                if (c.nextMeanwhile)
                    nextResult = next.Acquire(nullptr);
            };
            g_beforeNextLock = &end;
            const Result lateResult = late.Acquire(nullptr);
            g_beforeNextLock = nullptr;
            ASSERT_TRUE(holderEnded) << "the late start took no lock";
            if (!nextResult)
                nextResult = next.Acquire(nullptr);

            EXPECT_EQ(ResultName(lateResult), std::string(ResultName(c.late)));
            EXPECT_EQ(ResultName(*nextResult), std::string(ResultName(c.next)));
            qs::CSingleInstance& other = c.late == Result::Another ? late : next;
            EXPECT_EQ(other.HolderPid(), ::getpid());
            // The one holder holds what the path names: a later start finds it held.
            qs::CSingleInstance later(home);
            EXPECT_EQ(ResultName(later.Acquire(nullptr)), std::string("Another"));
        }
        EXPECT_FALSE(std::filesystem::exists(home + "instance.lock"));
        std::filesystem::remove_all(home);
    }
}

} // namespace
