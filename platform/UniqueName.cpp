/*
 * Reserves a free base name in a folder by creating its ".tmp" file exclusively, trying each of
 * 65535 hexadecimal numbers once from a varying start, and rejecting a number when a file with any
 * of the given extensions already exists.
 */
#include "platform/UniqueName.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qs {

namespace {

constexpr unsigned kMaxNumber = 0xFFFF;

bool Exists(const std::string& path)
{
    struct stat st;
    // Any lstat failure other than ENOENT counts as existing, so a name that cannot be checked is
    // never handed out.
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

} // namespace

bool CreateUniqueTempBase(const std::string& dir, const std::string& prefix,
                          const std::vector<std::string>& taken, std::string& base, std::string* error)
{
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("folder " + dir + " does not exist");

    std::string folder = dir;
    if (folder.empty() || folder.back() != '/')
        folder += '/';

    // Start at a number that changes from call to call, then walk every number once.
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    unsigned start = static_cast<unsigned>((now ^ (now >> 16) ^ ::getpid()) % kMaxNumber);
    for (unsigned i = 0; i < kMaxNumber; ++i) {
        // The +1 maps 0..65534 to 1..FFFF; for example start 65534 with i 1 gives (65535 % 65535)
        // + 1 = 1, so zero is never used.
        unsigned number = (start + i) % kMaxNumber + 1;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%X", number);
        std::string name = prefix + digits;
        std::string tmpPath = folder + name + ".tmp";
        int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == EISDIR)
                continue;
            return fail("cannot create " + tmpPath + ": " + std::strerror(errno));
        }
        ::close(fd);
        bool used = false;
        for (const std::string& ext : taken)
            used = used || Exists(folder + name + ext);
        // The .tmp file is unlinked before moving on, so a rejected number leaves nothing behind.
        if (used) {
            ::unlink(tmpPath.c_str());
            continue;
        }
        base = name;
        return true;
    }
    return fail("every history file name in " + dir + " is in use");
}

} // namespace qs
