#pragma once
// Starting other programs: always with an argument vector, never through a shell, detached so
// that the program outlives nothing of ours.

#include <string>
#include <vector>

namespace qs {

// Starts program with args; false when it could not be started.
bool LaunchProgram(const std::string& program, const std::vector<std::string>& args);

// Opens a file or URL with the desktop's default application (xdg-open).
bool OpenWithDefaultApplication(const std::string& fileOrUrl);

} // namespace qs
