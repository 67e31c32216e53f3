#pragma once
// Few file handles for the tests: while one lives, the process has exactly `spare` descriptor
// numbers free below its limit of open files, so the socket(), open(), pipe() or eventfd() after
// those fails with EMFILE ("Too many open files"). Numbers free below the highest one open are
// filled first (the limit counts numbers, not handles). All comes back when it goes.

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

class HandleLimit
{
public:
    explicit HandleLimit(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int highest = HighestOpen();
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            if (fd > highest) {
                ::close(fd);
                break;
            }
            m_fillers.push_back(fd);
        }
        rlimit limit = m_saved;
        limit.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~HandleLimit()
    {
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
        for (int fd : m_fillers)
            ::close(fd);
    }
    HandleLimit(const HandleLimit&) = delete;
    HandleLimit& operator=(const HandleLimit&) = delete;

private:
    static int HighestOpen()
    {
        int highest = 2;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (dirent* entry = ::readdir(dir)) {
                const int fd = std::atoi(entry->d_name);
                if (fd > highest && fd != ::dirfd(dir))
                    highest = fd;
            }
            ::closedir(dir);
        }
        return highest;
    }

    rlimit m_saved{};
    std::vector<int> m_fillers;
};
