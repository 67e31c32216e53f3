#include "search/articles/ArticleDisplay.h"

#include "platform/UrlCache.h"
#include "search/articles/ArticleUrl.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"
#include "search/core/MimeText.h"
#include "search/core/Utf8Text.h"
#include "search/net/InternetRequest.h"
#include "search/news/NNTPFetcher.h"
#include "search/settings/GeneralSettings.h"

#include <QStringDecoder>

#include <optional>

// States of an article fetch and what the running fetch's report does:
//   idle                  getting = false                   (no fetch runs)
//   fetching              getting, !reRequest, !cancelled   shows the article or the error
//   fetching, superseded  getting, reRequest                starts the fetch of the current URL
//   fetching, cancelled   getting, cancelled                nothing
// Every report returns to idle before it acts.

namespace {
constexpr const char* kUnableToRead = "Unable to read news article";
constexpr const char* kSource = "ViewArticle";

std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return std::string(s.substr(b, e - b));
}

// Fields that name or route an article: shown as they came, never decoded, like everything
// that travels on as it is (RFC 2047 section 5 allows encoded words in none of them).
constexpr std::string_view kUndecodedFields[] = {"Message-ID", "References", "In-Reply-To", "Supersedes",
                                                 "Path",       "Xref",       "Newsgroups",  "Followup-To"};

bool IsUndecodedField(std::string_view name)
{
    for (std::string_view undecoded : kUndecodedFields)
        if (NamesEqualNoCase(name, undecoded))
            return true;
    return false;
}

// Text without a declaration, by the pane's rule: UTF-8 when it is valid UTF-8, else Latin-1.
std::string Utf8OrLatin1(std::string_view bytes)
{
    return CArticleDisplay::DecodeArticle(bytes).toUtf8().toStdString();
}

// How much of a body is decoded: more than the pane can show whatever the encoding
// (quoted-printable shrinks a text at most threefold), so that a huge article costs no more.
constexpr size_t kDecodeWindow = 4 * CArticleDisplay::kDisplayLimit;

// How deep multiparts inside multiparts are entered; a deeper one is listed as a part.
constexpr int kPartDepth = 8;

// Text bytes as UTF-8: by their charset when it is declared and decodes them, else by the rule
// for undeclared text. `mayBeCut` when the bytes were cut at a byte count.
std::string TextOfBytes(std::string_view bytes, const std::string& charset, bool mayBeCut)
{
    std::string text;
    if (!charset.empty() && CharsetToUtf8(charset, bytes, text, mayBeCut))
        return text;
    if (mayBeCut) // the window may end inside a character
        bytes = bytes.substr(0, Utf8WholeLength(bytes));
    return Utf8OrLatin1(bytes);
}

// False for a text of white space alone: it shows nothing.
bool HoldsText(std::string_view utf8)
{
    return utf8.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos;
}

// The body of a multipart article as the pane shows it: the first text/plain part that holds
// text decoded as a single-part body is, and one line in the place of every other part;
// `quoted` holds that text part alone, which is what a reply quotes.
struct PartsShown
{
    std::string pane, quoted;
    bool textShown = false;
    bool trimmed = false; // the text part was longer than the decode window

    bool Full() const { return pane.size() >= CArticleDisplay::kDisplayLimit; }
};

// The line that stands for a part: its type, file name and decoded size.
void ListPart(PartsShown& shown, const std::string& mediaType, const std::string& name, size_t size)
{
    if (!shown.pane.empty() && shown.pane.back() != '\n')
        shown.pane += "\r\n";
    std::string line = "[Part: " + mediaType;
    if (!name.empty())
        line += ", \"" + name + "\"";
    line += ", " + std::to_string(size) + (size == 1 ? " byte]" : " bytes]");
    shown.pane += Utf8OrLatin1(line) + "\r\n";
}

// Shows the parts of a multipart body (RFC 2046 section 5.1) of the type `mediaType`, declared by
// the Content-Type value `declared`, into `shown`, entering the multiparts among them up to
// the depth bound; stops once the pane is full. False when the body is not of parts (no
// delimiter line of its boundary).
bool ShowParts(std::string_view body, std::string_view declared, const std::string& mediaType, int depth,
               PartsShown& shown)
{
    const bool digest = mediaType == "multipart/digest";
    return ForEachBodyPart(body, HeaderParameter(declared, "boundary"), [&](std::string_view part) {
        std::optional<std::string> contentType, transferEncoding, disposition;
        bool first = true, headerBlock = true;
        size_t bodyStart = ReadHeaderBlock(part, [&](const HeaderField& f) {
            // A part that opens with a line that is no header field has no header block.
            if (first && (f.name.empty() || f.name.find_first_of(" \t") != std::string_view::npos))
                headerBlock = false;
            first = false;
            if (!contentType && NamesEqualNoCase(f.name, "Content-Type"))
                contentType = f.value;
            if (!transferEncoding && NamesEqualNoCase(f.name, "Content-Transfer-Encoding"))
                transferEncoding = Trim(f.value);
            if (!disposition && NamesEqualNoCase(f.name, "Content-Disposition"))
                disposition = f.value;
        });
        if (!headerBlock) {
            bodyStart = 0;
            contentType.reset();
            transferEncoding.reset();
            disposition.reset();
        }
        const std::string_view content = part.substr(bodyStart);
        // Without a valid Content-Type a part is plain US-ASCII text, in a digest a message
        // (RFC 2045 section 5.2, RFC 2046 section 5.1.5).
        ContentType type = contentType ? ParseContentType(*contentType) : ContentType{};
        if (type.mediaType.find('/') == std::string::npos)
            type = ContentType{digest ? "message/rfc822" : "text/plain", ""};
        std::string encoding = transferEncoding ? *transferEncoding : std::string();
        bool text = type.mediaType == "text/plain";
        if (type.mediaType.starts_with("multipart/") && depth < kPartDepth) {
            if (ShowParts(content, *contentType, type.mediaType, depth + 1, shown))
                return !shown.Full();
            // Not of parts: what can be read of it is shown as it came.
            text = true;
            encoding.clear();
        }
        if (text && !shown.textShown) {
            const bool trimmed = content.size() > kDecodeWindow;
            const std::string_view window = trimmed ? content.substr(0, kDecodeWindow) : content;
            const std::optional<std::string> bytes = DecodeTransferEncoding(window, encoding);
            const std::string utf8 = bytes ? TextOfBytes(*bytes, type.charset, trimmed) : std::string();
            // A part with nothing to read (an empty alternative some senders put on their
            // parent's boundary, an empty text) leaves the text's place to the next part.
            if (HoldsText(utf8)) {
                shown.pane += utf8;
                shown.quoted += utf8;
                shown.textShown = true;
                shown.trimmed = trimmed;
                return !shown.Full();
            }
        }
        std::string name = disposition ? HeaderParameter(*disposition, "filename") : std::string();
        if (name.empty() && contentType)
            name = HeaderParameter(*contentType, "name");
        ListPart(shown, type.mediaType, DecodeHeaderText(name), DecodedSize(content, encoding));
        return !shown.Full();
    });
}

// The article as UTF-8 with its marks read: encoded words of the header lines decoded (a
// changed field shown unfolded on one line), a single-part text body decoded from its
// Content-Transfer-Encoding and its charset (RFC 2045), a multipart body shown by ShowParts
// (then `quoted` is the article as a reply quotes it: its text part without the part lines).
// False when nothing is declared and no header changes, or when the body's declaration cannot
// be decoded and no header changes: then the pane's rule for undeclared text takes the whole
// article. `trimmed` when the body's text was longer than the decode window.
bool DecodeMarkedArticle(std::string_view article, std::string& utf8, std::optional<std::string>& quoted,
                         bool& trimmed)
{
    std::string head;
    bool headerChanged = false;
    std::optional<std::string> contentType, transferEncoding;
    size_t headEnd = 0;
    const size_t bodyStart = ReadHeaderBlock(article, [&](const HeaderField& f) {
        headEnd = static_cast<size_t>(f.raw.data() - article.data()) + f.raw.size();
        if (!contentType && NamesEqualNoCase(f.name, "Content-Type"))
            contentType = f.value;
        if (!transferEncoding && NamesEqualNoCase(f.name, "Content-Transfer-Encoding"))
            transferEncoding = Trim(f.value);
        if (!f.name.empty() && !IsUndecodedField(f.name)) {
            const std::string decoded = DecodeHeaderText(f.value);
            if (decoded != f.value) {
                headerChanged = true;
                head.append(f.name).append(":").append(decoded).append("\r\n");
                return;
            }
        }
        head += Utf8OrLatin1(f.raw);
    });
    head += Utf8OrLatin1(article.substr(headEnd, bodyStart - headEnd));

    // Without a Content-Type the body is plain text in no declared set (RFC 2045 section 5.2).
    const ContentType type = contentType ? ParseContentType(*contentType) : ContentType{"text/plain", ""};
    std::string_view body = article.substr(bodyStart);
    if (type.mediaType.starts_with("multipart/")) {
        // The multipart's own transfer encoding can only be an identity (RFC 2045 section 6.4).
        PartsShown shown;
        if (ShowParts(body, *contentType, type.mediaType, 1, shown)) {
            utf8 = head + shown.pane;
            quoted = head + shown.quoted;
            trimmed = shown.trimmed;
            return true;
        }
    }
    trimmed = body.size() > kDecodeWindow;
    if (trimmed)
        body = body.substr(0, kDecodeWindow);
    std::optional<std::string> bytes;
    if (type.mediaType.starts_with("text/"))
        bytes = DecodeTransferEncoding(body, transferEncoding ? *transferEncoding : std::string());
    if (!headerChanged && (!bytes || (!contentType && !transferEncoding)))
        return false;
    utf8 = head + (bytes ? TextOfBytes(*bytes, type.charset, trimmed) : TextOfBytes(body, {}, trimmed));
    return true;
}
} // namespace

ArticleFetchSettings FetchSettingsOf(const GeneralSettings& s)
{
    ArticleFetchSettings f;
    f.offline = s.OffLine != 0;
    f.persistent = s.PersistentCache != 0;
    f.useProxy = s.UseProxy != 0;
    f.proxy = s.Proxy;
    f.proxyPort = s.ProxyPort;
    f.proxyAuthEnable = s.ProxyAuthEnable != 0;
    f.proxyAuth = s.ProxyAuth;
    return f;
}

CArticleDisplay::CArticleDisplay(IArticleDisplayHost& host, IArticleFetchers& fetchers,
                                 std::string cacheFolder)
    : m_host(host), m_fetchers(fetchers), m_cacheFolder(std::move(cacheFolder))
{
}

bool CArticleDisplay::SetCurrentUrl(const std::string& hitUrl)
{
    std::string url;
    if (!MakeArticleUrl(hitUrl, url)) {
        m_host.ShowMessage("unable to get article");
        return false;
    }
    m_currentUrl = url;
    return true;
}

void CArticleDisplay::StopFetcherFor(const std::string& url)
{
    // Only the fetcher of the new URL's kind is stopped; a fetch of the other kind runs to its
    // end and its report then acts on the flags.
    if (IsNewsArticleUrl(url))
        m_fetchers.AbortNews();
    else
        m_fetchers.CloseHttp();
}

void CArticleDisplay::ViewArticle(const std::string& key, const std::string& url)
{
    m_currentKey = key;
    if (!SetCurrentUrl(url))
        return;
    if (m_gettingArticle) {
        m_reRequest = true;
        m_fetchCancelled = false;
        StopFetcherFor(m_currentUrl);
        return;
    }
    StartGettingArticle();
}

bool CArticleDisplay::ShowCachedArticle(const std::string& key, const std::string& url)
{
    m_currentKey = key;
    if (!SetCurrentUrl(url))
        return false;
    if (m_gettingArticle) {
        m_reRequest = false;
        m_fetchCancelled = true;
        StopFetcherFor(m_currentUrl);
    }
    return LoadArticleFromCache();
}

void CArticleDisplay::StopGettingArticle()
{
    m_reRequest = false;
    if (m_gettingArticle) {
        m_fetchCancelled = true;
        StopFetcherFor(m_currentUrl);
    }
    SetPaneStatus(QString());
    m_host.UpdateSearchStatus();
}

void CArticleDisplay::StartGettingArticle()
{
    m_gettingArticle = true;
    m_reRequest = false;
    m_fetchCancelled = false;
    m_host.SetGettingArticle(true);
    const QString getting = QString::fromLatin1(kGettingArticle);
    SetPaneStatus(getting);
    m_host.SetStatusText(getting);
    if (LoadArticleFromCache()) {
        m_gettingArticle = false;
        m_host.SetGettingArticle(false);
        m_host.UpdateSearchStatus();
        m_host.ActivateArticlePane();
        return;
    }
    const ArticleFetchSettings settings = m_host.FetchSettings();
    if (IsNewsArticleUrl(m_currentUrl)) {
        m_fetchers.AbortNews();
        m_fetchers.StartNews(NewsUrlHost(m_currentUrl), m_currentKey, m_currentUrl, settings);
    } else {
        m_fetchers.StartHttp(m_currentUrl, settings);
    }
}

QString CArticleDisplay::DecodeArticle(std::string_view bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void CArticleDisplay::AppendCrLf(std::string_view in, std::string& out, bool& lastWasCr)
{
    for (char c : in) {
        if (c == '\n' && !lastWasCr)
            out += '\r';
        out += c;
        lastWasCr = c == '\r';
    }
}

std::string CArticleDisplay::DisplayText(std::string_view article, bool& cut)
{
    std::string out;
    out.reserve(std::min(article.size() * 2, kDisplayLimit) + 3);
    bool lastWasCr = false;
    cut = false;
    // The converted text with its final CR LF NUL must stay below the limit.
    const size_t room = kDisplayLimit - 3;
    for (size_t i = 0; i < article.size(); ++i) {
        const size_t before = out.size();
        AppendCrLf(article.substr(i, 1), out, lastWasCr);
        if (out.size() >= room) {
            out.resize(before);
            cut = true;
            break;
        }
    }
    if (cut) {
        // Never end inside a multi-byte character or between CR and LF.
        size_t end = Utf8WholeLength(out);
        if (end > 0 && out[end - 1] == '\r')
            --end;
        out.resize(end);
    }
    out += "\r\n";
    return out;
}

QString CArticleDisplay::PaneText(std::string_view article, bool& cut, std::string* quoteText)
{
    std::string decoded;
    std::optional<std::string> quoted;
    bool trimmed = false;
    if (!DecodeMarkedArticle(article, decoded, quoted, trimmed)) {
        const QString pane = DecodeArticle(DisplayText(article, cut));
        if (quoteText)
            *quoteText = pane.toUtf8().toStdString();
        return pane;
    }
    std::string text = DisplayText(decoded, cut);
    cut = cut || trimmed;
    const QString pane = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (quoteText) {
        bool quoteCut = false;
        *quoteText = quoted ? DisplayText(*quoted, quoteCut) : std::move(text);
    }
    return pane;
}

void CArticleDisplay::SetPaneStatus(const QString& text)
{
    m_quoteText.clear();
    m_host.SetPaneText(text);
}

void CArticleDisplay::ShowText(std::string_view article)
{
    bool cut = false;
    const QString text = PaneText(article, cut, &m_quoteText);
    if (cut)
        m_host.ShowMessage(kArticleCut);
    m_host.ShowArticle(text, cut);
}

bool CArticleDisplay::LoadArticleFromCache()
{
    if (m_currentUrl.empty())
        return false;
    qs::CUrlCache cache(m_cacheFolder);
    auto stream = cache.RetrieveStream(m_currentUrl);
    if (!stream)
        return false;
    std::optional<std::string> body = stream->ReadAll();
    stream.reset(); // unlock the entry
    if (!body)
        return false;
    ShowText(*body);
    ParseArticleHeaders(*body);
    m_host.MarkHitRead(m_currentKey);
    return true;
}

void CArticleDisplay::ParseArticleHeaders(std::string_view text)
{
    m_headers = CArticleHeaders();
    struct Field
    {
        const char* name;
        std::string CArticleHeaders::*member;
    };
    static const Field kFields[] = {
        {"From", &CArticleHeaders::from},
        {"Reply-To", &CArticleHeaders::replyTo},
        {"Newsgroups", &CArticleHeaders::newsgroups},
        {"Followup-To", &CArticleHeaders::followupTo},
        {"Subject", &CArticleHeaders::subject},
        {"Date", &CArticleHeaders::date},
        {"References", &CArticleHeaders::references},
        {"Message-ID", &CArticleHeaders::messageId},
    };
    bool found[std::size(kFields)] = {};
    // Only the header block counts (RFC 5322 section 2.1), folded lines joined (section 2.2.3).
    ReadHeaderBlock(text, [&](const HeaderField& f) {
        for (size_t i = 0; i < std::size(kFields); ++i) {
            if (!found[i] && NamesEqualNoCase(f.name, kFields[i].name)) {
                found[i] = true;
                m_headers.*(kFields[i].member) = Trim(f.value);
                return;
            }
        }
    });
}

bool CArticleDisplay::WriteArticleFromCache(const std::function<bool(std::string_view)>& write,
                                            std::string* error)
{
    qs::CUrlCache cache(m_cacheFolder);
    auto stream = m_currentUrl.empty() ? nullptr : cache.RetrieveStream(m_currentUrl);
    if (!stream) {
        if (error)
            *error = "The article is no longer in the cache";
        return false;
    }
    uint64_t offset = 0;
    bool lastWasCr = false;
    std::string converted;
    for (;;) {
        std::optional<std::string> piece = stream->Read(offset, kSavePiece);
        if (!piece) {
            const std::string text = "Unable to read the cached article " + m_currentUrl;
            m_host.LogEvent(CEventLog::Error, kSource, text);
            if (error)
                *error = text;
            return false;
        }
        if (piece->empty())
            return true;
        offset += piece->size();
        converted.clear();
        AppendCrLf(*piece, converted, lastWasCr);
        if (!write(converted)) {
            if (error)
                *error = "Unable to write the article";
            return false;
        }
    }
}

void CArticleDisplay::EndOfFetch()
{
    m_gettingArticle = false;
    m_host.SetGettingArticle(false);
    m_host.UpdateSearchStatus();
}

void CArticleDisplay::ReportFailure(const std::string& errorText)
{
    SetPaneStatus(QString::fromUtf8(std::string(kUnableToRead) + "\r\n" + errorText + "\r\n"));
    m_host.LogEvent(CEventLog::Error, kSource, std::string(kUnableToRead) + ": " + errorText);
}

void CArticleDisplay::OnHttpArticleDone(int lParam)
{
    EndOfFetch();
    std::string body;
    const bool haveBody = m_fetchers.TakeHttpResponse(body);
    if (m_reRequest) {
        StartGettingArticle();
        return;
    }
    if (m_fetchCancelled)
        return;
    if (lParam == 0 && haveBody) {
        if (!LoadArticleFromCache()) {
            // Not cached (the cache write failed): the response itself is the article.
            ShowText(body);
            ParseArticleHeaders(body);
            m_host.MarkHitRead(m_currentKey);
        }
        m_host.ActivateArticlePane();
        return;
    }
    // A failed request (an error status included) is never shown as an article, and nothing
    // under its URL may stay in the cache to be shown later.
    qs::CUrlCache(m_cacheFolder).DeleteEntry(m_currentUrl);
    ReportFailure(m_fetchers.HttpErrorText());
}

void CArticleDisplay::OnNntpArticleDone(int lParam)
{
    EndOfFetch();
    if (m_reRequest) {
        StartGettingArticle();
        return;
    }
    if (m_fetchCancelled)
        return;
    if (lParam == 0 && LoadArticleFromCache()) {
        m_host.ActivateArticlePane();
        return;
    }
    ReportFailure(m_fetchers.NewsErrorText());
}

// ---- the real fetchers ---------------------------------------------------------------------

struct CArticleFetchers::Impl
{
    CNNTPFetcher news; // declared first: destroyed (and joined) after the request
    CInternetRequest request;
};

CArticleFetchers::CArticleFetchers(QObject* window, std::function<void(int)> httpDone,
                                   std::function<void(int)> newsDone)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->request.SetNotifyWindow(window, std::move(httpDone));
    m_impl->news.SetNotifyWindow(window, [done = std::move(newsDone)](int message, int lParam) {
        if (message == WM_NNTP_FETCH_DONE && done)
            done(lParam);
    });
}

CArticleFetchers::~CArticleFetchers()
{
    // Workers are aborted and joined by the members' destructors.
    m_impl->request.CloseSession();
    m_impl->news.Abort();
}

void CArticleFetchers::StartHttp(const std::string& url, const ArticleFetchSettings& s)
{
    CInternetRequest& r = m_impl->request;
    r.SetServices(CoreServices());
    if (s.useProxy) {
        r.SetAccessType(INTERNET_OPEN_TYPE_PROXY);
        r.SetProxy(s.proxy + ":" + std::to_string(s.proxyPort));
        r.SetProxyAuth(s.proxyAuthEnable, s.proxyAuth);
    } else {
        r.SetAccessType(INTERNET_OPEN_TYPE_DIRECT);
    }
    r.SetOffline(s.offline);
    r.SetPersistent(s.persistent);
    r.CloseSession(); // the next request starts with these settings
    r.StartRequest(url, false);
}

void CArticleFetchers::CloseHttp()
{
    m_impl->request.CloseSession();
}

bool CArticleFetchers::TakeHttpResponse(std::string& body)
{
    CInternetRequest& r = m_impl->request;
    const bool have = r.HasResponse() && r.GetStatusCode() < 400;
    if (have)
        body = r.GetResponse();
    r.FreeResponse();
    return have;
}

std::string CArticleFetchers::HttpErrorText()
{
    const char* text = m_impl->request.GetErrorText();
    return text ? text : "";
}

void CArticleFetchers::StartNews(const std::string& host, const std::string& messageId,
                                 const std::string& url, const ArticleFetchSettings& s)
{
    CNNTPFetcher& f = m_impl->news;
    f.SetOffline(s.offline);
    f.SetSticky(s.persistent);
    f.StartArticleFetch(host, messageId, url);
}

void CArticleFetchers::SetNewsCredentialsLookup(
    std::function<bool(const std::string& server, std::string& user, std::string& password)> lookup)
{
    m_impl->news.SetCredentialsLookup(std::move(lookup));
}

void CArticleFetchers::AbortNews()
{
    m_impl->news.Abort();
}

std::string CArticleFetchers::NewsErrorText()
{
    return m_impl->news.GetErrorText();
}
