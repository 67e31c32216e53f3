#pragma once
// Starting the user's programs (web browser, mail composer, file viewer): always with an argument
// vector, never through a shell, detached from this process so that they outlive it and leave no
// child to reap.

#include <string>
#include <vector>

namespace qs {

// The full path of an executable: a name without '/' is looked up along PATH; a path is taken as
// it is. Empty when there is no such executable file.
std::string FindExecutable(const std::string& name);

// Starts program (looked up as FindExecutable does) with the arguments. 0 when it started;
// otherwise an error number above 0: 2 not found, 13 not executable, or the system's error number
// of the failed start.
int LaunchDetached(const std::string& program, const std::vector<std::string>& args);

// What the user and the event log read when the browser did not start: "Unable to launch
// browser: N" with the system's words for the error number N after it, in parentheses.
std::string BrowserLaunchFailureText(int error);

} // namespace qs
