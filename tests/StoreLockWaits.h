#pragma once
// How long this process's SQLite connections waited for a lock another connection held, counted
// as they asked for it (the busy handler's sleeps, which go through the VFS) rather than by the
// clock: a loaded machine stretches the clock, never this count. Made before the store is opened
// (it becomes the default VFS, the host's own doing all the work), and counted per thread.

#include <sqlite3.h>

#include <chrono>

class StoreLockWaits
{
public:
    StoreLockWaits() { Install(); }

    // The lock waits the calling thread asked for since it started.
    static std::chrono::microseconds OnThisThread() { return std::chrono::microseconds(t_asked); }

private:
    static void Install()
    {
        static const bool installed = [] {
            s_host = sqlite3_vfs_find(nullptr);
            s_counting = *s_host;
            s_counting.zName = "counting-lock-waits";
            s_counting.xSleep = [](sqlite3_vfs*, int us) {
                t_asked += us;
                return s_host->xSleep(s_host, us);
            };
            return sqlite3_vfs_register(&s_counting, 1) == SQLITE_OK;
        }();
        (void)installed;
    }

    static inline sqlite3_vfs* s_host = nullptr;
    static inline sqlite3_vfs s_counting{};
    static inline thread_local long long t_asked = 0;
};
