#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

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

} // namespace
