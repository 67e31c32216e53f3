#pragma once
// Where the article of a hit is fetched and cached. A news-server hit's "news://" URL is used as
// it is. A web search hit points at the server's message page ("...msg@..."); its article is the
// plain-text page beside it ("...plain@msg@..."), with the percent escapes of the stored URL
// decoded and the bytes a URL may not carry encoded again. The result is both the request URL and
// the URL cache key, so the history purge must delete entries under exactly this form.

#include <string>

// True for URLs fetched by the news fetcher (the first four characters are "news").
bool IsNewsArticleUrl(const std::string& url);

// The fetch and cache URL of a hit's URL; false when a web URL holds no "msg@".
bool MakeArticleUrl(const std::string& hitUrl, std::string& out);

// The server host of a "news://host/..." URL: the text after "news://" up to the first "/",
// empty when there is none.
std::string NewsUrlHost(const std::string& url);
