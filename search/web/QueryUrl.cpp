#include "search/web/QueryUrl.h"

#include <algorithm>
#include <cctype>

namespace {

void LowerAscii(std::string& s, size_t begin, size_t end)
{
    std::transform(s.begin() + static_cast<std::ptrdiff_t>(begin),
                   s.begin() + static_cast<std::ptrdiff_t>(end),
                   s.begin() + static_cast<std::ptrdiff_t>(begin),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

// The length of a scheme followed by "://" at the start of url (RFC 3986 section 3.1), else 0.
size_t SchemeLength(const std::string& url)
{
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return 0;
    size_t i = 1;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    return url.compare(i, 3, "://") == 0 ? i : 0;
}

} // namespace

std::string NormaliseQueryUrl(const std::string& typed)
{
    const char* blanks = " \t\r\n";
    const size_t first = typed.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    std::string url = typed.substr(first, typed.find_last_not_of(blanks) - first + 1);
    if (const size_t query = url.find('?'); query != std::string::npos)
        url.erase(query);
    size_t scheme = SchemeLength(url);
    if (scheme == 0) {
        url.insert(0, "http://");
        scheme = 4;
    }
    LowerAscii(url, 0, scheme);
    // The host, after any user information and up to the path: names compare ignoring case
    // (RFC 3986 section 3.2.2), paths do not.
    const size_t authority = scheme + 3;
    const size_t path = std::min(url.find('/', authority), url.size());
    const size_t at = url.rfind('@', path == 0 ? 0 : path - 1);
    const size_t host = at != std::string::npos && at >= authority ? at + 1 : authority;
    LowerAscii(url, host, path);
    return url;
}
