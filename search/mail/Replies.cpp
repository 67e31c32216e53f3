/*
 * Turns the shown article's headers, the pane's text and the settings into the records the reply
 * commands send, through small rules that each work on plain text; nothing here touches the
 * network or a window. The two compose functions combine the subject, address, References, quote
 * and server rules into one record each. The remaining rules shape what is sent: line ends of the
 * body, the mail copy's header, and header fields cut to one line so no text can end a header or
 * command line.
 */
#include "search/mail/Replies.h"

#include "search/articles/ArticleHeaders.h"
#include "search/articles/ArticleUrl.h"
#include "search/core/MimeText.h"
#include "search/mail/MailDispatcher.h"
#include "search/mail/MessageHeader.h"
#include "search/mail/OutgoingArticle.h"
#include "search/mail/OutgoingMessage.h"
#include "search/settings/GeneralSettings.h"

#include <vector>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only space and tab are trimmed; a CR or other whitespace at either end stays in the result.
std::string TrimBlanks(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

} // namespace

std::string ReplySubject(const std::string& subject)
{
    // Lower-cases ASCII letters only, so the check does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Only "re:" at the very first character counts: "RE:x" stays as it is, while " Re: x" or "Re
    // x" gets a new prefix.
    if (subject.size() >= 3 && lower(subject[0]) == 'r' && lower(subject[1]) == 'e' && subject[2] == ':')
        return subject;
    return "Re: " + subject;
}

std::string ReplyAddress(const std::string& address)
{
    const size_t lt = address.find('<');
    if (lt != std::string::npos) {
        const size_t gt = address.find('>');
        if (gt == std::string::npos || gt < lt)
            return {};
        return address.substr(lt + 1, gt - lt - 1);
    }
    const size_t paren = address.find('(');
    if (paren != std::string::npos) {
        // The comment may follow the address directly or after blanks: the address keeps all of
        // its own characters either way.
        return TrimBlanks(std::string_view(address).substr(0, paren));
    }
    // Text with neither brackets nor a parenthesis passes through unchanged.
    return address;
}

std::string FollowUpReferences(const CArticleHeaders& article)
{
    // An article without References starts the chain with its own Message-ID.
    if (article.references.empty())
        return article.messageId;
    return article.references + " " + article.messageId;
}

std::string QuoteArticle(const CArticleHeaders& article, std::string_view paneText)
{
    // The author's encoded words are decoded for the introduction; the Message-ID goes in as
    // stored.
    std::string body =
        "\r\n\r\n" + DecodeHeaderText(article.from) + " wrote in message " + article.messageId + ":\r\n\r\n";
    // The pane's lines as an edit control counts them: a text that ends with a line end has an
    // empty last line.
    std::vector<std::string_view> lines;
    size_t pos = 0;
    for (;;) {
        const size_t nl = paneText.find('\n', pos);
        std::string_view line =
            paneText.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // Drops the CR of a CR LF pair so each quoted line gets exactly one CR LF below.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A text ending in '\n' still yields an empty last line, e.g. "a\n" gives "a" and "", and
        // an empty text gives one empty line.
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        pos = nl + 1;
    }
    // first stops at the header block's first empty line, and quoting starts on the line after it;
    // with no empty line, first equals the count and nothing is quoted.
    size_t first = 0;
    while (first < lines.size() && !lines[first].empty())
        ++first;
    for (size_t i = first + 1; i < lines.size(); ++i) {
        body += ">";
        body += lines[i];
        body += "\r\n";
    }
    return body;
}

std::string FollowUpServer(const std::string& articleUrl, const std::string& nntpServer)
{
    // Only a news article URL names its own host; any other URL falls back to the setting.
    if (IsNewsArticleUrl(articleUrl))
        return NewsUrlHost(articleUrl);
    return nntpServer;
}

std::string NewsgroupUrl(const std::string& hitUrl, const std::string& newsgroup)
{
    // The server part only: a message-id may itself hold a '/'.
    const std::string host = IsNewsArticleUrl(hitUrl) ? NewsUrlHost(hitUrl) : std::string();
    // An empty host, whether from a non-news URL or from a news URL without one, gives the
    // host-less form.
    if (!host.empty())
        return "news://" + host + "/" + newsgroup;
    return "news:" + newsgroup;
}

void ComposeMailReply(const CArticleHeaders& article, std::string_view paneText, const GeneralSettings& s,
                      COutgoingMessage& message)
{
    message.notification = false;
    message.header.subject = ReplySubject(DecodeHeaderText(article.subject));
    // Reply-To, when present, takes the place of From.
    message.header.to = ReplyAddress(article.replyTo.empty() ? article.from : article.replyTo);
    // The Bcc address goes in only when CcReply is on.
    if (s.CcReply)
        message.header.bcc = s.BccAddress;
    message.signatureFile = s.SigFile;
    message.body = s.QuoteReply ? QuoteArticle(article, paneText) : std::string();
    message.attachmentFile.clear();
    message.attachmentName.clear();
}

void ComposeNewsReply(const CArticleHeaders& article, std::string_view paneText,
                      const std::string& articleUrl, const GeneralSettings& s, COutgoingArticle& reply)
{
    // Stores a pointer to the caller's headers, so the article must outlive the reply record.
    reply.answeredArticle = &article;
    reply.header.subject = ReplySubject(DecodeHeaderText(article.subject));
    // Followup-To, when present, replaces the article's Newsgroups.
    reply.header.newsgroups = article.followupTo.empty() ? article.newsgroups : article.followupTo;
    reply.header.references = FollowUpReferences(article);
    reply.body = s.QuoteReply ? QuoteArticle(article, paneText) : std::string();
    reply.newsServer = FollowUpServer(articleUrl, s.NntpServer);
}

std::string ReplyBodyText(std::string_view typed, bool wrap, int width)
{
    std::string text(typed);
    if (wrap) {
        std::string wrapped;
        WrapText(text, wrapped, width);
        text.swap(wrapped);
    }
    std::string out;
    // The extra 1/32 leaves room for the CRs added before bare LFs.
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A LF gets a CR only when one does not already precede it: "a\nb\r\nc" becomes
        // "a\r\nb\r\nc". A lone CR is copied as it is.
        if (c == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += c;
    }
    return out;
}

std::optional<CMessageHeader> MailCopyHeader(const CMessageHeader& posted)
{
    CMessageHeader copy = posted;
    // Cc wins when both are set: the copy goes To the Cc list and Bcc stays a blind copy.
    if (!copy.cc.empty()) {
        copy.to = copy.cc;
        copy.cc.clear();
    } else if (!copy.bcc.empty()) {
        copy.to = copy.bcc;
        copy.bcc.clear();
    } else {
        return std::nullopt;
    }
    return copy;
}

bool NeedsSmtpServer(int notifyMailClient, int replyMailClient, int replyNewsClient)
{
    // Examples: (0, 2, 0) needs SMTP through the follow-up copy, while (0, 0, 2) needs none,
    // because a mail client of 0 sends the copy through the composer.
    const bool reports = notifyMailClient != 0;
    const bool replyDialog = replyMailClient == 1;
    const bool followUpCopy = replyNewsClient != 1 && replyMailClient != 0;
    return reports || replyDialog || followUpCopy;
}

std::string SingleLineText(std::string text)
{
    // Removes CR and LF wherever they sit, joining the lines with no blank in between.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

void MakeHeaderSingleLine(CMessageHeader& h)
{
    // Each listed field of the header is cut to one line in place.
    for (std::string* text : {&h.fromAddress, &h.fromName, &h.subject, &h.date, &h.replyTo, &h.organization,
                              &h.to, &h.cc, &h.bcc, &h.newsgroups, &h.references})
        *text = SingleLineText(std::move(*text));
}
