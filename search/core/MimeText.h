#pragma once
// Reading the marks a message carries for its text: the header block with its folded lines
// (RFC 5322 section 2.2), RFC 2047 encoded words in header values, the named character sets of
// MIME (RFC 2046 section 4.1.2), the transfer encodings of RFC 2045 section 6 and the body parts
// of a multipart body (RFC 2046 section 5.1). Text out is UTF-8; a character set is decoded by
// QtCore (any set QStringDecoder knows by name). Stateless, any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A header value with its encoded words decoded (RFC 2047 section 6): B and Q words in every
// character set the decoder knows, a language suffix ("UTF-8*de", RFC 2231 section 5) ignored,
// the white space between two adjacent encoded words dropped, and adjacent words of one set
// decoded together, so that a character split between them comes out whole. A word that is
// malformed, names an unknown set or does not decode in its set stays as it is. The value is one
// line: a CR, LF or NUL a word decodes to becomes a blank. Text outside the words is kept byte
// for byte; a value without "=?" comes back unchanged.
std::string DecodeHeaderText(std::string_view value);

// The bytes in the named character set as UTF-8. False when no decoder knows the name or the
// bytes are not valid in that set. With `mayBeCut` the bytes may end inside a character (a
// text cut at a byte count): a sequence cut short at the end is dropped, not an error.
bool CharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8,
                   bool mayBeCut = false);

// Quoted-printable text decoded (RFC 2045 section 6.7): "=XX" (either case) is that byte, '='
// at a line's end joins the line to the next, blanks and tabs that end a line are dropped
// (rule 3), an '=' that starts neither is kept as it is. Line ends stay as they are.
std::string DecodeQuotedPrintable(std::string_view text);

// Base64 text decoded (RFC 2045 section 6.8): bytes outside the alphabet (line breaks) are
// skipped, and the text ends at its padding.
std::string DecodeBase64Text(std::string_view text);

// A body decoded by its Content-Transfer-Encoding (RFC 2045 section 6, the name in any letter
// case): none, "7bit", "8bit" and "binary" as it is, "quoted-printable" and "base64" decoded;
// nothing for any other encoding.
std::optional<std::string> DecodeTransferEncoding(std::string_view body, std::string_view encoding);

// The number of bytes DecodeTransferEncoding makes of a body, counted without holding them all
// (for a part that is listed, not shown); the body's own size for an unknown encoding.
size_t DecodedSize(std::string_view body, std::string_view encoding);

// One field of a header block.
struct HeaderField
{
    std::string_view name; // before the first ':'; empty for a line without one
    std::string value;     // after the ':', the field's lines joined without their line ends
    std::string_view raw;  // the field's lines as they are, line ends included
};

// Calls `field` for each field of the header block that starts `message` (it ends at the first
// empty line; a line that starts with a blank or tab continues the field above it). Returns
// where the body starts: after that empty line, or the end of the message without one.
size_t ReadHeaderBlock(std::string_view message, const std::function<void(const HeaderField&)>& field);

// True when the names are equal ignoring ASCII letter case (header, parameter and keyword names).
bool NamesEqualNoCase(std::string_view a, std::string_view b);

// What a Content-Type value declares (RFC 2045 section 5.1): its type/subtype in lower case
// ("text/plain") and its charset parameter (read as HeaderParameter reads it); empty when not given.
struct ContentType
{
    std::string mediaType;
    std::string charset;
};
ContentType ParseContentType(std::string_view value);

// The value of a parameter of a Content-Type or Content-Disposition value (RFC 2045 section 5.1,
// RFC 2183): the name compared ignoring letter case, a quoted value unquoted, comments left out;
// empty when the value has no such parameter. A parameter written the RFC 2231 way
// ("name*=UTF-8''%C3%A9", continuations "name*0*=...; name*1=...") is read that way and holds over
// a plain "name=" beside it: continuations joined in the order of their numbers, encoded segments
// percent-decoded and read in the set the first one names (a sequence not valid in it as U+FFFD;
// without a set, or in one no decoder knows, the bytes as they came), the language dropped, the
// value one line and bounded (segments 0 to 999, 16 KiB).
std::string HeaderParameter(std::string_view value, std::string_view name);

// Calls `part` with each body part of a multipart body (RFC 2046 section 5.1.1), until it returns
// false. A delimiter line is "--" and the boundary at the start of a line, with nothing after
// them but blanks or tabs; the close delimiter has "--" right after the boundary. A part is what
// stands between two delimiter lines, the line end before the second one not included; the
// preamble before the first delimiter and the epilogue after the close delimiter are no part.
// Without a close delimiter the last part runs to the end of the body. False when no delimiter
// line opens a part (nothing was called): the body is not of parts.
bool ForEachBodyPart(std::string_view body, std::string_view boundary,
                     const std::function<bool(std::string_view part)>& part);
