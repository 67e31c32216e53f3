/*
 * Gathers facts about the running system for a problem report: the kernel's uname strings and
 * libcurl's own version line.
 */
#include "platform/SystemInfo.h"

#include <curl/curl.h>
#include <sys/utsname.h>

namespace qs {

bool KernelRelease(std::string& release, std::string& version)
{
    struct utsname names;
    if (::uname(&names) != 0)
        return false;
    release = names.release;
    version = names.version;
    return true;
}

std::string HttpLibraryVersion()
{
    const char* text = curl_version();
    // A null from curl_version gives an empty string, since building a std::string from a null
    // pointer is undefined.
    return text != nullptr ? text : "";
}

} // namespace qs
