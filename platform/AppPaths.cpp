/*
 * Works out the per-user data folder from the environment, falling back to the password database
 * and then to "/". Folders along a path are created one component at a time.
 */
#include "platform/AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qs {

namespace {

std::string EnvValue(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string UserHome()
{
    std::string home = EnvValue("HOME");
    if (!home.empty())
        return home;
    // No $HOME (started by a service manager): ask the password database.
    std::vector<char> buf(16384);
    struct passwd pw
    {
    };
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

} // namespace

std::string HomeDirectory()
{
    std::string dir = EnvValue("QUILLSWEEP_HOME");
    if (!dir.empty())
        return WithSlash(dir);
    // The XDG base directory rules ignore a relative XDG_DATA_HOME.
    std::string xdg = EnvValue("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return WithSlash(xdg) + "quillsweep/";
    return WithSlash(UserHome()) + ".local/share/quillsweep/";
}

bool MakeDirectories(const std::string& path, unsigned mode, std::string* error)
{
    std::string partial;
    size_t pos = 0;
    // The loop runs once more at pos == size, so the full path is tried too: "/a/b/" tries "/a",
    // "/a/b" and "/a/b/".
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        partial = path.substr(0, next);
        pos = next + 1;
        if (partial.empty())
            continue; // the leading '/'
        // An existing component gives EEXIST and is passed over; mode applies only to folders made
        // here.
        if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
            if (error)
                *error = "cannot create " + partial + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st
    {
    };
    // EEXIST is also returned for an existing file, so the final stat is what proves a folder is
    // there.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = path + " is not a folder";
        return false;
    }
    return true;
}

bool EnsureHomeDirectory(std::string* error)
{
    return MakeDirectories(HomeDirectory(), 0700, error);
}

bool EnsureCacheDirectory(std::string* error)
{
    return MakeDirectories(HomeDirectory() + "Cache", 0700, error);
}

} // namespace qs
