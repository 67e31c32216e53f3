/*
 * Runs HTTP GET requests one at a time on a worker thread and keeps the outcome of the last one
 * for the caller. StartRequest checks and rebuilds the URL, aborts and joins any earlier worker,
 * copies the settings under m_mutex into a shared Job, and starts InternetThreadProc. The worker
 * reads the URL cache when offline. Otherwise it holds a count of the search semaphore, fetches
 * through a shared session and caches good bodies. It writes its result back only while its Job is
 * still the current one, then posts a proxy hint and the completion to the notify target; the
 * getters read the stored result under the same mutex.
 */
#include "search/net/InternetRequest.h"

#include "platform/ConnectionSemaphore.h"
#include "platform/HttpTransfer.h"
#include "platform/UiThread.h"
#include "platform/UrlCache.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"
#include "search/core/TextCodecs.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>

namespace {

// Source name given to every event this file writes to the event log.
constexpr const char* kSource = "Internet Thread";
// The same value as the "Invalid Proxy Request" entry of kErrorNames, so GetErrorText names it
// when a proxy road has no proxy host.
constexpr int kInvalidProxyRequest = 12033;

// One code and its display text, looked up by ErrorName.
struct ErrorNameEntry
{
    int code;
    const char* name;
};

// Searched in this order; the names are the program's own texts, shown as they are.
constexpr ErrorNameEntry kErrorNames[] = {
    {2, "URL Not Found In OffLine Cache"},
    {6, "Session Reset"},
    {12001, "Out Of Handles"},
    {12002, "Timeout"},
    {12003, "Extended Error"},
    {12004, "Internal Error"},
    {12005, "Invalid URL"},
    {12006, "Unrecognized Scheme"},
    {12007, "Name Not Resolved"},
    {12008, "Protocol Not Found"},
    {12009, "Invalid Option"},
    {12010, "Bad Option Length"},
    {12011, "Option Not Settable"},
    {12012, "Shutdown"},
    {12013, "Incorrect User Name"},
    {12014, "Incorrect Password"},
    {12015, "Login Failure"},
    {12016, "Invalid Operation"},
    {12017, "Operation Cancelled"},
    {12018, "Incorrect Handle Type"},
    {12019, "Incorrect Handle State"},
    {12020, "Not Proxy Request"},
    {12021, "Registry Value Not Found"},
    {12022, "Bad Registry Parameter"},
    {12023, "No Direct Access"},
    {12024, "No Context"},
    {12025, "No Callback"},
    {12026, "Request Pending"},
    {12027, "Incorrect Format"},
    {12028, "Item Not Found"},
    {12029, "Cannot Connect"},
    {12030, "Connection Aborted"},
    {12031, "Connection Reset"},
    {12032, "Force Retry"},
    {12033, "Invalid Proxy Request"},
    {12034, "Need UI"},
    {12036, "Handle Exists"},
    {12037, "Security Cert Date Invalid"},
    {12038, "Security Cert CN Invalid"},
    {12039, "HTTP To HTTPS On Redir"},
    {12040, "HTTPS To HTTP On Redir"},
    {12041, "Mixed Security"},
    {12042, "CHG Post Is Non Secure"},
    {12043, "Post is Non Secure"},
    {12044, "Clinet Auth Cert Needed"},
    {12045, "Invalid CA"},
    {12046, "Client Auth Not Setup"},
    {12047, "Async Thread Failed"},
    {12048, "Redirect Scheme Change"},
    {12150, "HTTP Header Not Found"},
    {12151, "HTTP Downlevel Server"},
    {12152, "HTTP Invalid Server Response"},
    {12153, "HTTP Invalid Header"},
    {12154, "HTTP Invalid Query Request"},
    {12155, "HTTP Header Already Exists"},
    {12156, "HTTP Redirect Failed"},
    {12160, "HTTP Not Redirected"},
    {12157, "Security Channel Error"},
    {12158, "Unable To Cache File"},
    {12159, "TCP/IP Not Installed"},
};
// Keeps the table's size fixed: adding or removing an entry fails to compile until this count is
// changed too.
static_assert(std::size(kErrorNames) == 60);

// The cast keeps bytes above 0x7F from reaching isxdigit as negative values, which it does not
// accept.
bool IsHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Each distinct proxy setup hints the user once per program run, however many searches and
// pages run into the same refusal.
bool FirstHintFor(const std::string& key)
{
    // Function statics are initialised once; the mutex is needed because the workers of different
    // requests can call this at the same time.
    static std::mutex mutex;
    static std::set<std::string> hinted;
    std::lock_guard lock(mutex);
    // insert reports true only for a key it had not seen, so the first caller with a key gets true
    // and every later one false.
    return hinted.insert(key).second;
}

} // namespace

// The settings of one request, copied under m_mutex when it starts, shared by the owner and the
// worker; the atomics are set by one side and read by the other without the lock.
struct CInternetRequest::Job
{
    std::string url;      // as given, for the cache key and the log
    // Left empty when splitError is not 0; the worker then never fetches.
    std::string fetchUrl; // rebuilt from the parts, target encoded
    // 0, a SplitUrl error, or kInvalidProxyRequest; any non-zero value becomes the request's error
    // without any network or cache access.
    int splitError = 0;
    bool noCacheWrite = false;
    bool offline = false;
    bool persistent = false;
    int accessType = INTERNET_OPEN_TYPE_DIRECT;
    std::string proxy;
    // Filled only in proxy mode with proxy authentication enabled.
    std::string proxyAuth; // empty unless it is to be sent
    std::string cacheFolder;
    qs::HttpTransferOptions limits;
    ICoreServices* services = nullptr;
    qs::CSemaphore* semaphore = nullptr;
    std::shared_ptr<qs::CPostTarget> target;
    DoneHandler onDone;
    HintHandler onHint;
    // Passed to both the semaphore wait and the transfer, so setting it ends either early.
    std::atomic<bool> abort{false};
    // Checked once, before the fetch; a transfer already under way is not stopped by it.
    std::atomic<bool> refuseConnection{false};
    // Set under m_mutex when the worker has written its result; a finished job is never aborted.
    std::atomic<bool> finished{false};
};

CInternetRequest::CInternetRequest() = default;

// Aborts the worker and wakes semaphore waiters so it cannot stay blocked, then joins outside the
// lock, because the worker takes m_mutex to write its result and would wait forever on a held
// lock.
CInternetRequest::~CInternetRequest()
{
    std::thread worker;
    {
        std::lock_guard lock(m_mutex);
        if (m_job) {
            m_job->abort = true;
            if (m_job->semaphore)
                m_job->semaphore->WakeAll();
        }
        worker = std::move(m_thread);
    }
    if (worker.joinable())
        worker.join();
}

void CInternetRequest::SetServices(ICoreServices* services)
{
    std::lock_guard lock(m_mutex);
    m_services = services;
}

int CInternetRequest::SetNotifyWindow(QObject* window, DoneHandler onDone)
{
    std::lock_guard lock(m_mutex);
    // With no window there is no target, and the worker posts nothing, neither the completion nor
    // hints. Always returns 1.
    m_target = window ? qs::CPostTarget::For(window) : nullptr;
    m_onDone = std::move(onDone);
    return 1;
}

void CInternetRequest::SetProxyHintHandler(HintHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_onHint = std::move(handler);
}

void CInternetRequest::SetAccessType(int type)
{
    {
        std::lock_guard lock(m_mutex);
        // Every value other than the proxy type falls back to direct access.
        m_accessType =
            type == INTERNET_OPEN_TYPE_PROXY ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT;
    }
    // Called after the lock is released, since CloseSession takes m_mutex itself; a changed road
    // drops the shared session and aborts a running request.
    CloseSession();
}

int CInternetRequest::GetAccessType() const
{
    std::lock_guard lock(m_mutex);
    return m_accessType;
}

void CInternetRequest::SetProxy(const std::string& hostColonPort)
{
    std::lock_guard lock(m_mutex);
    m_proxy = hostColonPort;
}

void CInternetRequest::SetProxyAuth(bool enable, const std::string& base64Credentials)
{
    std::lock_guard lock(m_mutex);
    m_proxyAuthEnable = enable;
    m_proxyAuth = base64Credentials;
}

void CInternetRequest::SetPersistent(bool on)
{
    std::lock_guard lock(m_mutex);
    m_persistent = on;
}

void CInternetRequest::SetOffline(bool on)
{
    std::lock_guard lock(m_mutex);
    m_offline = on;
}

void CInternetRequest::SetTimeouts(long connectSeconds, long transferSeconds, long stallSeconds)
{
    std::lock_guard lock(m_mutex);
    m_limits.connectTimeoutSeconds = connectSeconds;
    m_limits.transferTimeoutSeconds = transferSeconds;
    m_limits.stallTimeoutSeconds = stallSeconds;
}

void CInternetRequest::SetMaxBodyBytes(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_limits.maxBodyBytes = bytes;
}

void CInternetRequest::SetCacheFolder(const std::string& folder)
{
    std::lock_guard lock(m_mutex);
    m_cacheFolder = folder;
}

void CInternetRequest::CloseSession()
{
    std::lock_guard lock(m_mutex);
    m_session.reset(); // a running worker keeps its own reference until it ends
    // A finished job is left alone, so its result stays readable.
    if (m_job && !m_job->finished) {
        m_job->abort = true;
        if (m_job->semaphore)
            m_job->semaphore->WakeAll(); // a request still waiting for a count gives up
    }
}

// Applies to the running job and to every later one, because StartRequest copies
// m_refuseConnections into each Job.
void CInternetRequest::RefuseConnections()
{
    std::lock_guard lock(m_mutex);
    m_refuseConnections = true;
    if (m_job)
        m_job->refuseConnection = true;
}

int CInternetRequest::SplitUrl(const std::string& url, InternetUrlParts& out)
{
    out = InternetUrlParts{};
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return qs::kHttpInvalidUrl;
    std::string scheme = url.substr(0, colon);
    bool schemeChars = std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
    if (!schemeChars || !std::isalpha(static_cast<unsigned char>(scheme[0])))
        return qs::kHttpInvalidUrl;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http")
        return qs::kHttpUnrecognizedScheme;
    // Requires "//" right after the colon, so "http:foo" is refused.
    if (url.compare(colon, 3, "://") != 0)
        return qs::kHttpInvalidUrl;

    std::string rest = url.substr(colon + 3);
    auto authorityEnd = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, authorityEnd);
    std::string object = authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);
    if (auto hash = object.find('#'); hash != std::string::npos)
        object.erase(hash); // a fragment is never sent
    if (!object.empty() && object[0] == '?')
        object.insert(0, "/");

    std::string host = authority;
    std::string portText;
    // An IPv6 literal: host keeps its brackets so StartRequest can put it back into an authority
    // unchanged.
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos)
            return qs::kHttpInvalidUrl;
        host = authority.substr(0, close + 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return qs::kHttpInvalidUrl;
            portText = after.substr(1);
            if (portText.empty())
                return qs::kHttpInvalidUrl;
        }
        // The size check refuses "[]"; only hex digits, ':' and '.' may stand between the
        // brackets.
        bool ok = host.size() > 2 && std::all_of(host.begin() + 1, host.end() - 1, [](unsigned char c) {
                      return std::isxdigit(c) || c == ':' || c == '.';
                  });
        if (!ok)
            return qs::kHttpInvalidUrl;
    } else {
        // Without brackets the first colon splits host from port, so a second colon lands in the
        // port text and fails the digit check.
        if (auto c = authority.find(':'); c != std::string::npos) {
            host = authority.substr(0, c);
            portText = authority.substr(c + 1);
            if (portText.empty())
                return qs::kHttpInvalidUrl;
        }
        // A registered name or an IPv4 address (RFC 3986 section 3.2.2); user information and
        // anything else that would change where the request goes are refused.
        bool ok = !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
        });
        if (!ok)
            return qs::kHttpInvalidUrl;
    }
    int port = 80;
    if (!portText.empty()) {
        // More than five digits is refused before stoi, so it cannot overflow; "00080" still
        // passes as 80.
        if (portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); }))
            return qs::kHttpInvalidUrl;
        port = std::stoi(portText);
        if (port < 1 || port > 65535)
            return qs::kHttpInvalidUrl;
    }
    out.host = host;
    out.port = port;
    out.object = object;
    return 0;
}

// Percent-escapes control bytes, space, bytes beyond ASCII, the listed characters and any '%' not
// starting a two-hex-digit escape. In "/a b%2F%zz" the space and the '%' of "%zz" are escaped
// while "%2F" stays.
std::string CInternetRequest::EncodeRequestTarget(const std::string& object)
{
    static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
    std::string out;
    out.reserve(object.size());
    for (std::size_t i = 0; i < object.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(object[i]);
        bool escapeStart = c == '%' && i + 2 < object.size() && IsHex(object[i + 1]) && IsHex(object[i + 2]);
        if (c <= 0x20 || c >= 0x7F || kUnsafe.find(static_cast<char>(c)) != std::string_view::npos ||
            (c == '%' && !escapeStart)) {
            AppendPercentEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Linear search of the table; nullptr for an unknown code, and GetErrorText then prints only the
// number.
const char* CInternetRequest::ErrorName(int code)
{
    for (const auto& e : kErrorNames)
        if (e.code == code)
            return e.name;
    return nullptr;
}

void CInternetRequest::StartRequest(const std::string& url, bool noCacheWrite)
{
    auto job = std::make_shared<Job>();
    job->url = url;
    job->noCacheWrite = noCacheWrite;
    InternetUrlParts parts;
    job->splitError = SplitUrl(url, parts);
    if (job->splitError == 0) {
        std::string authority = parts.host;
        // Port 80 is left out of the rebuilt authority; any other port is written after a colon.
        if (parts.port != 80)
            authority += ":" + std::to_string(parts.port);
        job->fetchUrl =
            "http://" + authority + (parts.object.empty() ? "/" : EncodeRequestTarget(parts.object));
    }

    std::thread previous;
    {
        std::lock_guard lock(m_mutex);
        // A previous worker has reported already (one request at a time); if it is still running
        // it is aborted, so the join below cannot hang.
        if (m_job && !m_job->finished) {
            m_job->abort = true;
            if (m_job->semaphore)
                m_job->semaphore->WakeAll();
        }
        previous = std::move(m_thread);
    }
    // Joined outside the lock for the same reason as in the destructor.
    if (previous.joinable())
        previous.join();

    ICoreServices* services = nullptr;
    {
        // Results of the previous request are cleared here, so getters never show them beside the
        // new host and object.
        std::lock_guard lock(m_mutex);
        m_host = parts.host;
        m_object = parts.object;
        m_lastError = 0;
        m_failedStatus = 0;
        m_statusCode = 0;
        m_hasResponse = false;
        m_response.clear();
        m_responseCutAt = 0;

        job->offline = m_offline;
        job->persistent = m_persistent;
        job->accessType = m_accessType;
        // A proxy is used only in proxy mode, whatever SetProxy last stored.
        job->proxy = m_accessType == INTERNET_OPEN_TYPE_PROXY ? m_proxy : std::string();
        if (job->accessType == INTERNET_OPEN_TYPE_PROXY && m_proxyAuthEnable)
            job->proxyAuth = m_proxyAuth;
        // A proxy road without a proxy host fails rather than quietly going direct.
        if (job->splitError == 0 && job->accessType == INTERNET_OPEN_TYPE_PROXY &&
            (job->proxy.empty() || job->proxy[0] == ':'))
            job->splitError = kInvalidProxyRequest;
        // The limits and the cache folder are copied, so later setter calls do not change a
        // request already started.
        job->limits = m_limits;
        job->services = services = m_services;
        job->semaphore = m_services ? m_services->GetSearchSemaphore() : nullptr;
        job->refuseConnection = m_refuseConnections;
        job->cacheFolder = m_cacheFolder;
        // With no folder set, the cache goes under the application directory; with no services
        // either, the folder stays empty and nothing is cached or read.
        if (job->cacheFolder.empty() && m_services)
            job->cacheFolder = qs::CUrlCache::FolderFor(m_services->GetAppDirectory());
        job->target = m_target;
        job->onDone = m_onDone;
        job->onHint = m_onHint;
        // From here on only this job's worker may write results; an older worker that ends later
        // is ignored.
        m_job = job;
    }
    // Logged outside the lock, since logging does not need the request's state.
    if (services)
        services->LogEvent(CEventLog::Info, kSource, url.c_str());
    std::lock_guard lock(m_mutex);
    // Assigned under the lock so the destructor and the next StartRequest see the thread; the
    // lambda captures this, which only those joins keep alive.
    m_thread = std::thread([this, job] { InternetThreadProc(job); });
}

// Works only on the Job and on locals until the end, taking m_mutex just to get the session and to
// publish the result.
void CInternetRequest::InternetThreadProc(std::shared_ptr<Job> job)
{
    auto log = [&](int type, const std::string& text) {
        if (job->services)
            job->services->LogEvent(type, kSource, text.c_str());
    };
    int error = job->splitError;
    int status = 0;
    int failedStatus = 0;
    std::string body;
    std::size_t cutAt = 0;
    std::string hint;

    // Offline mode touches neither the network nor the semaphore.
    if (error == 0 && job->offline) {
        // Offline: the URL cache is the only source.
        qs::CUrlCache cache(job->cacheFolder);
        auto stream = job->cacheFolder.empty() ? nullptr : cache.RetrieveStream(job->url);
        // No stream means not in the offline cache (also for an empty folder); a stream that
        // cannot be read gives the internal error code.
        auto all = stream ? stream->ReadAll() : std::nullopt;
        if (all)
            body = std::move(*all);
        else
            error = stream ? qs::kHttpInternalError : qs::kHttpNotInOfflineCache;
    } else if (error == 0) {
        std::optional<qs::SemaphoreHold> hold;
        // The abort flag is handed to the hold so that an abort or WakeAll ends the wait without a
        // count.
        if (job->semaphore)
            hold.emplace(*job->semaphore, &job->abort);
        // Checked once the count is held: a count freed during a quit is given back unused.
        if (job->abort || job->refuseConnection || (hold && !hold->Held())) {
            error = qs::kHttpAborted;
        } else {
            std::shared_ptr<qs::CHttpSession> session;
            {
                // Created on first use and shared by later requests; CloseSession resets
                // m_session, but this copy keeps the session alive until Get returns.
                std::lock_guard lock(m_mutex);
                if (!m_session)
                    m_session = std::make_shared<qs::CHttpSession>();
                session = m_session;
            }
            qs::HttpTransferOptions options = job->limits;
            options.url = job->fetchUrl;
            options.proxy = job->proxy;
            options.proxyAuthBase64 = job->proxyAuth;
            options.abort = &job->abort;
            qs::HttpTransferResult result = session->Get(options);
            error = result.error;
            status = result.status;
            if (error == 0) {
                char text[64];
                std::snprintf(text, sizeof text, "HTTP Status-Code: %d", status);
                log(status < 300 ? 3 : 1, text);
                // A 401 or 407 through a proxy hints once per status, proxy and credentials, each
                // distinct combination counting separately.
                if (job->accessType == INTERNET_OPEN_TYPE_PROXY && (status == 401 || status == 407)) {
                    // The credentials enter the key only as a digest: the set lives as long as the
                    // program.
                    QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(job->proxyAuth),
                                                                 QCryptographicHash::Sha256);
                    std::string key =
                        std::to_string(status) + "\n" + job->proxy + "\n" + digest.toHex().toStdString();
                    if (FirstHintFor(key))
                        hint = status == 401 ? kProxyHint401 : kProxyHint407;
                }
                // Status 400 and above is a failure whose body is dropped; anything lower, 3xx
                // included, counts as success and is cached.
                if (status >= 400) {
                    failedStatus = status;
                } else {
                    body = std::move(result.body);
                    if (result.bodyCapped) {
                        // cutAt records the cap, so callers can tell a cut body from a complete
                        // one.
                        cutAt = options.maxBodyBytes;
                        log(CEventLog::Warning, "Reply of " + job->url + " cut at " + std::to_string(options.maxBodyBytes) +
                                   " bytes");
                    }
                    if (!job->noCacheWrite && !job->cacheFolder.empty()) {
                        qs::CUrlCache cache(job->cacheFolder);
                        // Persistent requests store sticky cache entries, others normal ones.
                        auto type = job->persistent ? qs::CacheEntryType::Sticky : qs::CacheEntryType::Normal;
                        if (!cache.Store(job->url, body, type))
                            log(CEventLog::Warning, "Unable to cache " + job->url);
                    }
                }
            } else if (!result.detail.empty() && error != qs::kHttpAborted) {
                // Aborted transfers are not logged as errors, since they were asked for.
                log(CEventLog::Error, result.detail + ": " + job->url);
            }
        }
        // The semaphore count is given back here, before anything is shown or posted.
    }

    // Success needs both no transport error and no failing status.
    bool ok = error == 0 && failedStatus == 0;
    {
        std::lock_guard lock(m_mutex);
        // A replaced job writes nothing, yet is still marked finished.
        if (m_job == job) {
            m_lastError = error;
            m_failedStatus = failedStatus;
            m_statusCode = status;
            m_hasResponse = ok;
            m_response = ok ? std::move(body) : std::string();
            m_responseCutAt = ok ? cutAt : 0;
        }
        job->finished = true;
    }
    // Posted to the UI when a handler and target exist; otherwise the hint goes to the event log
    // only.
    if (!hint.empty()) {
        if (job->onHint && job->target)
            job->target->Post([onHint = job->onHint, hint] { onHint(hint); });
        else
            log(CEventLog::Warning, hint);
    }
    // The handler gets 0 on success and 1 on any failure; the details come from the getters.
    if (job->target && job->onDone)
        job->target->Post([onDone = job->onDone, ok] { onDone(ok ? 0 : 1); });
}

// A failing HTTP status takes precedence over the error code; 12002 gives "Error 12002 (Timeout)".
// The pointer stays valid until the next call.
const char* CInternetRequest::GetErrorText()
{
    std::lock_guard lock(m_mutex);
    char text[160];
    if (m_failedStatus != 0) {
        std::snprintf(text, sizeof text, "HTTP Status-Code: %d", m_failedStatus);
    } else {
        const char* name = ErrorName(m_lastError);
        if (name)
            std::snprintf(text, sizeof text, "Error %d (%s)", m_lastError, name);
        else
            std::snprintf(text, sizeof text, "Error %d", m_lastError);
    }
    m_errorText = text;
    return m_errorText.c_str();
}

int CInternetRequest::GetLastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

int CInternetRequest::GetStatusCode() const
{
    std::lock_guard lock(m_mutex);
    return m_statusCode;
}

bool CInternetRequest::HasResponse() const
{
    std::lock_guard lock(m_mutex);
    return m_hasResponse;
}

std::string CInternetRequest::GetResponse() const
{
    std::lock_guard lock(m_mutex);
    return m_response;
}

// Size of the stored response: 0 after a failure or FreeResponse.
std::size_t CInternetRequest::GetBytesRead() const
{
    std::lock_guard lock(m_mutex);
    return m_response.size();
}

std::size_t CInternetRequest::GetResponseCutAt() const
{
    std::lock_guard lock(m_mutex);
    return m_responseCutAt;
}

// shrink_to_fit gives the buffer's memory back rather than just emptying it.
void CInternetRequest::FreeResponse()
{
    std::lock_guard lock(m_mutex);
    m_hasResponse = false;
    m_responseCutAt = 0;
    m_response.clear();
    m_response.shrink_to_fit();
}

std::string CInternetRequest::GetHost() const
{
    std::lock_guard lock(m_mutex);
    return m_host;
}

std::string CInternetRequest::GetObject() const
{
    std::lock_guard lock(m_mutex);
    return m_object;
}
