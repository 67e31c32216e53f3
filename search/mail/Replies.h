#pragma once
// What the reply commands compose from the article on display, and the rules the reply roads
// share: the reply subject, the address a mail reply goes to, the quote, the References of a
// follow-up and the server it goes to, the mail copy of a posted follow-up, the URLs the browser
// commands open, the body text that is sent, and which settings send through the built-in SMTP
// client. The window only gathers the inputs (headers, the shown article's text as a reply quotes
// it, settings) and hands the records to mail dispatch.

#include <optional>
#include <string>
#include <string_view>

class CArticleHeaders;
class CMessageHeader;
class COutgoingArticle;
class COutgoingMessage;
struct GeneralSettings;

// "Re: " + subject, unless it starts with "re:" in any letter case (then it is taken unchanged).
std::string ReplySubject(const std::string& subject);

// The mailbox of a From or Reply-To text: what lies between the first '<' and the first '>'
// (empty when there is no '>' after the '<'); else the text before a "(comment)", trimmed; else
// the whole text.
std::string ReplyAddress(const std::string& address);

// The References of a follow-up: the article's References + " " + its Message-ID, or the
// Message-ID alone when it has none.
std::string FollowUpReferences(const CArticleHeaders& article);

// The quote of the article pane's text (without the lines that list a multipart's parts,
// CArticleDisplay::QuoteText): an introduction naming the author (its encoded words decoded) and
// the Message-ID, then every line after the pane's header block (which ends at its first empty
// line) with ">" in front. Lines end CR LF. Nothing is quoted after the introduction when the
// pane has no empty line.
std::string QuoteArticle(const CArticleHeaders& article, std::string_view paneText);

// The server a follow-up is posted to: the host of a "news" article URL (where the article came
// from), else the news server setting.
std::string FollowUpServer(const std::string& articleUrl, const std::string& nntpServer);

// What Read NewsGroup opens: "news://" + the hit's server + "/" + group for a news-server hit,
// "news:" + group for any other.
std::string NewsgroupUrl(const std::string& hitUrl, const std::string& newsgroup);

// The reply records of the two reply commands, from the shown article's headers, the pane's text
// and the settings (QuoteReply, CcReply, BccAddress, SigFile, NntpServer). The subject is the
// article's with its encoded words decoded (search/core/MimeText); the address, References and
// newsgroups go on as the article carries them.
void ComposeMailReply(const CArticleHeaders& article, std::string_view paneText, const GeneralSettings& s,
                      COutgoingMessage& message);
void ComposeNewsReply(const CArticleHeaders& article, std::string_view paneText,
                      const std::string& articleUrl, const GeneralSettings& s, COutgoingArticle& reply);

// The body of a reply as it is sent: the typed text wrapped at `width` when `wrap` is on, with
// every line end CR LF.
std::string ReplyBodyText(std::string_view typed, bool wrap, int width);

// The header of the mail copy of a posted follow-up: To is the Cc list (Bcc stays blind), or when
// there is no Cc the Bcc list (and no blind copy is left); none without either.
std::optional<CMessageHeader> MailCopyHeader(const CMessageHeader& posted);

// True when one of the roads these settings choose sends through the built-in SMTP client: the
// reports (any notification client but the composer), the reply dialog, and the mail copy of a
// follow-up posted by the built-in news client (any reply client but the composer).
bool NeedsSmtpServer(int notifyMailClient, int replyMailClient, int replyNewsClient);

// The text with CR and LF removed: what a single-line field (an address list, a subject,
// newsgroups, a user name or password) holds, so that no text can end a header or command line.
std::string SingleLineText(std::string text);
// Every text of a header made so.
void MakeHeaderSingleLine(CMessageHeader& header);
