#include "search/core/TextCodecs.h"

#include <cstdio>
#include <cstring>

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kNotInAlphabet = 64;

struct ReverseTable
{
    unsigned char value[256];
    ReverseTable()
    {
        std::memset(value, kNotInAlphabet, sizeof value);
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<unsigned char>(i);
    }
};

const ReverseTable& Reverse()
{
    static const ReverseTable table; // built once, thread-safe
    return table;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Decodes in place; returns the new length.
size_t UnescapeBytes(char* text, size_t length)
{
    size_t w = 0;
    for (size_t r = 0; r < length; ++r) {
        char c = text[r];
        if (c == '%' && r + 2 < length && IsHexDigit(text[r + 1]) && IsHexDigit(text[r + 2])) {
            char decoded = HexPairToChar(text + r + 1);
            if (decoded != '\0') {
                text[w++] = decoded;
                r += 2;
                continue;
            }
        }
        text[w++] = c;
    }
    return w;
}

} // namespace

void FormatRfc822Date(std::string& out, std::time_t when)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    if (!gmtime_r(&when, &tm)) {
        when = 0;
        gmtime_r(&when, &tm);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    out = text;
}

void FormatRfc822Date(std::string& out)
{
    FormatRfc822Date(out, std::time(nullptr));
}

int Base64Encode(const unsigned char* data, unsigned length, char* out)
{
    int n = 0;
    unsigned i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out[n++] = kBase64Alphabet[(v >> 18) & 63];
        out[n++] = kBase64Alphabet[(v >> 12) & 63];
        out[n++] = kBase64Alphabet[(v >> 6) & 63];
        out[n++] = kBase64Alphabet[v & 63];
    }
    unsigned rest = length - i;
    if (rest > 0) {
        unsigned v = data[i] << 16;
        if (rest == 2)
            v |= data[i + 1] << 8;
        out[n++] = kBase64Alphabet[(v >> 18) & 63];
        out[n++] = kBase64Alphabet[(v >> 12) & 63];
        out[n++] = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out[n++] = '=';
    }
    out[n] = '\0';
    return n;
}

int Base64Decode(const char* text, unsigned char* out, int outSize)
{
    const ReverseTable& table = Reverse();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || *p == '\t')
        ++p;
    int produced = 0;
    unsigned acc = 0;
    int bits = 0;
    for (; table.value[*p] != kNotInAlphabet; ++p) {
        acc = (acc << 6) | table.value[*p];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (produced >= outSize)
                break;
            out[produced++] = static_cast<unsigned char>(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    return produced;
}

char HexPairToChar(const char* two)
{
    auto value = [](char c) -> int {
        if (c < 'A')
            return c - '0';
        return (c & ~0x20) - 'A' + 10;
    };
    return static_cast<char>((16 * value(two[0]) + value(two[1])) & 0xFF);
}

void UrlUnescape(char* text)
{
    size_t n = UnescapeBytes(text, std::strlen(text));
    text[n] = '\0';
}

void UrlUnescape(std::string& text)
{
    text.resize(UnescapeBytes(text.data(), text.size()));
}

void AppendFieldText(std::string& out, std::string_view text)
{
    const size_t start = out.size();
    out.append(text);
    for (size_t i = start; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '\t' || c == '\r' || c == '\n' || c == '\0')
            out[i] = ' ';
    }
}

std::string FieldText(std::string_view text)
{
    std::string out;
    AppendFieldText(out, text);
    return out;
}

void AppendPercentEscape(std::string& out, unsigned char byte)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

namespace {

// Where a URL written in running text or markup ends.
bool EndsUrl(char c)
{
    return c == '"' || c == '\'' || c == '<' || c == '>' || static_cast<unsigned char>(c) <= ' ';
}

// Where the authority of a URL ends (RFC 3986 section 3.2).
bool EndsAuthority(char c)
{
    return c == '/' || c == '?' || c == '#' || EndsUrl(c);
}

std::size_t AuthorityEnd(std::string_view text, std::size_t start)
{
    while (start < text.size() && !EndsAuthority(text[start]))
        ++start;
    return start;
}

// Where the user part (RFC 3986 section 3.2.1) of the URL whose authority starts at start ends:
// at the authority's last '@' (a password may hold a raw '@'). When the authority holds none, a
// password holding '/', '?' or '#' may have ended it early: then at the first '@' before the
// URL's end, when the text before it holds a ':' ahead of any '/', '?' or '#' (user:password)
// that is no port's (digits only up to the first '/', '?' or '#'). npos when it names no user.
std::size_t UserPartEnd(std::string_view text, std::size_t start)
{
    constexpr auto npos = std::string_view::npos;
    const std::size_t end = AuthorityEnd(text, start);
    const std::size_t at = text.substr(start, end - start).rfind('@');
    if (at != npos)
        return start + at;
    std::size_t past = end;
    while (past < text.size() && text[past] != '@' && !EndsUrl(text[past]))
        ++past;
    if (past == text.size() || text[past] != '@')
        return npos;
    const std::string_view user = text.substr(start, past - start);
    const std::size_t colon = user.find(':');
    const std::size_t path = user.find_first_of("/?#");
    if (colon == npos || colon > path)
        return npos;
    const std::string_view port = user.substr(colon + 1, path - colon - 1);
    return port.find_first_not_of("0123456789") == npos ? npos : past;
}

} // namespace

std::string MaskUrlCredentials(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    if (text.find("://") == std::string_view::npos &&
        text.find_first_of(" \t\r\n") == std::string_view::npos) {
        // An address without its scheme names credentials only with a password ("user@host" is
        // a mail address).
        const std::size_t at = UserPartEnd(text, 0);
        if (at != std::string_view::npos && text.substr(0, at).find(':') != std::string_view::npos) {
            out += "***";
            pos = at;
        }
    }
    for (std::size_t found; (found = text.find("://", pos)) != std::string_view::npos;) {
        const std::size_t start = found + 3;
        out += text.substr(pos, start - pos);
        pos = start;
        const std::size_t at = UserPartEnd(text, start);
        if (at != std::string_view::npos) {
            out += "***";
            pos = at;
        }
    }
    out += text.substr(pos);
    return out;
}

std::string PercentEncode(std::string_view text, std::string_view alsoSafe, bool blankAsPlus)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved || (c != 0 && alsoSafe.find(static_cast<char>(c)) != std::string_view::npos))
            out += static_cast<char>(c);
        else if (c == ' ' && blankAsPlus)
            out += '+';
        else
            AppendPercentEscape(out, c);
    }
    return out;
}
