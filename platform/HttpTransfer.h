#pragma once
// One HTTP GET over libcurl's easy interface, run on the calling (worker) thread. A CHttpSession
// keeps one easy handle, so a connection can be reused by the next request of the same session.
// Failures come back as the program's own error numbers (those the request object names and
// shows), never as libcurl codes.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace qs {

// Error numbers a transfer reports.
enum HttpError : int
{
    kHttpOk = 0,
    kHttpNotInOfflineCache = 2,
    kHttpAborted = 6,          // the transfer was aborted by its owner ("Session Reset")
    kHttpOutOfHandles = 12001, // no socket, or the resolver could not make its own handles
    kHttpTimeout = 12002,
    kHttpInternalError = 12004,
    kHttpInvalidUrl = 12005,
    kHttpUnrecognizedScheme = 12006,
    kHttpNameNotResolved = 12007,
    kHttpCannotConnect = 12029,
    kHttpConnectionAborted = 12030,
    kHttpConnectionReset = 12031,
    kHttpInvalidServerResponse = 12152,
    kHttpRedirectFailed = 12156,
};

struct HttpTransferOptions
{
    std::string url; // absolute http:// URL, already split and checked by the caller
    // Proxy "host:port"; empty = direct. The credentials are the base64 text of "user:password";
    // they are sent only to the proxy, as Proxy-Authorization (RFC 7235 section 4.4).
    std::string proxy;
    std::string proxyAuthBase64;
    long connectTimeoutSeconds = 30;
    long transferTimeoutSeconds = 300; // whole exchange
    long stallTimeoutSeconds = 60;     // no byte received for this long
    std::size_t maxBodyBytes = 8u << 20;
    int maxRedirects = 10;
    // Set by another thread to abort; checked by the progress callback and the body writer.
    const std::atomic<bool>* abort = nullptr;
};

struct HttpTransferResult
{
    int error = kHttpOk; // 0 when a reply (of any status) was read to its end
    int status = 0;      // HTTP status of the final reply; 0 when none came
    std::string body;
    bool bodyCapped = false; // the reply was longer than maxBodyBytes and was cut there
    std::string detail;      // libcurl's own text of a failure, for logs
};

// Maps a libcurl result onto the error numbers above (kHttpInternalError for the rest).
int MapCurlResult(int curlCode);

class CHttpSession
{
public:
    CHttpSession();
    ~CHttpSession();
    CHttpSession(const CHttpSession&) = delete;
    CHttpSession& operator=(const CHttpSession&) = delete;

    // Blocks until the reply is read, the transfer fails, or options.abort becomes true.
    // Not for use by two threads at once.
    HttpTransferResult Get(const HttpTransferOptions& options);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qs
