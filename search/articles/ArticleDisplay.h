#pragma once
// The article machinery below the main window: turns the hit picked in the list into an article
// for the article pane. News-server articles come through the news fetcher, web articles through
// the HTTP request; both land in the URL cache, from which the article is shown, so an article
// once fetched is shown at once the next time. One article is fetched at a time; the three flags
// decide what the running fetch's report does (see the state table in ArticleDisplay.cpp).

#include "search/articles/ArticleHeaders.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QObject;

// The settings a fetch is started with, read at its start.
struct ArticleFetchSettings
{
    bool offline = false;
    bool persistent = false;
    bool useProxy = false;
    std::string proxy;
    int proxyPort = 80;
    bool proxyAuthEnable = false;
    std::string proxyAuth;
};

struct GeneralSettings;
// The fetch settings of the general settings.
ArticleFetchSettings FetchSettingsOf(const GeneralSettings& s);

// The two fetchers, behind an interface so the state machine can be driven by a test.
class IArticleFetchers
{
public:
    virtual ~IArticleFetchers() = default;
    virtual void StartHttp(const std::string& url, const ArticleFetchSettings& settings) = 0;
    virtual void CloseHttp() = 0;
    // The body of the finished request (then freed); false when there is none.
    virtual bool TakeHttpResponse(std::string& body) = 0;
    virtual std::string HttpErrorText() = 0;
    virtual void StartNews(const std::string& host, const std::string& messageId, const std::string& url,
                           const ArticleFetchSettings& settings) = 0;
    virtual void AbortNews() = 0;
    virtual std::string NewsErrorText() = 0;
};

// What the display needs of the window around it.
class IArticleDisplayHost
{
public:
    virtual ~IArticleDisplayHost() = default;
    virtual ArticleFetchSettings FetchSettings() = 0;
    // Plain text in the pane (a status or an error); the pane then shows no article.
    virtual void SetPaneText(const QString& text) = 0;
    // An article in the pane; `cut` when the pane holds a shortened copy.
    virtual void ShowArticle(const QString& text, bool cut) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void UpdateSearchStatus() = 0;
    // The hit becomes read in the list and its history.
    virtual void MarkHitRead(const std::string& key) = 0;
    virtual void ActivateArticlePane() = 0;
    virtual void LogEvent(int type, const std::string& source, const std::string& text) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // The busy cursor while an article is being got.
    virtual void SetGettingArticle(bool on) = 0;
};

class CArticleDisplay
{
public:
    // Longest text the article pane takes, in bytes of the converted article with its final
    // CR LF NUL; the one limit of the pane.
    static constexpr size_t kDisplayLimit = 0xFFFFF;
    static constexpr size_t kSavePiece = 65536;

    CArticleDisplay(IArticleDisplayHost& host, IArticleFetchers& fetchers, std::string cacheFolder);

    void ViewArticle(const std::string& key, const std::string& url);
    bool ShowCachedArticle(const std::string& key, const std::string& url);
    void StopGettingArticle();
    void StartGettingArticle();
    bool LoadArticleFromCache();
    void ParseArticleHeaders(std::string_view text);
    // Writes the whole cached article, LF made CR LF, in pieces. False when the entry is gone,
    // a read failed (reported in the event log and `error`) or `write` refused a piece.
    bool WriteArticleFromCache(const std::function<bool(std::string_view)>& write,
                               std::string* error = nullptr);

    void OnHttpArticleDone(int lParam);
    void OnNntpArticleDone(int lParam);

    bool IsGettingArticle() const { return m_gettingArticle; }
    bool IsReRequest() const { return m_reRequest; }
    bool IsFetchCancelled() const { return m_fetchCancelled; }
    const CArticleHeaders& Headers() const { return m_headers; }
    CArticleHeaders& Headers() { return m_headers; }
    const std::string& CurrentKey() const { return m_currentKey; }
    const std::string& CurrentUrl() const { return m_currentUrl; }

    // Bare LF becomes CR LF; a CR LF already there stays as it is. `lastWasCr` carries the state
    // from one piece to the next.
    static void AppendCrLf(std::string_view in, std::string& out, bool& lastWasCr);
    // The pane text of an article: CR LF line ends and a final CR LF, cut below the pane's limit
    // (`cut` then true) without splitting a character.
    static std::string DisplayText(std::string_view article, bool& cut);
    // Article bytes as text: UTF-8 when they are valid UTF-8, else Latin-1 (the rule for text
    // that declares no character set).
    static QString DecodeArticle(std::string_view bytes);
    // The pane text of an article as the pane shows it: the encoded words of its header lines
    // decoded (search/core/MimeText; the fields that name or route it stay as they came), a
    // single-part text body decoded by its Content-Transfer-Encoding and charset, cut as
    // DisplayText cuts. Of a multipart body (RFC 2046 section 5.1) the first text/plain part that
    // holds text (more than white space) is shown so, multiparts inside it entered to a bounded
    // depth, and every other part is listed in its place by one line: "[Part: " type, the file
    // name in quotes when it has one, and its decoded size in bytes "]". A multipart body without
    // parts of its boundary is shown as it came, an empty one inside another listed. An article
    // that declares nothing the pane can decode and has no encoded word is DecodeArticle of
    // DisplayText. `quoteText` receives what a reply quotes of it: the same text without the
    // lines that list parts (UTF-8).
    static QString PaneText(std::string_view article, bool& cut, std::string* quoteText = nullptr);
    // What a reply quotes of the article on display (PaneText's `quoteText`); empty while the
    // pane shows no article.
    const std::string& QuoteText() const { return m_quoteText; }

    static constexpr const char* kGettingArticle = "Getting Article...";
    static constexpr const char* kArticleCut =
        "Unable to view/print entire article (able to save entire article...)";

private:
    bool SetCurrentUrl(const std::string& url);
    void StopFetcherFor(const std::string& url);
    void ShowText(std::string_view article);
    // A status or error in the pane, in place of an article.
    void SetPaneStatus(const QString& text);
    void EndOfFetch();
    void ReportFailure(const std::string& errorText);

    IArticleDisplayHost& m_host;
    IArticleFetchers& m_fetchers;
    std::string m_cacheFolder;
    bool m_gettingArticle = false;
    bool m_reRequest = false;
    bool m_fetchCancelled = false;
    CArticleHeaders m_headers;
    std::string m_quoteText;
    std::string m_currentKey;
    std::string m_currentUrl;
};

// The real fetchers: the embedded HTTP request and news fetcher, reporting to `window`'s thread.
class CArticleFetchers : public IArticleFetchers
{
public:
    CArticleFetchers(QObject* window, std::function<void(int)> httpDone, std::function<void(int)> newsDone);
    ~CArticleFetchers() override;
    void StartHttp(const std::string& url, const ArticleFetchSettings& settings) override;
    void CloseHttp() override;
    bool TakeHttpResponse(std::string& body) override;
    std::string HttpErrorText() override;
    void StartNews(const std::string& host, const std::string& messageId, const std::string& url,
                   const ArticleFetchSettings& settings) override;
    void AbortNews() override;
    std::string NewsErrorText() override;

    // The stored user name and password of a news server, asked when a fetch starts.
    void SetNewsCredentialsLookup(
        std::function<bool(const std::string& server, std::string& user, std::string& password)> lookup);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
