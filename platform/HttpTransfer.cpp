#include "platform/HttpTransfer.h"

#include "platform/TcpSocket.h"

#include <QByteArray>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/socket.h>

namespace qs {

namespace {

struct CurlMapping
{
    CURLcode code;
    int error;
};

// libcurl results and the program's error numbers; anything else is an internal error.
constexpr CurlMapping kCurlMap[] = {
    {CURLE_OK, kHttpOk},
    {CURLE_UNSUPPORTED_PROTOCOL, kHttpUnrecognizedScheme},
    {CURLE_URL_MALFORMAT, kHttpInvalidUrl},
    {CURLE_COULDNT_RESOLVE_PROXY, kHttpNameNotResolved},
    {CURLE_COULDNT_RESOLVE_HOST, kHttpNameNotResolved},
    {CURLE_COULDNT_CONNECT, kHttpCannotConnect},
    {CURLE_WEIRD_SERVER_REPLY, kHttpInvalidServerResponse},
    {CURLE_PARTIAL_FILE, kHttpConnectionAborted},
    {CURLE_OPERATION_TIMEDOUT, kHttpTimeout},
    {CURLE_ABORTED_BY_CALLBACK, kHttpAborted},
    {CURLE_TOO_MANY_REDIRECTS, kHttpRedirectFailed},
    {CURLE_GOT_NOTHING, kHttpInvalidServerResponse},
    {CURLE_SEND_ERROR, kHttpConnectionReset},
    {CURLE_RECV_ERROR, kHttpConnectionReset},
    {CURLE_BAD_CONTENT_ENCODING, kHttpInvalidServerResponse},
    {CURLE_HTTP2, kHttpInvalidServerResponse},
    {CURLE_HTTP2_STREAM, kHttpInvalidServerResponse},
};

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A Content-Length value must be decimal digits only (RFC 9110 section 8.6); libcurl lets some
// malformed values pass as "read to the close". Nothing when the value is not that.
std::optional<uint64_t> StrictLength(std::string_view v)
{
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    if (v.empty() || v.size() > 18 ||
        !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    uint64_t value = 0;
    for (char c : v)
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
}

bool IsHttpUrl(std::string_view url)
{
    constexpr std::string_view kScheme = "http://";
    if (url.size() < kScheme.size())
        return false;
    for (size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i])
            return false;
    return true;
}

struct TransferState
{
    const HttpTransferOptions* options = nullptr;
    HttpTransferResult* result = nullptr;
    bool badLength = false;
    std::optional<uint64_t> length; // the Content-Length of the reply whose head is being read
    bool aborted = false;
    int socketError = 0; // errno of the last socket() that failed
};

bool AbortRequested(const TransferState& s)
{
    return s.options->abort && s.options->abort->load();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& s = *static_cast<TransferState*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    static constexpr std::string_view kName = "content-length:";
    if (StartsWithNoCase(line, "HTTP/")) {
        s.length.reset(); // a status line: every reply of a redirect frames itself
    } else if (StartsWithNoCase(line, kName)) {
        // RFC 9112 section 6.3: a length that is not a number, or lengths that differ, leave
        // the reply's end unknown; the same length twice is harmless.
        std::optional<uint64_t> value = StrictLength(line.substr(kName.size()));
        if (!value || (s.length && *s.length != *value)) {
            s.badLength = true;
            return 0; // stops the transfer
        }
        s.length = value;
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto& s = *static_cast<TransferState*>(user);
    size_t n = size * count;
    if (AbortRequested(s)) {
        s.aborted = true;
        return 0;
    }
    std::string& body = s.result->body;
    size_t room = s.options->maxBodyBytes > body.size() ? s.options->maxBodyBytes - body.size() : 0;
    if (n > room) {
        body.append(data, room);
        s.result->bodyCapped = true;
        return 0; // enough: the rest is not read
    }
    body.append(data, n);
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& s = *static_cast<TransferState*>(user);
    if (AbortRequested(s)) {
        s.aborted = true;
        return 1;
    }
    return 0;
}

// Opens libcurl's sockets so that a socket() that fails keeps its reason, which libcurl drops.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD)
        static_cast<TransferState*>(user)->socketError = errno;
    return fd;
}

bool IsOutOfHandles(int error)
{
    return error == EMFILE || error == ENFILE;
}

// The host of an http URL ("" when it has none).
std::string UrlHost(const char* url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    char* host = nullptr;
    if (!parsed || !url || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    std::string text = host;
    curl_free(host);
    return text;
}

// libcurl tells a lookup it could not make for want of a handle (its resolver's thread and
// socket pair, the resolver's own files) as a name that does not resolve. The program's resolver
// looks the name up again and tells the two apart; false when the name is what failed.
bool LookupLackedHandles(const std::string& host, std::string& reason)
{
    std::string numeric;
    bool noHandles = false;
    return !host.empty() && !ResolveNumericAddress(host, numeric, reason, &noHandles) && noHandles;
}

} // namespace

int MapCurlResult(int curlCode)
{
    for (const auto& m : kCurlMap)
        if (m.code == curlCode)
            return m.error;
    return kHttpInternalError;
}

struct CHttpSession::Impl
{
    CURL* curl = nullptr;
};

CHttpSession::CHttpSession() : m_impl(std::make_unique<Impl>())
{
    GlobalInit();
    m_impl->curl = curl_easy_init();
}

CHttpSession::~CHttpSession()
{
    if (m_impl->curl)
        curl_easy_cleanup(m_impl->curl);
}

HttpTransferResult CHttpSession::Get(const HttpTransferOptions& options)
{
    HttpTransferResult result;
    CURL* c = m_impl->curl;
    if (!c) {
        result.error = kHttpInternalError;
        result.detail = "curl_easy_init failed";
        return result;
    }
    if (options.abort && options.abort->load()) {
        result.error = kHttpAborted;
        return result;
    }
    curl_easy_reset(c); // keeps the connection cache of this session

    TransferState state;
    state.options = &options;
    state.result = &result;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, options.url.c_str());
    // HTTP/1.0 requests: the search server and the article pages expect nothing newer.
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    // A body in a content coding (gzip, deflate, ...) is decoded, as a server may send one to a
    // request that names none (RFC 9110 section 12.5.3); the request names those libcurl can
    // decode, and a body in any other fails as an invalid reply.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options.transferTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &state);

    // An empty proxy string also keeps the environment's *_proxy variables out of the way:
    // the program's own settings decide the road.
    std::string proxyUrl = options.proxy.empty() ? std::string() : "http://" + options.proxy;
    curl_easy_setopt(c, CURLOPT_PROXY, proxyUrl.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    std::string user, password;
    if (!options.proxy.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (!options.proxyAuthBase64.empty()) {
            auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(options.proxyAuthBase64),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                std::string plain = decoded.decoded.toStdString();
                auto colon = plain.find(':');
                user = plain.substr(0, colon);
                password = colon == std::string::npos ? std::string() : plain.substr(colon + 1);
                curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
                curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, user.c_str());
                curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, password.c_str());
            }
        }
    }

    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    long redirects = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
    result.status = static_cast<int>(status);
    // The credentials do not outlive the call in the handle.
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, nullptr);
    std::fill(password.begin(), password.end(), '\0');

    if (state.aborted || (rc != CURLE_OK && options.abort && options.abort->load())) {
        result.error = kHttpAborted;
    } else if (state.badLength) {
        result.error = kHttpInvalidServerResponse;
        result.detail = "malformed or differing Content-Length";
    } else if (rc == CURLE_WRITE_ERROR && result.bodyCapped) {
        result.error = kHttpOk;
    } else if (rc == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
        result.error = kHttpRedirectFailed; // a Location outside http
    } else if (rc == CURLE_UNSUPPORTED_PROTOCOL && IsHttpUrl(options.url)) {
        // The URL was http: what libcurl did not take is the reply, which has no status line
        // (HTTP/0.9) or one without a numeric code.
        result.error = kHttpInvalidServerResponse;
    } else if (rc == CURLE_COULDNT_CONNECT && IsOutOfHandles(state.socketError)) {
        result.error = kHttpOutOfHandles;
        result.detail = std::string("socket: ") + std::strerror(state.socketError);
    } else if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY) {
        char* effective = nullptr;
        curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
        const std::string host =
            rc == CURLE_COULDNT_RESOLVE_PROXY ? UrlHost(proxyUrl.c_str()) : UrlHost(effective);
        result.error = LookupLackedHandles(host, result.detail) ? kHttpOutOfHandles : MapCurlResult(rc);
        if (result.error != kHttpOutOfHandles)
            result.detail.clear();
    } else {
        result.error = MapCurlResult(rc);
    }
    if (result.error != kHttpOk) {
        if (result.detail.empty())
            result.detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        result.body.clear();
        result.bodyCapped = false;
    }
    return result;
}

} // namespace qs
