/*
 * Maps a hit's URL to the URL its article is fetched and cached under, and reads the server host
 * out of a news URL.
 */
#include "search/articles/ArticleUrl.h"

#include "search/net/InternetRequest.h"
#include "search/core/TextCodecs.h"

bool IsNewsArticleUrl(const std::string& url)
{
    // A URL shorter than four characters compares unequal here rather than throwing.
    return url.compare(0, 4, "news") == 0;
}

bool MakeArticleUrl(const std::string& hitUrl, std::string& out)
{
    if (IsNewsArticleUrl(hitUrl)) {
        out = hitUrl;
        return true;
    }
    const size_t at = hitUrl.find("msg@");
    if (at == std::string::npos)
        return false;
    // The page name goes just before "msg@", so "p/msg@id" becomes "p/plain@msg@id".
    std::string url = hitUrl.substr(0, at) + "plain@" + hitUrl.substr(at);
    UrlUnescape(url);
    // Decoding may bring back blanks, controls or 8-bit bytes (RFC 3986 section 2.1).
    out = CInternetRequest::EncodeRequestTarget(url);
    return true;
}

std::string NewsUrlHost(const std::string& url)
{
    if (url.size() <= 7)
        return {};
    const size_t slash = url.find('/', 7);
    if (slash == std::string::npos)
        return {};
    return url.substr(7, slash - 7);
}
