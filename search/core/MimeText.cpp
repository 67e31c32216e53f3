#include "search/core/MimeText.h"

#include "search/core/TextCodecs.h"

#include <QStringDecoder>

#include <cctype>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLinearWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The byte that the two hexadecimal digits (either case) at `at` stand for; none when they are not two.
std::optional<char> HexByte(std::string_view text, size_t at)
{
    if (at + 1 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at])) ||
        !std::isxdigit(static_cast<unsigned char>(text[at + 1])))
        return std::nullopt;
    return HexPairToChar(text.data() + at);
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view TrimWhite(std::string_view s)
{
    while (!s.empty() && IsLinearWhite(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsLinearWhite(s.back()))
        s.remove_suffix(1);
    return s;
}

// The encoded text of a Q word (RFC 2047 section 4.2): '_' is a blank, "=XX" a byte.
std::optional<std::string> DecodeQ(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            const std::optional<char> byte = HexByte(text, i + 1);
            if (!byte)
                return std::nullopt;
            out += *byte;
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The bytes of base64 letters (no padding, nothing else).
std::string Base64Bytes(const std::string& letters)
{
    std::string out(letters.size() / 4 * 3 + 3, '\0');
    out.resize(static_cast<size_t>(Base64Decode(letters.c_str(), reinterpret_cast<unsigned char*>(out.data()),
                                                static_cast<int>(out.size()))));
    return out;
}

bool IsBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The encoded text of a B word (RFC 2047 section 4.1): base64 with its padding, or without it
// as many encoders write it; a length no group of bytes can have, or a byte outside the
// alphabet, is malformed.
std::optional<std::string> DecodeB(std::string_view text)
{
    size_t letters = text.size();
    while (letters > 0 && text.size() - letters < 2 && text[letters - 1] == '=')
        --letters;
    const bool padded = letters < text.size();
    if (letters % 4 == 1 || (padded && text.size() % 4 != 0))
        return std::nullopt;
    for (size_t i = 0; i < letters; ++i)
        if (!IsBase64Letter(text[i]))
            return std::nullopt;
    return Base64Bytes(std::string(text.substr(0, letters)));
}

// One encoded word found in a header value: where it stands and the bytes it holds.
struct EncodedWord
{
    size_t begin = 0, end = 0;
    std::string charset; // without a language suffix
    std::string bytes;
};

// The encoded word "=?charset?encoding?text?=" (RFC 2047 section 2) at `at`, when one stands
// there whole and decodes from its encoding in a set the decoder knows.
std::optional<EncodedWord> WordAt(std::string_view value, size_t at)
{
    const size_t charsetEnd = value.find('?', at + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd == at + 2 || charsetEnd + 2 >= value.size() ||
        value[charsetEnd + 2] != '?')
        return std::nullopt;
    const size_t textBegin = charsetEnd + 3;
    const size_t textEnd = value.find('?', textBegin);
    if (textEnd == std::string_view::npos || textEnd + 1 >= value.size() || value[textEnd + 1] != '=')
        return std::nullopt;
    std::string_view charset = value.substr(at + 2, charsetEnd - at - 2);
    const std::string_view text = value.substr(textBegin, textEnd - textBegin);
    for (char c : charset)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return std::nullopt;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return std::nullopt;
    charset = charset.substr(0, charset.find('*'));
    std::optional<std::string> bytes;
    switch (value[charsetEnd + 1]) {
    case 'Q':
    case 'q':
        bytes = DecodeQ(text);
        break;
    case 'B':
    case 'b':
        bytes = DecodeB(text);
        break;
    default:
        return std::nullopt;
    }
    if (!bytes || charset.empty() || !QStringDecoder(std::string(charset).c_str()).isValid())
        return std::nullopt;
    return EncodedWord{at, textEnd + 2, std::string(charset), std::move(*bytes)};
}

// A structured value split at the ';' outside quoted strings, its comments left out (RFC 5322
// section 3.2.2): the value itself first, then each parameter as "name=value".
std::vector<std::string> SplitParameters(std::string_view value)
{
    std::vector<std::string> parts(1);
    bool quoted = false;
    int comment = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted || comment > 0) {
            if (quoted)
                parts.back() += c;
            if (c == '\\' && i + 1 < value.size()) {
                if (quoted)
                    parts.back() += value[i + 1];
                ++i;
            } else if (quoted && c == '"') {
                quoted = false;
            } else if (!quoted && c == '(') {
                ++comment;
            } else if (!quoted && c == ')') {
                --comment;
            }
        } else if (c == '(') {
            comment = 1;
        } else if (c == ';') {
            parts.emplace_back();
        } else {
            quoted = c == '"';
            parts.back() += c;
        }
    }
    return parts;
}

// A parameter's value as it follows its '=': a quoted string unquoted (RFC 2045 section 5.1), its
// inside kept as it is; a token with the white space around it dropped.
std::string UnquotedValue(std::string_view v)
{
    v = TrimWhite(v);
    if (v.empty() || v.front() != '"')
        return std::string(v);
    std::string value;
    for (size_t k = 1; k < v.size() && v[k] != '"'; ++k) {
        if (v[k] == '\\' && k + 1 < v.size())
            ++k;
        value += v[k];
    }
    return value;
}

// The parameter `name` in its plain form, "name=value", unquoted and trimmed; empty without one.
std::string PlainParameterIn(const std::vector<std::string>& parts, std::string_view name)
{
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const size_t equals = part.find('=');
        if (equals != std::string_view::npos && NamesEqualNoCase(TrimWhite(part.substr(0, equals)), name))
            return std::string(TrimWhite(UnquotedValue(part.substr(equals + 1))));
    }
    return {};
}

// Bounds of the RFC 2231 form: real values have a few dozen segments and a few hundred bytes; a
// value made of more is read as far as these go.
constexpr unsigned kMaxParameterSegments = 1000; // segment numbers 0 to 999
constexpr size_t kMaxParameterBytes = 16384;

// The text of `bytes` in the named set, a sequence not valid in it as U+FFFD; with `mayBeCut` a
// sequence cut short at the end dropped. None when no decoder knows the name.
std::optional<std::string> DecodeInSet(std::string_view charset, std::string_view bytes, bool mayBeCut,
                                       bool& invalid)
{
    QStringDecoder decoder(std::string(charset).c_str(),
                           mayBeCut ? QStringConverter::Flag::Default : QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    invalid = decoder.hasError();
    return text.toUtf8().toStdString();
}

// The parameter `name` in its RFC 2231 form, when one is given: "name*=charset'language'text"
// (section 4) or continuations "name*0", "name*1*", ... (section 3) joined in the order of their
// numbers, each number taken once (the first given), gaps closed. An encoded segment ('*' after
// its number) is percent-decoded, a '%' without two hexadecimal digits kept as it came; the set
// and language come before two apostrophes in the first segment; the joined bytes are read in
// that set, the language dropped. Without a set, or in one no decoder knows, the bytes stay as
// they came, as a plain value's do. The value is one line: a CR, LF or NUL becomes a blank.
std::optional<std::string> ExtendedParameterIn(const std::vector<std::string>& parts, std::string_view name)
{
    struct Segment
    {
        bool encoded;
        std::string text;
    };
    std::map<unsigned, Segment> segments;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const size_t equals = part.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view attribute = TrimWhite(part.substr(0, equals));
        if (attribute.size() <= name.size() || attribute[name.size()] != '*' ||
            !NamesEqualNoCase(attribute.substr(0, name.size()), name))
            continue;
        // "name*" is the whole value, encoded; "name*N" and "name*N*" are segment N.
        std::string_view section = attribute.substr(name.size() + 1);
        bool encoded = true;
        unsigned number = 0;
        if (!section.empty()) {
            encoded = section.back() == '*';
            if (encoded)
                section.remove_suffix(1);
            if (section.empty() || section.find_first_not_of("0123456789") != std::string_view::npos)
                continue;
            for (char c : section)
                number = std::min(number * 10 + static_cast<unsigned>(c - '0'), kMaxParameterSegments);
            if (number >= kMaxParameterSegments)
                continue;
        }
        segments.try_emplace(number, Segment{encoded, UnquotedValue(part.substr(equals + 1))});
    }
    if (segments.empty())
        return std::nullopt;

    std::string charset, bytes;
    for (auto it = segments.begin(); it != segments.end() && bytes.size() < kMaxParameterBytes; ++it) {
        std::string_view text = it->second.text;
        if (!it->second.encoded) {
            bytes += text;
            continue;
        }
        if (it == segments.begin()) {
            const size_t tick = text.find('\'');
            const size_t secondTick = tick == std::string_view::npos ? tick : text.find('\'', tick + 1);
            if (secondTick != std::string_view::npos) {
                charset = text.substr(0, tick);
                text.remove_prefix(secondTick + 1);
            }
        }
        for (size_t k = 0; k < text.size() && bytes.size() < kMaxParameterBytes; ++k) {
            const std::optional<char> byte = text[k] == '%' ? HexByte(text, k + 1) : std::nullopt;
            bytes += byte ? *byte : text[k];
            if (byte)
                k += 2;
        }
    }
    const bool cut = bytes.size() >= kMaxParameterBytes;
    if (cut)
        bytes.resize(kMaxParameterBytes);
    bool invalid = false;
    std::optional<std::string> value =
        charset.empty() ? std::nullopt : DecodeInSet(charset, bytes, cut, invalid);
    if (!value)
        value = std::move(bytes);
    for (char& c : *value)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return value;
}

// The value of the parameter `name` among the parameters of a split value: its RFC 2231 form
// when it has one (that form is the one written for what the plain form cannot carry), else
// its plain form.
std::string ParameterIn(const std::vector<std::string>& parts, std::string_view name)
{
    if (std::optional<std::string> extended = ExtendedParameterIn(parts, name))
        return std::move(*extended);
    return PlainParameterIn(parts, name);
}

// Decoded words go into a header line: nothing in them may end or cut the line.
void AppendOneLine(std::string& out, const std::string& utf8)
{
    for (char c : utf8)
        out += c == '\r' || c == '\n' || c == '\0' ? ' ' : c;
}

} // namespace

bool NamesEqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool CharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8, bool mayBeCut)
{
    bool invalid = false;
    std::optional<std::string> text = DecodeInSet(charset, bytes, mayBeCut, invalid);
    if (!text || invalid)
        return false;
    utf8 = std::move(*text);
    return true;
}

std::string DecodeHeaderText(std::string_view value)
{
    if (value.find("=?") == std::string_view::npos)
        return std::string(value);
    std::vector<EncodedWord> words;
    for (size_t at = value.find("=?"); at != std::string_view::npos;) {
        if (std::optional<EncodedWord> word = WordAt(value, at)) {
            words.push_back(std::move(*word));
            at = value.find("=?", words.back().end);
        } else {
            at = value.find("=?", at + 1);
        }
    }
    // Only white space between two words: they are adjacent, and that white space is dropped
    // when both decode (section 6.2).
    auto adjacent = [&](size_t i) {
        return TrimWhite(value.substr(words[i].end, words[i + 1].begin - words[i].end)).empty();
    };
    std::string out;
    size_t copied = 0;
    std::optional<size_t> lastDecoded;
    auto put = [&](size_t first, size_t last, const std::string& utf8) {
        if (!lastDecoded || *lastDecoded + 1 != first || !adjacent(*lastDecoded))
            out.append(value.substr(copied, words[first].begin - copied));
        AppendOneLine(out, utf8);
        copied = words[last].end;
        lastDecoded = last;
    };
    for (size_t i = 0; i < words.size();) {
        // A run: adjacent words of one set, decoded as one text.
        size_t last = i;
        std::string bytes = words[i].bytes;
        while (last + 1 < words.size() && adjacent(last) &&
               NamesEqualNoCase(words[last + 1].charset, words[i].charset)) {
            ++last;
            bytes += words[last].bytes;
        }
        std::string utf8;
        if (CharsetToUtf8(words[i].charset, bytes, utf8)) {
            put(i, last, utf8);
        } else {
            // Word by word: one that does not decode alone stays as it is.
            for (size_t w = i; w <= last; ++w)
                if (CharsetToUtf8(words[w].charset, words[w].bytes, utf8))
                    put(w, w, utf8);
        }
        i = last + 1;
    }
    out.append(value.substr(copied));
    return out;
}

std::string DecodeQuotedPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        const size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view line = text.substr(pos, next - pos);
        std::string_view lineEnd;
        if (!line.empty() && line.back() == '\n') {
            const size_t endSize = line.size() >= 2 && line[line.size() - 2] == '\r' ? 2 : 1;
            lineEnd = line.substr(line.size() - endSize);
            line.remove_suffix(endSize);
        }
        while (!line.empty() && IsBlank(line.back()))
            line.remove_suffix(1);
        const bool soft = !line.empty() && line.back() == '=';
        if (soft)
            line.remove_suffix(1);
        for (size_t i = 0; i < line.size(); ++i) {
            const std::optional<char> byte = line[i] == '=' ? HexByte(line, i + 1) : std::nullopt;
            if (byte) {
                out += *byte;
                i += 2;
            } else {
                out += line[i];
            }
        }
        if (!soft)
            out.append(lineEnd);
        pos = next;
    }
    return out;
}

std::string DecodeBase64Text(std::string_view text)
{
    std::string letters;
    letters.reserve(text.size());
    for (char c : text) {
        if (c == '=')
            break;
        if (IsBase64Letter(c))
            letters += c;
    }
    return Base64Bytes(letters);
}

size_t ReadHeaderBlock(std::string_view message, const std::function<void(const HeaderField&)>& field)
{
    HeaderField current;
    size_t fieldBegin = 0;
    bool open = false;
    auto finish = [&](size_t end) {
        if (open) {
            current.raw = message.substr(fieldBegin, end - fieldBegin);
            field(current);
        }
        open = false;
    };
    size_t pos = 0;
    while (pos < message.size()) {
        const size_t nl = message.find('\n', pos);
        const size_t next = nl == std::string_view::npos ? message.size() : nl + 1;
        std::string_view line = message.substr(pos, (nl == std::string_view::npos ? next : nl) - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty()) {
            finish(pos);
            return next;
        }
        if (open && IsBlank(line.front())) {
            current.value += line;
        } else {
            finish(pos);
            open = true;
            fieldBegin = pos;
            const size_t colon = line.find(':');
            current.name = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
            current.value =
                colon == std::string_view::npos ? std::string() : std::string(line.substr(colon + 1));
        }
        pos = next;
    }
    finish(pos);
    return message.size();
}

ContentType ParseContentType(std::string_view value)
{
    const std::vector<std::string> parts = SplitParameters(value);
    ContentType type;
    for (char c : TrimWhite(parts.front()))
        type.mediaType += Lower(c);
    type.charset = ParameterIn(parts, "charset");
    return type;
}

std::string HeaderParameter(std::string_view value, std::string_view name)
{
    return ParameterIn(SplitParameters(value), name);
}

std::optional<std::string> DecodeTransferEncoding(std::string_view body, std::string_view encoding)
{
    encoding = TrimWhite(encoding);
    if (encoding.empty() || NamesEqualNoCase(encoding, "7bit") || NamesEqualNoCase(encoding, "8bit") ||
        NamesEqualNoCase(encoding, "binary"))
        return std::string(body);
    if (NamesEqualNoCase(encoding, "quoted-printable"))
        return DecodeQuotedPrintable(body);
    if (NamesEqualNoCase(encoding, "base64"))
        return DecodeBase64Text(body);
    return std::nullopt;
}

size_t DecodedSize(std::string_view body, std::string_view encoding)
{
    encoding = TrimWhite(encoding);
    if (NamesEqualNoCase(encoding, "base64")) {
        // Six bits a letter, up to the padding, as DecodeBase64Text takes them.
        size_t letters = 0;
        for (char c : body) {
            if (c == '=')
                break;
            letters += IsBase64Letter(c);
        }
        return letters * 6 / 8;
    }
    if (NamesEqualNoCase(encoding, "quoted-printable")) {
        // Quoted-printable decodes line by line: a piece at a time, each ending at a line end.
        constexpr size_t kPiece = 65536;
        size_t size = 0;
        for (size_t pos = 0; pos < body.size();) {
            const size_t nl = body.find('\n', std::min(pos + kPiece, body.size()));
            const size_t end = nl == std::string_view::npos ? body.size() : nl + 1;
            size += DecodeQuotedPrintable(body.substr(pos, end - pos)).size();
            pos = end;
        }
        return size;
    }
    return body.size();
}

bool ForEachBodyPart(std::string_view body, std::string_view boundary,
                     const std::function<bool(std::string_view part)>& part)
{
    if (boundary.empty())
        return false;
    // 1 for a delimiter line, 2 for the close delimiter, 0 for any other line (transport padding
    // after the boundary is allowed, section 5.1.1).
    auto delimiter = [&](std::string_view line) {
        if (!line.starts_with("--") || line.substr(2, boundary.size()) != boundary)
            return 0;
        std::string_view rest = line.substr(2 + boundary.size());
        const int kind = rest.starts_with("--") ? 2 : 1;
        if (kind == 2)
            rest.remove_prefix(2);
        for (char c : rest)
            if (!IsBlank(c))
                return 0;
        return kind;
    };
    bool any = false;
    std::optional<size_t> partBegin;
    for (size_t pos = 0; pos < body.size();) {
        const size_t nl = body.find('\n', pos);
        const size_t next = nl == std::string_view::npos ? body.size() : nl + 1;
        std::string_view line = body.substr(pos, next - pos);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        const int kind = delimiter(line);
        if (kind != 0 && partBegin) {
            // The line end before a delimiter line is part of the delimiter.
            size_t end = pos;
            if (end > *partBegin && body[end - 1] == '\n')
                --end;
            if (end > *partBegin && body[end - 1] == '\r')
                --end;
            any = true;
            if (!part(body.substr(*partBegin, end - *partBegin)))
                return true;
        }
        if (kind == 2 && partBegin)
            return true; // the epilogue follows
        if (kind == 1)
            partBegin = next;
        pos = next;
    }
    if (partBegin) {
        any = true;
        part(body.substr(*partBegin));
    }
    return any;
}
