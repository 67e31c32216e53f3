#pragma once
// Context help: pages and dialogs ask for the help page of a topic key; the user interface
// registers the service that shows it in a help window. Without one, a request does nothing.

#include <string>

namespace qs {

class IHelpService
{
public:
    virtual ~IHelpService() = default;
    virtual void ShowTopic(const std::string& key) = 0;
};

IHelpService* HelpService();
void SetHelpService(IHelpService* service);

// Shows the page of `key` through the registered service; an empty key shows the index.
void ShowHelp(const std::string& key);

// The page name of a topic key: lower-case ASCII letters and digits, every other run of
// characters one '-' ("General Preferences" -> "general-preferences"); "index" for an empty key.
std::string HelpPageName(const std::string& key);

} // namespace qs
