/*
 * Resolves a program name to an executable path the way a PATH lookup does and starts it with
 * QProcess::startDetached, standard input from the null device, with failures turned into errno
 * values. LaunchDetached uses FindExecutable; BrowserLaunchFailureText turns its nonzero result
 * into the user's message.
 */
#include "platform/ProgramLauncher.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qs {

namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat st
    {
    };
    // A directory with execute permission fails S_ISREG; access checks the process's real user and
    // group ids.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string FindExecutable(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return IsExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    // Without PATH in the environment a fixed default list is searched.
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // Using <= lets a trailing ':' give one last empty entry: "/bin:" tries "/bin/name", then
    // "./name".
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        // An empty entry of PATH is the current directory.
        std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
        candidate += '/';
        candidate += name;
        if (IsExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

int LaunchDetached(const std::string& program, const std::vector<std::string>& args)
{
    std::string path = FindExecutable(program);
    if (path.empty()) {
        struct stat st
        {
        };
        // Only a name containing '/' can be told apart as existing but not executable:
        // "/etc/passwd" gives EACCES, while a bare name missing from PATH gives ENOENT.
        bool exists = program.find('/') != std::string::npos && ::stat(program.c_str(), &st) == 0;
        return exists ? EACCES : ENOENT;
    }
    QStringList list;
    for (const auto& a : args)
        list << QString::fromUtf8(a);
    QProcess process;
    process.setProgram(QString::fromUtf8(path));
    process.setArguments(list);
    process.setStandardInputFile(QProcess::nullDevice());
    // Cleared so a value left by an earlier call is not reported; when startDetached fails without
    // setting errno, ENOEXEC is returned.
    errno = 0;
    if (!process.startDetached())
        return errno != 0 ? errno : ENOEXEC;
    return 0;
}

std::string BrowserLaunchFailureText(int error)
{
    return "Unable to launch browser: " + std::to_string(error) + " (" +
           std::generic_category().message(error) + ")";
}

} // namespace qs
