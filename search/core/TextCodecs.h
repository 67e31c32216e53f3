#pragma once
// Small stateless text conversions shared by the mail, news and history code.

#include <ctime>
#include <string>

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
