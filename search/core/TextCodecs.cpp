#include "search/core/TextCodecs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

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

constexpr auto npos = std::string_view::npos;

// Characters no URI holds (RFC 3986 appendix C): where a URL written in running text or markup
// ends.
bool EndsUri(char c)
{
    return c == '"' || c == '<' || c == '>' || static_cast<unsigned char>(c) <= ' ';
}

// Where the authority of a URL ends (RFC 3986 section 3.2). An apostrophe does not end it:
// section 3.2.1 allows it in a user part.
bool EndsAuthority(char c)
{
    return c == '/' || c == '?' || c == '#' || EndsUri(c);
}

// Where a path that may hide a user part ends (RFC 3986 section 3.3): at its query, its fragment
// or an '@'.
bool EndsPath(char c)
{
    return c == '@' || c == '?' || c == '#' || EndsUri(c);
}

bool IsAt(char c)
{
    return c == '@';
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// A port (RFC 3986 section 3.2.3): digits; at the end of a URL in a sentence, also with the
// sentence's punctuation after them.
bool IsPort(std::string_view text, bool endsUrl)
{
    const std::size_t last = endsUrl ? text.find_last_not_of(".,;:!)'") : text.size() - 1;
    return text.substr(0, last == npos ? 0 : last + 1).find_first_not_of("0123456789") == npos;
}

// The ']' of an IPv6 address (RFC 3986 section 3.2.2) that opens the authority at start, or npos.
std::size_t IpLiteralEnd(std::string_view authority, std::size_t start)
{
    if (authority[start] != '[')
        return npos;
    const std::size_t close = authority.find(']', start);
    if (close == npos ||
        authority.substr(start + 1, close - start - 1).find_first_not_of("0123456789ABCDEFabcdef:.") != npos)
        return npos;
    return close + 1 == authority.size() || authority[close + 1] == ':' ? close : npos;
}

// Schemes whose URLs hold an '@' without credentials (RFC 5538 section 2.2, RFC 6068 section 2):
// the program writes "news:" + a message-id and "mailto:" + an address.
constexpr std::string_view kAddressSchemes[] = {"news:", "mailto:"};

// The length of a "scheme:" that opens the text at i (RFC 3986 section 3.1), or 0.
std::size_t SchemeLength(std::string_view text, std::size_t i)
{
    const auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::size_t j = i;
    if (j < text.size() && isAlpha(text[j]))
        while (j < text.size() && (isAlpha(text[j]) || (text[j] >= '0' && text[j] <= '9') || text[j] == '+' ||
                                   text[j] == '-' || text[j] == '.'))
            ++j;
    return j > i && j < text.size() && text[j] == ':' ? j + 1 - i : 0;
}

// The first position at or after a given one whose character matches (the text's size when none
// does). Asked again further on, it goes on from its last answer, so that the searches of a whole
// text, asked in order, cost one pass over it.
class NextMatch
{
public:
    NextMatch(std::string_view text, bool (*matches)(char)) : m_text(text), m_matches(matches) {}

    std::size_t From(std::size_t position)
    {
        if (position < m_from || position > m_found) {
            m_from = m_found = position;
            while (m_found < m_text.size() && !m_matches(m_text[m_found]))
                ++m_found;
        }
        return m_found;
    }

private:
    std::string_view m_text;
    bool (*m_matches)(char);
    std::size_t m_from = 1, m_found = 0; // nothing found yet
};

// The user parts of the addresses in one text.
class UserParts
{
public:
    explicit UserParts(std::string_view text) : m_text(text) {}

    // The end of the user part of the URL whose authority starts at start (after "scheme://"): a
    // user name alone is one, and a password typed with a blank in it may carry it to the line's
    // end. npos when the URL names no user.
    std::size_t AfterScheme(std::size_t start) { return End(start, m_lineEnd.From(start)); }

    // The same for an address without its scheme that a word starts at i: only "user:password"
    // is a user part there ("user@host" is a mail address), and it ends with the word.
    std::size_t InWord(std::size_t i)
    {
        const std::size_t at = End(i, m_wordEnd.From(i));
        return at != npos && m_text.substr(i, at - i).find(':') != npos ? at : npos;
    }

    // Where the URL that goes on at i ends.
    std::size_t UrlEnd(std::size_t i) { return m_uriEnd.From(i); }

    // Where an address without its scheme may start, when a word starts at i (after a blank, '"'
    // or '>'): past the word's opening apostrophes and parentheses. npos inside angle brackets (a
    // message-id or a mail address) and for a scheme that has its own rule.
    std::size_t AddressStart(std::size_t i) const
    {
        if (i > 0 && (!EndsUri(m_text[i - 1]) || m_text[i - 1] == '<'))
            return npos;
        while (i < m_text.size() && (m_text[i] == '\'' || m_text[i] == '('))
            ++i;
        if (i == m_text.size() || EndsUri(m_text[i]))
            return npos;
        const std::size_t scheme = SchemeLength(m_text, i);
        if (scheme == 0)
            return i;
        if (m_text.compare(i + scheme, 2, "//") == 0)
            return npos; // "scheme://": the URL's rule
        for (std::string_view known : kAddressSchemes)
            if (scheme == known.size() && ::strncasecmp(m_text.data() + i, known.data(), known.size()) == 0)
                return npos;
        return i;
    }

private:
    std::size_t AuthorityEnd(std::size_t start, std::size_t end) const
    {
        while (start < end && !EndsAuthority(m_text[start]))
            ++start;
        return start;
    }

    // Where the user part (RFC 3986 section 3.2.1) of the address that starts at start and ends
    // by end ends: at the last '@' of its authority; npos when it names no user.
    // A password holding what ends an authority ('/', '?', '#'; typed into a field, also a blank,
    // '"' or '<') ends it early, on a ':' that starts no port: then the user part reaches the next
    // '@' before end. A password of digits and '/' reads as a port and a path: an '@' in that
    // path ends a user part all the same, since the two cannot be told apart. Either way the user
    // part then reaches the last '@' of the authority that follows.
    std::size_t End(std::size_t start, std::size_t end)
    {
        if (start >= end)
            return npos;
        std::size_t authorityEnd = AuthorityEnd(start, end);
        const std::size_t at = m_text.substr(start, authorityEnd - start).rfind('@');
        if (at != npos)
            return start + at;
        // An IPv6 address keeps its own ':' inside its brackets.
        const std::string_view authority = m_text.substr(0, authorityEnd);
        const std::size_t literal = IpLiteralEnd(authority, start);
        const std::size_t colon = authority.find(':', literal == npos ? start : literal);
        if (colon == npos)
            return npos;
        std::size_t past = authorityEnd;
        const bool endsUrl = authorityEnd == end || EndsUri(m_text[authorityEnd]);
        if (IsPort(m_text.substr(colon + 1, authorityEnd - colon - 1), endsUrl)) {
            if (past == end || m_text[past] != '/')
                return npos;
            past = m_pathEnd.From(past);
        } else {
            past = m_nextAt.From(past);
        }
        if (past >= end || m_text[past] != '@')
            return npos;
        authorityEnd = AuthorityEnd(past + 1, end);
        const std::size_t further = m_text.substr(past + 1, authorityEnd - past - 1).rfind('@');
        return further == npos ? past : past + 1 + further;
    }

    std::string_view m_text;
    NextMatch m_lineEnd{m_text, IsLineBreak}, m_wordEnd{m_text, IsBlank}, m_uriEnd{m_text, EndsUri},
        m_pathEnd{m_text, EndsPath}, m_nextAt{m_text, IsAt};
};

} // namespace

std::string MaskUrlCredentials(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    UserParts parts(text);
    std::size_t copied = 0;    // the text before it is in out
    std::size_t wordsFrom = 0; // no word inside a URL opens an address of its own
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t start = i, at = npos;
        if (text.compare(i, 3, "://") == 0) {
            start = i + 3;
            at = parts.AfterScheme(start);
            wordsFrom = parts.UrlEnd(at == npos ? start : at);
        } else if (i >= wordsFrom && (start = parts.AddressStart(i)) != npos) {
            at = parts.InWord(start);
        }
        if (at == npos)
            continue;
        out += text.substr(copied, start - copied);
        out += "***";
        copied = i = at;
    }
    out += text.substr(copied);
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
