#pragma once
// Small stateless text conversions shared by the mail, news and history code.

#include <ctime>
#include <string>
#include <string_view>

// The current time as an RFC 822 date in UTC, e.g. "Fri, 16 Jan 1998 14:05:09 GMT" (RFC 822
// section 5.1; day and month names are English whatever the locale).
void FormatRfc822Date(std::string& out);
// The same for a given instant.
void FormatRfc822Date(std::string& out, std::time_t when);

// Base64 (RFC 2045 section 6.8 / RFC 4648 section 4) without line breaks. out must hold
// 4 * ceil(length / 3) + 1 characters; a NUL is written after the text. Returns the number of
// characters before the NUL.
int Base64Encode(const unsigned char* data, unsigned length, char* out);

// Decodes text after leading blanks and tabs, up to the first byte outside the alphabet ('=',
// NUL, a line break, ...). Writes at most outSize bytes; returns the number written.
int Base64Decode(const char* text, unsigned char* out, int outSize);

// The byte two hexadecimal digits stand for (either case).
char HexPairToChar(const char* twoCharacters);

// Decodes %XX escapes in place and NUL-terminates the shortened text. Only a '%' followed by
// two hexadecimal digits is decoded; any other '%' is copied as it is, and so is "%00", which
// would otherwise cut the text short. '+' stays '+'.
void UrlUnescape(char* text);
void UrlUnescape(std::string& text);

// Text from outside (server replies, pages, article headers) as one field of a tab- or
// line-delimited file: every TAB, CR, LF and NUL becomes a blank. Appended to out, or returned.
void AppendFieldText(std::string& out, std::string_view text);
std::string FieldText(std::string_view text);

// The text with the user part (RFC 3986 section 3.2.1) of every "scheme://user:password@host" in
// it replaced by "***", so that it can be logged, shown or mailed without the credentials: all
// before the address's last '@', also when the password holds a raw '@', '/', '?', '#' or an
// apostrophe, or, typed into a field, a blank, '"' or '<', and when it reads as a port and a
// path ("nntp://user:12/x@host"). An address written without its scheme, "user:password@host...", is
// masked the same way wherever a word starts it (a ':' before its '@' tells it from a mail
// address). Mail addresses, message-ids in angle brackets, "news:" and "mailto:" URLs, times and
// URLs without a user part stay as they are.
std::string MaskUrlCredentials(std::string_view text);

// Percent-encoding (RFC 3986 section 2.1, upper-case hexadecimal digits): the unreserved
// characters of section 2.3 stay as they are, and so do those in alsoSafe, which each caller
// chooses for the part of its URL; with blankAsPlus a blank becomes '+' (form encoding of a
// query value).
std::string PercentEncode(std::string_view text, std::string_view alsoSafe, bool blankAsPlus = false);
// Appends the escape "%XX" of one byte.
void AppendPercentEscape(std::string& out, unsigned char byte);
