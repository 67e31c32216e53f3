#include "native/DesktopServices.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace plexiwand {
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(10);

// Openers still running when showFile returned; reaped at later calls so none stays a zombie.
std::mutex gPendingLock;
std::vector<pid_t> gPending;

void reapPending()
{
    std::lock_guard<std::mutex> lock(gPendingLock);
    std::erase_if(gPending, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// Starts argv[0] (looked up on PATH) with stdin from stdinFd (or /dev/null) and stdout and
// stderr on /dev/null. Returns the pid, or -1.
pid_t spawn(const std::vector<std::string>& args, int stdinFd, int closeInChild)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (closeInChild >= 0)
        posix_spawn_file_actions_addclose(&actions, closeInChild);
    // The tools' own output would otherwise land in the Java program's output; a clipboard
    // tool that stays behind to serve the selection must not hold its pipes open either.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// Waits up to kToolTimeout for pid; true with its exit status, false while it still runs.
bool waitFor(pid_t pid, int& exitStatus)
{
    const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            return true;
        }
        if (r < 0 && errno != EINTR) {
            exitStatus = 128;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Writes all of text to fd without letting a closed pipe raise SIGPIPE in the host process.
bool writeWithoutSigpipe(int fd, const std::string& text)
{
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    bool ok = true;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!ok) {
        // Take back the SIGPIPE this thread just earned before unblocking it.
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

bool pipeTextTo(const std::vector<std::string>& args, const std::string& text)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t pid = spawn(args, fds[0], fds[1]);
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return false;
    }
    bool written = writeWithoutSigpipe(fds[1], text);
    ::close(fds[1]);
    int status = 0;
    if (!waitFor(pid, status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    return written && status == 0;
}

bool hasEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

} // namespace

bool copyTextToClipboard(const std::string& text)
{
    if (hasEnv("WAYLAND_DISPLAY") && pipeTextTo({"wl-copy"}, text))
        return true;
    if (hasEnv("DISPLAY") && pipeTextTo({"xclip", "-selection", "clipboard", "-in"}, text))
        return true;
    return false;
}

bool showFileWithAssociatedProgram(const std::string& directory, const std::string& file)
{
    reapPending();
    if (file.empty())
        return false;
    std::string path;
    if (directory.empty() || file[0] == '/')
        path = file;
    else
        path = directory + (directory.back() == '/' ? "" : "/") + file;
    // A relative name starting with "-" would be read as an option.
    if (path[0] == '-')
        path = "./" + path;
    pid_t pid = spawn({"xdg-open", path}, -1, -1);
    if (pid < 0)
        return false;
    int status = 0;
    if (!waitFor(pid, status)) {
        std::lock_guard<std::mutex> lock(gPendingLock);
        gPending.push_back(pid);
        return true;
    }
    return status == 0;
}

} // namespace plexiwand
