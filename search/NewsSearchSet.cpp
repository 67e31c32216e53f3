/*
 * Makes the process's shared search semaphore on first construction and forwards search status and
 * result changes to the core services. Its server list methods do nothing, and report no servers
 * and no added server.
 */
#include "search/NewsSearchSet.h"

#include "search/CoreServices.h"
#include "search/SearchSemaphore.h"

CNewsSearchSet::CNewsSearchSet()
{
    // The semaphore is sized by the core services' connection bound, or by kDefaultMaxConnections
    // when no services are set.
    if (!SearchSemaphore()) {
        ICoreServices* services = CoreServices();
        CreateSearchSemaphore(services ? services->GetMaxConnections() : kDefaultMaxConnections);
    }
}

CNewsSearchSet::~CNewsSearchSet() = default;

bool CNewsSearchSet::AddServer(std::string&)
{
    return false;
}

void CNewsSearchSet::DeleteServer(const char*) {}

void CNewsSearchSet::RenameServer(const char*, const char*) {}

void CNewsSearchSet::EditServerProperties(std::string&) {}

int CNewsSearchSet::GetServerCount()
{
    return 0;
}

void CNewsSearchSet::BeginServerEnum() {}

bool CNewsSearchSet::GetNextServer(CNameEntry*)
{
    return false;
}

void CNewsSearchSet::CreateExampleSearches() {}

void CNewsSearchSet::NotifySearchStatusChanged(const char* name)
{
    if (ICoreServices* services = CoreServices())
        services->UpdateSearchStatus(name ? name : "", this);
}

void CNewsSearchSet::NotifySearchResultsChanged(const char* name)
{
    if (ICoreServices* services = CoreServices())
        services->RefreshSearchResults(name ? name : "", this);
}
