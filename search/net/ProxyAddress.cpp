/*
 * Checks the proxy address typed into the host and port fields and turns it into one host and one
 * port number, and converts the stored proxy credentials to and from base64 of "user:password".
 * CheckProxyAddress trims the host text, drops a leading scheme, cuts it at the first '/', '?' or
 * '#', and then reads what is left as a bracketed IPv6 address, a bare IPv6 address, or a name
 * with an optional ":port". Every refusal comes from Refuse, which names the field holding the
 * fault and the message to show. The credential helpers rely on Base64Decode and Base64Encode from
 * TextCodecs.
 */
#include "search/net/ProxyAddress.h"

#include "platform/TcpSocket.h"
#include "search/core/TextCodecs.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

const char* const kNoHost = "You must enter a proxy server name or IP address";
const char* const kCredentials =
    "The proxy address cannot contain a user name or password: use Proxy Authentication...";
const char* const kBadPort = "The proxy port must be a number from 1 to 65535";

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Length of a leading "scheme://" (RFC 3986 section 3.1), 0 when there is none.
std::size_t SchemeLength(std::string_view text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return 0;
    std::size_t i = 1;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    return text.substr(i, 3) == "://" ? i + 3 : 0;
}

bool ParsePort(std::string_view text, int& port)
{
    // At most five digits keeps the value within an int before the range check. "08080" gives
    // 8080, while "0" and "65536" are refused.
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

bool IsUsableHost(std::string_view host)
{
    // Blanks, control bytes and DEL anywhere in the host refuse it, so a typed "my proxy" is not
    // stored.
    return !host.empty() && std::none_of(host.begin(), host.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
    });
}

ProxyAddressCheck Refuse(ProxyAddressCheck::Field field, const char* message)
{
    ProxyAddressCheck r;
    r.field = field;
    r.message = message;
    return r;
}

} // namespace

ProxyAddressCheck CheckProxyAddress(std::string_view hostText, std::string_view portText)
{
    using Field = ProxyAddressCheck::Field;
    std::string_view rest = Trim(hostText);
    rest.remove_prefix(SchemeLength(rest));
    // The authority ends where a path, query or fragment begins (RFC 3986 section 3.2).
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // An '@' anywhere before the path means credentials in the address, so "user:pw@proxy" is
    // refused rather than stored with the password in it.
    if (authority.find('@') != std::string_view::npos)
        return Refuse(Field::Host, kCredentials);

    std::string host;
    std::string_view hostPort; // the text after the host's ':', when there is one
    bool portInHost = false;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return Refuse(Field::Host, kNoHost);
        // The host keeps its brackets; only the inside is checked as IPv6. For "[::1]:3128" host
        // becomes "[::1]" and hostPort "3128".
        host = authority.substr(0, close + 1);
        if (!qs::IsIPv6Address(host.substr(1, host.size() - 2)))
            return Refuse(Field::Host, kNoHost);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            // Anything after ']' other than ":port", as in "[::1]x", is refused.
            if (after.front() != ':')
                return Refuse(Field::Host, kNoHost);
            hostPort = after.substr(1);
            portInHost = true;
        }
    } else if (std::count(authority.begin(), authority.end(), ':') > 1) {
        // An IPv6 address typed without its brackets; anything else with several ':' is a typo,
        // not a host.
        if (!qs::IsIPv6Address(std::string(authority)))
            return Refuse(Field::Host, kNoHost);
        // Every ':' of a bare IPv6 address belongs to the address, so no port is read from it and
        // the port field's number is used.
        host = "[" + std::string(authority) + "]";
    } else {
        std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            hostPort = authority.substr(colon + 1);
            portInHost = true;
        }
    }
    if (!IsUsableHost(host))
        return Refuse(Field::Host, kNoHost);

    ProxyAddressCheck r;
    // "host:" names no port (RFC 3986 section 3.2.3): the port field's number stands.
    const bool fromHost = portInHost && !hostPort.empty();
    if (!ParsePort(fromHost ? hostPort : Trim(portText), r.port))
        return Refuse(fromHost ? Field::Host : Field::Port, kBadPort);
    r.ok = true;
    r.host = std::move(host);
    return r;
}

void SplitProxyCredentials(const std::string& base64, std::string& user, std::string& password)
{
    // The buffer is longer than any decoded text can be; a negative result from the decoder yields
    // an empty user and password.
    std::vector<unsigned char> buffer(base64.size() + 4);
    int length = Base64Decode(base64.c_str(), buffer.data(), static_cast<int>(buffer.size()));
    std::string plain(reinterpret_cast<const char*>(buffer.data()),
                      static_cast<std::size_t>(std::max(length, 0)));
    std::size_t colon = plain.find(':');
    user = plain.substr(0, colon);
    password = colon == std::string::npos ? std::string() : plain.substr(colon + 1);
}

std::string JoinProxyCredentials(const std::string& user, const std::string& password)
{
    const std::string plain = user + ":" + password;
    // Room for the encoded text plus one byte: "ab:cd" is 5 bytes, giving 4*((5+2)/3)+1 = 9. The
    // string is then cut to the length the encoder returns.
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    int length = Base64Encode(reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<unsigned>(plain.size()), out.data());
    out.resize(static_cast<std::size_t>(length));
    return out;
}
