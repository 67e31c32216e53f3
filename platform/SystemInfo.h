#pragma once
// What the program can tell about the system it runs on, for the diagnostics of a problem report.

#include <string>

namespace qs {

// The kernel's release and version as uname(2) reports them; false when uname fails.
bool KernelRelease(std::string& release, std::string& version);

// The HTTP library's own version line (libcurl's curl_version(): the library and its backends).
std::string HttpLibraryVersion();

} // namespace qs
