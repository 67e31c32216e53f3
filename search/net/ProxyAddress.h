#pragma once
// The rules of the proxy settings, below the dialog that edits them: the address the user typed
// (host field and port field) becomes the `Proxy` host and the `ProxyPort` number, and the proxy
// credentials (`ProxyAuth`, base64 of "user:password") are taken apart and put together.

#include <string>
#include <string_view>

struct ProxyAddressCheck
{
    enum class Field
    {
        None,
        Host,
        Port
    };

    bool ok = false;
    std::string host;          // the host alone: no scheme, credentials, port or path; IPv6 in brackets
    int port = 0;              // 1..65535
    Field field = Field::None; // on refusal: the field that holds the fault
    std::string message;       // on refusal: the text to show
};

// Parses the host field as [scheme "://"] [user "@"] host [":" port] ["/" path]. The scheme and
// path are dropped; a port in the host field takes the place of the port field's number. Refused:
// an empty host (also when only a scheme or a path was typed), brackets or several ':' around
// anything but an IPv6 address, credentials in the address, and a port that is not a number from
// 1 to 65535. Blanks around either field are ignored.
ProxyAddressCheck CheckProxyAddress(std::string_view hostText, std::string_view portText);

// User name and password of a stored credentials text, split at the first ':' of the decoded
// text (a password may hold ':'). Without a ':' the whole text is the user name.
void SplitProxyCredentials(const std::string& base64, std::string& user, std::string& password);
// The credentials text: base64 of user + ":" + password.
std::string JoinProxyCredentials(const std::string& user, const std::string& password);
