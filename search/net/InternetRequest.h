#pragma once
// One HTTP GET at a time on a worker thread of its own. The owner (an engine object, a query page,
// the main frame) lives on the UI thread; the request reports every StartRequest with exactly one
// WM_HTTP_FETCH_DONE call, posted to the owner's thread (dropped if the owner is gone).
//
// Pages come over HTTP (directly or through the configured proxy) or, in offline mode, from the
// URL cache only. While it talks to a server the worker holds one count of the process-wide
// connection semaphore; it gives the count back before it reports.

#include "platform/HttpTransfer.h"

#include <QObject>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ICoreServices;

namespace qs {
class CHttpSession;
class CPostTarget;
class CSemaphore;
} // namespace qs

// The done message: lParam 0 when the body was read, 1 when the request failed.
inline constexpr int WM_HTTP_FETCH_DONE = 0x0400 + 100;

inline constexpr int INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr int INTERNET_OPEN_TYPE_PROXY = 3;

// The parts of a request URL. host keeps IPv6 brackets; object is the path and query (starting
// with "/"), without the fragment, empty when the URL has no path.
struct InternetUrlParts
{
    std::string host;
    int port = 80;
    std::string object;
};

class CInternetRequest
{
public:
    using DoneHandler = std::function<void(int lParam)>;
    using HintHandler = std::function<void(const std::string& text)>;

    CInternetRequest();
    ~CInternetRequest(); // aborts a running request and joins its worker
    CInternetRequest(const CInternetRequest&) = delete;
    CInternetRequest& operator=(const CInternetRequest&) = delete;

    // The program's services: event log, semaphore, home folder (for the URL cache).
    void SetServices(ICoreServices* services);

    // The receiver of WM_HTTP_FETCH_DONE: onDone runs on the window's thread. Returns 1.
    int SetNotifyWindow(QObject* window, DoneHandler onDone);
    // Shows the proxy configuration hint to the user (on the window's thread). Without one the
    // hint goes to the event log as a warning.
    void SetProxyHintHandler(HintHandler handler);

    // 1 direct, 3 through the proxy. Closes the session.
    void SetAccessType(int type);
    int GetAccessType() const;
    void SetProxy(const std::string& hostColonPort);
    // ProxyAuthEnable and ProxyAuth (base64 of "user:password"): sent only to the proxy, as
    // Proxy-Authorization, and only when the access type is the proxy.
    void SetProxyAuth(bool enable, const std::string& base64Credentials);
    void SetPersistent(bool on);
    void SetOffline(bool on);

    // The error a request reports when CloseSession aborted it.
    static constexpr int kErrorSessionReset = 6;

    // Aborts a running request (it then reports failure, error 6) and forgets the open session,
    // so the next request starts with the settings of that moment.
    void CloseSession();
    // From now on no request of this object opens a connection: one waiting for a connection
    // count gives it back unused and fails as aborted. A transfer under way goes on (it gives its
    // count back when it ends or is aborted). For a quit, which must free no count before every
    // waiting request was told.
    void RefuseConnections();

    // Splits the URL and starts the worker; returns at once. Safe from the UI thread and from a
    // result worker.
    void StartRequest(const std::string& url, bool noCacheWrite);

    // The text of the last failure: "Error N (Name)", "Error N", or "HTTP Status-Code: N".
    const char* GetErrorText();
    int GetLastError() const;
    int GetStatusCode() const; // of the last reply, 0 when none came

    // The body of the last successful request; read by the done handler.
    bool HasResponse() const;
    std::string GetResponse() const;
    std::size_t GetBytesRead() const;
    // The body was longer than the cap and holds only its start (0 when it came whole).
    std::size_t GetResponseCutAt() const;
    void FreeResponse();

    std::string GetHost() const;
    std::string GetObject() const;

    // Time limits and body cap (defaults from HttpTransferOptions).
    void SetTimeouts(long connectSeconds, long transferSeconds, long stallSeconds);
    void SetMaxBodyBytes(std::size_t bytes);
    // The URL cache folder; by default the one under the services' home folder.
    void SetCacheFolder(const std::string& folder);

    // Returns 0, or the error number of a URL this request cannot fetch (12005 invalid, 12006 a
    // scheme other than http).
    static int SplitUrl(const std::string& url, InternetUrlParts& out);
    // Percent-encodes the bytes a request target may not carry (RFC 3986 section 2.1); a '%'
    // that already starts an escape is kept.
    static std::string EncodeRequestTarget(const std::string& object);
    // The name of an error number, or null when the table does not hold it.
    static const char* ErrorName(int code);

    static constexpr const char* kProxyHint401 =
        "Please configure HTTP 1.0 Proxy Authentication in the Options->Proxy Setup menu.";
    static constexpr const char* kProxyHint407 =
        "Please configure HTTP 1.1 Proxy Authentication in the Options->Proxy Setup menu.";

private:
    struct Job;
    void InternetThreadProc(std::shared_ptr<Job> job);

    mutable std::mutex m_mutex;
    ICoreServices* m_services = nullptr;
    std::shared_ptr<qs::CPostTarget> m_target;
    DoneHandler m_onDone;
    HintHandler m_onHint;

    bool m_persistent = false;
    bool m_offline = false;
    bool m_refuseConnections = false;
    std::string m_host;
    std::string m_object;
    std::string m_proxy;
    bool m_proxyAuthEnable = false;
    std::string m_proxyAuth;
    int m_accessType = INTERNET_OPEN_TYPE_DIRECT;
    std::string m_cacheFolder;
    qs::HttpTransferOptions m_limits;

    std::shared_ptr<qs::CHttpSession> m_session;
    std::shared_ptr<Job> m_job; // the running (or last) request
    std::thread m_thread;

    bool m_hasResponse = false;
    std::string m_response;
    std::size_t m_responseCutAt = 0;
    int m_lastError = 0;
    int m_failedStatus = 0; // status >= 400 of a failed request
    int m_statusCode = 0;
    std::string m_errorText;
};
