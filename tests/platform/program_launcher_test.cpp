// A browser that cannot be started: the error number the launcher gives and the text the user and
// the event log read, with the system's words for that number.
#include "platform/ProgramLauncher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(ProgramLauncher, AFailedStartIsToldWithItsNumberAndTheSystemsWords)
{
    char dir[] = "/tmp/qs-launch-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string notExecutable = std::string(dir) + "/browser";
    std::ofstream(notExecutable) << "#!/bin/sh\n"; // mode 0644: no one may run it
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);
    struct
    {
        std::string program;
        int error;
        const char* text;
    } rows[] = {
        {"/nonexistent/browser", 2, "Unable to launch browser: 2 (No such file or directory)"},
        {"qs-no-such-browser-on-the-path", 2, "Unable to launch browser: 2 (No such file or directory)"},
        {notExecutable, 13, "Unable to launch browser: 13 (Permission denied)"},
    };
    for (const auto& row : rows) {
        const int error = qs::LaunchDetached(row.program, {"http://example.test/"});
        EXPECT_EQ(error, row.error) << row.program;
        EXPECT_EQ(qs::BrowserLaunchFailureText(error), row.text) << row.program;
    }
    fs::remove_all(dir);
}

} // namespace
