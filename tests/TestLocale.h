#pragma once
// Switches LC_ALL to a German locale for tests that check that texts stay English whatever the
// user's locale: an installed one, else one compiled with localedef (Debian's locales package)
// into the build folder. Null when neither works.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

inline const char* UseGermanLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
        if (std::setlocale(LC_ALL, name))
            return name;
    const std::string dir = std::string(QS_BINARY_DIR) + "/test-locales";
    const std::string target = dir + "/de_DE.UTF-8";
    if (!std::filesystem::exists(target)) {
        std::filesystem::create_directories(dir);
        const std::string part = target + ".part";
        const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", part.c_str(), nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return nullptr;
        int status = 0;
        waitpid(pid, &status, 0);
        std::error_code ec;
        // Parallel tests may compile it at once: the rename makes the first complete one win.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return nullptr;
        std::filesystem::rename(part, target, ec);
    }
    setenv("LOCPATH", dir.c_str(), 1);
    const char* result = std::setlocale(LC_ALL, "de_DE.UTF-8") ? "de_DE (compiled)" : nullptr;
    unsetenv("LOCPATH");
    return result;
}
