/*
 * Reaches the help service registered through RegisteredService; ShowHelp forwards a key only when
 * a service is set. HelpPageName turns a topic key into a page name.
 */
#include "platform/Help.h"

#include "platform/RegisteredService.h"

namespace qs {

IHelpService* HelpService()
{
    return RegisteredService<IHelpService>::Get();
}

void SetHelpService(IHelpService* service)
{
    RegisteredService<IHelpService>::Set(service);
}

void ShowHelp(const std::string& key)
{
    if (IHelpService* service = HelpService())
        service->ShowTopic(key);
}

std::string HelpPageName(const std::string& key)
{
    std::string out;
    bool dash = false;
    // Example: "Search / Options!" gives "search-options". Leading separators are skipped while
    // out is empty, a run of separators gives one '-', and a trailing '-' is removed below; bytes
    // outside ASCII count as separators.
    for (unsigned char c : key) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
            dash = false;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
            dash = false;
        } else if (!out.empty() && !dash) {
            out += '-';
            dash = true;
        }
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    // A key made only of separators, such as "!!", also yields "index".
    return out.empty() ? "index" : out;
}

} // namespace qs
