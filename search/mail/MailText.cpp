#include "search/mail/MailText.h"

#include "search/core/MimeText.h"
#include "search/core/TextCodecs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace qs {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (IsBlank(s[b]) || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

// RFC 5322 section 3.2.3: characters an unquoted phrase may not hold.
bool NeedsQuoting(std::string_view name)
{
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            return true;
        switch (c) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case ':':
        case ';':
        case '@':
        case '\\':
        case ',':
        case '.':
        case '"':
            return true;
        default:
            break;
        }
    }
    return false;
}

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// The escape "=XX" of one octet, upper-case hexadecimal (RFC 2045 section 6.7 rule 1, RFC 2047
// section 4.2).
void AppendEscape(std::string& out, unsigned char octet)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += '=';
    out += kHex[octet >> 4];
    out += kHex[octet & 15];
}

// RFC 2047 section 2: an encoded word holds at most 75 characters, a line with one at most 76.
constexpr std::size_t kEncodedWordMax = 75;
constexpr std::size_t kEncodedLineMax = 76;
constexpr std::size_t kEncodedWordFrame = 12; // "=?UTF-8?Q?" and "?="

// The octets of the UTF-8 sequence that starts at text[at]: one for ASCII and for an octet that
// starts no whole sequence, so that text that is not UTF-8 still goes octet by octet.
std::size_t SequenceLength(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 1;
    if (at + length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80)
            return 1;
    return length;
}

// RFC 2047 section 5 (3): the characters a "Q" encoded word may hold as they are in a phrase; the
// same set serves every other place an encoded word stands.
bool QLiteral(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '*' || c == '+' || c == '-' || c == '/';
}

// The length of one octet "Q" encoded: a blank is '_' (RFC 2047 section 4.2 rule 2).
std::size_t QLength(char c)
{
    return QLiteral(static_cast<unsigned char>(c)) || c == ' ' ? 1 : 3;
}

std::size_t BLength(std::size_t octets)
{
    return (octets + 2) / 3 * 4;
}

std::string EncodedWord(std::string_view text, bool base64)
{
    std::string word = base64 ? "=?UTF-8?B?" : "=?UTF-8?Q?";
    if (base64) {
        std::string out(BLength(text.size()) + 1, '\0');
        out.resize(static_cast<std::size_t>(Base64Encode(reinterpret_cast<const unsigned char*>(text.data()),
                                                         static_cast<unsigned>(text.size()), out.data())));
        word += out;
    } else {
        for (char c : text) {
            if (c == ' ')
                word += '_';
            else if (QLiteral(static_cast<unsigned char>(c)))
                word += c;
            else
                AppendEscape(word, static_cast<unsigned char>(c));
        }
    }
    return word + "?=";
}

// The text as encoded words in UTF-8, "Q" or "B" whichever is shorter, separated by blanks (which
// a reader drops between two encoded words, RFC 2047 section 6.2): the first at most firstRoom
// characters long, the others at most 75, each holding whole UTF-8 sequences and at least one.
std::string EncodedWords(std::string_view text, std::size_t firstRoom)
{
    std::size_t qLength = 0;
    for (char c : text)
        qLength += QLength(c);
    const bool base64 = BLength(text.size()) < qLength;
    std::string out;
    std::size_t room = std::min(firstRoom, kEncodedWordMax);
    for (std::size_t start = 0; start < text.size(); room = kEncodedWordMax) {
        std::size_t end = start, length = 0;
        while (end < text.size()) {
            const std::size_t next = end + SequenceLength(text, end);
            std::size_t grown = length;
            for (std::size_t i = end; i < next; ++i)
                grown += QLength(text[i]);
            if (base64)
                grown = BLength(next - start);
            if (end > start && kEncodedWordFrame + grown > room)
                break;
            end = next;
            length = grown;
        }
        if (!out.empty())
            out += ' ';
        out += EncodedWord(text.substr(start, end - start), base64);
        start = end;
    }
    return out;
}

// The room for an encoded word at `at` in a value whose first line leaves firstRoom octets: the
// first line's rest while only blanks stand before it (no fold can go there), else a whole line's.
std::size_t RoomAt(std::string_view value, std::size_t at, std::size_t firstRoom)
{
    if (value.find_first_not_of(" \t") != at)
        return kEncodedWordMax;
    return at < firstRoom ? firstRoom - at : 0;
}

// An unstructured value (RFC 2047 section 5 (1)): each run of words beyond ASCII, with the blanks
// between its words, as encoded words; ASCII words and the blanks around a run stay as they are.
std::string EncodeUnstructured(std::string_view value, std::size_t firstRoom)
{
    constexpr std::string_view kBlanks = " \t";
    auto wordEnd = [value](std::size_t start) {
        return std::min(value.find_first_of(kBlanks, start), value.size());
    };
    auto beyondAscii = [value](std::size_t start, std::size_t end) {
        return !IsAscii(value.substr(start, end - start));
    };
    std::string out;
    std::size_t pos = 0;
    for (std::size_t start; (start = value.find_first_not_of(kBlanks, pos)) != std::string_view::npos;) {
        std::size_t end = wordEnd(start);
        if (beyondAscii(start, end)) {
            for (std::size_t next; (next = value.find_first_not_of(kBlanks, end)) != std::string_view::npos &&
                                   beyondAscii(next, wordEnd(next));)
                end = wordEnd(next);
            out.append(value.substr(pos, start - pos));
            out += EncodedWords(value.substr(start, end - start), RoomAt(value, start, firstRoom));
        } else {
            out.append(value.substr(pos, end - pos));
        }
        pos = end;
    }
    out.append(value.substr(pos));
    return out;
}

// A quoted string's content (RFC 5322 section 3.2.4), or the text as it is when it is not one.
std::string Unquoted(std::string_view text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::string(text);
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// A mailbox or address list (RFC 2047 section 5 (3)): the display name of an entry "name <address>"
// that holds octets beyond ASCII as encoded words, unquoted first (an encoded word may not stand in
// a quoted string); the addresses, and every other entry, stay as they are.
std::string EncodeAddresses(std::string_view value, std::size_t firstRoom)
{
    std::string out;
    std::size_t copied = 0;
    for (const RecipientEntry& entry : SplitRecipientList(value)) {
        const std::string_view text = entry.text;
        const std::size_t lt = text.find('<');
        if (lt == std::string_view::npos)
            continue;
        const std::string name = Unquoted(Trim(text.substr(0, lt)));
        if (IsAscii(name))
            continue;
        const std::size_t gt = text.find('>', lt);
        out.append(value.substr(copied, entry.offset - copied));
        out += EncodedWords(name, RoomAt(value, entry.offset, firstRoom)) + " <" + entry.address + ">";
        if (gt != std::string_view::npos)
            out.append(text.substr(gt + 1));
        copied = entry.offset + text.size();
    }
    out.append(value.substr(copied));
    return out;
}

enum class FieldKind
{
    Unstructured,
    Addresses,
    Verbatim
};

// The fields whose values are not unstructured text. RFC 2047 section 5 lets an encoded word stand
// only in text, a comment or a phrase: never in newsgroup names, message-ids or a date.
const struct
{
    std::string_view name;
    FieldKind kind;
} kFieldKinds[] = {
    {"From", FieldKind::Addresses},      {"To", FieldKind::Addresses},
    {"cc", FieldKind::Addresses},        {"Reply-To", FieldKind::Addresses},
    {"Newsgroups", FieldKind::Verbatim}, {"References", FieldKind::Verbatim},
    {"Message-ID", FieldKind::Verbatim}, {"Date", FieldKind::Verbatim},
};

FieldKind KindOf(std::string_view name)
{
    // RFC 5322 section 1.2.2: field names compare without regard to case.
    for (const auto& field : kFieldKinds)
        if (NamesEqualNoCase(field.name, name))
            return field.kind;
    return FieldKind::Unstructured;
}

} // namespace

std::string HeaderValue(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

void CHeaderBlock::Add(std::string_view name, std::string_view value)
{
    std::string text = HeaderValue(value);
    std::size_t width = kFoldWidth;
    if (!IsAscii(text)) {
        m_nonAscii = true;
        const std::size_t firstRoom =
            name.size() + 2 < kEncodedLineMax ? kEncodedLineMax - name.size() - 2 : 0;
        const FieldKind kind = KindOf(name);
        if (kind != FieldKind::Verbatim) {
            text = kind == FieldKind::Addresses ? EncodeAddresses(text, firstRoom)
                                                : EncodeUnstructured(text, firstRoom);
            width = kEncodedLineMax;
        }
    }
    const std::string field = std::string(name) + ": " + text;
    std::string_view rest = field;
    // A fold goes before a blank that ends a word and with a word still after it, so that no
    // line is blanks only, and never before the blank after the colon: news servers require it
    // on the field's first line (RFC 5536 section 2.2).
    std::size_t firstFold = name.size() + 2;
    auto canFold = [&rest, &firstFold](std::size_t p, std::size_t lastWord) {
        return p >= firstFold && p < lastWord && IsBlank(rest[p]) && !IsBlank(rest[p - 1]);
    };
    auto checkLength = [this, name](std::size_t line) {
        if (line > kMaxLineOctets && m_tooLong.empty())
            m_tooLong = std::string(name) + " has a word too long for a header line (over 998 bytes)";
    };
    while (rest.size() > width) {
        const std::size_t lastWord = rest.find_last_not_of(" \t");
        std::size_t fold = 0;
        for (std::size_t p = width; p > 0 && fold == 0; --p)
            if (canFold(p, lastWord))
                fold = p;
        for (std::size_t p = width + 1; p < rest.size() && fold == 0; ++p)
            if (canFold(p, lastWord))
                fold = p;
        if (fold == 0)
            break;
        checkLength(fold);
        m_text.append(rest.substr(0, fold)).append("\r\n");
        rest.remove_prefix(fold);
        firstFold = 1;
    }
    checkLength(rest.size());
    m_text.append(rest).append("\r\n");
}

std::string FormatMailbox(std::string_view name, std::string_view address)
{
    std::string addr = "<" + HeaderValue(address) + ">";
    std::string clean = Trim(HeaderValue(name));
    if (clean.empty())
        return addr;
    if (!NeedsQuoting(clean))
        return clean + " " + addr;
    std::string quoted = "\"";
    for (char c : clean) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\" " + addr;
}

std::vector<RecipientEntry> SplitRecipientList(std::string_view list)
{
    std::vector<RecipientEntry> out;
    auto finish = [&out, list](std::string_view raw) {
        RecipientEntry entry;
        entry.text = Trim(raw);
        if (entry.text.empty())
            return;
        entry.offset = static_cast<std::size_t>(raw.data() - list.data()) + raw.find_first_not_of(" \t\r\n");
        std::string_view t = entry.text;
        std::size_t lt = t.find('<');
        if (lt != std::string_view::npos) {
            std::size_t gt = t.find('>', lt + 1);
            entry.address =
                Trim(t.substr(lt + 1, gt == std::string_view::npos ? std::string_view::npos : gt - lt - 1));
        } else {
            entry.address = entry.text;
        }
        // A line break anywhere in the entry means it was not typed as one address.
        entry.valid =
            !entry.address.empty() && entry.text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
        for (unsigned char c : entry.address)
            if (c <= 0x20 || c == 0x7f || c == '<' || c == '>')
                entry.valid = false;
        out.push_back(std::move(entry));
    };
    bool quoted = false;
    int angle = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        if (quoted) {
            if (c == '\\' && i + 1 < list.size())
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            ++angle;
        } else if (c == '>') {
            if (angle > 0)
                --angle;
        } else if ((c == ',' || c == ';') && angle == 0) {
            finish(list.substr(start, i - start));
            start = i + 1;
        }
    }
    finish(list.substr(start));
    return out;
}

bool CDataWriter::Put(char c)
{
    if (m_buffer.size() >= 511) {
        if (!m_sink(m_buffer))
            m_failed = true;
        m_buffer.clear();
    }
    if (c == '.' && m_lineStart)
        m_buffer += '.';
    m_buffer += c;
    m_lineStart = c == '\n';
    return !m_failed;
}

// RFC 2045 section 6.7 rule 5: an encoded line holds at most 76 octets, the '=' of a soft line
// break included.
void CDataWriter::Encoded(std::string_view piece)
{
    if (m_encodedColumn + piece.size() > 75) {
        Put('=');
        Put('\r');
        Put('\n');
        m_encodedColumn = 0;
    }
    for (char c : piece)
        Put(c);
    m_encodedColumn += piece.size();
}

void CDataWriter::Text(char c)
{
    m_longest = std::max(m_longest, ++m_column);
    m_eightBit = m_eightBit || (c & 0x80) != 0;
    if (m_encoding == Encoding::Plain) {
        Put(c);
        return;
    }
    // RFC 2045 section 6.7: printable ASCII but '=' stands for itself (rule 2), a blank too unless
    // it ends a line (rule 3), every other octet is "=XX" (rule 1).
    if (m_heldBlank != 0) {
        Encoded(std::string_view(&m_heldBlank, 1));
        m_heldBlank = 0;
    }
    const auto octet = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\t') {
        m_heldBlank = c;
    } else if (octet >= 33 && octet <= 126 && c != '=') {
        Encoded(std::string_view(&c, 1));
    } else {
        EncodedOctet(c);
    }
}

void CDataWriter::EncodedOctet(char c)
{
    std::string escape;
    AppendEscape(escape, static_cast<unsigned char>(c));
    Encoded(escape);
}

// The pending blank of a quoted-printable line, encoded: one at a line end is no longer literal.
void CDataWriter::EndText()
{
    if (m_pendingCr) {
        m_pendingCr = false;
        LineEnd();
    }
    if (m_heldBlank != 0) {
        EncodedOctet(m_heldBlank);
        m_heldBlank = 0;
    }
}

void CDataWriter::LineEnd()
{
    m_column = 0;
    EndText();
    Put('\r');
    Put('\n');
    m_encodedColumn = 0;
}

bool CDataWriter::Add(std::string_view bytes)
{
    for (char c : bytes) {
        if (m_pendingCr) {
            m_pendingCr = false;
            LineEnd();
            if (c == '\n')
                continue;
        }
        if (c == '\r')
            m_pendingCr = true;
        else if (c == '\n')
            LineEnd();
        else
            Text(c);
    }
    return !m_failed;
}

bool CDataWriter::AddFile(const std::string& path)
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    char piece[16 * 1024];
    for (;;) {
        std::size_t n = std::fread(piece, 1, sizeof(piece), file.get());
        Add(std::string_view(piece, n));
        if (n < sizeof(piece))
            return !std::ferror(file.get()) && !m_failed;
    }
}

bool CDataWriter::Flush()
{
    EndText();
    if (!m_buffer.empty()) {
        if (!m_sink(m_buffer))
            m_failed = true;
        m_buffer.clear();
    }
    return !m_failed;
}

bool CDataWriter::Finish()
{
    EndText();
    const bool encoded = m_encoding == Encoding::QuotedPrintable;
    if (encoded) {
        Put('=');
        Put('\r');
        Put('\n');
    }
    Flush();
    if (!m_sink(encoded ? ".\r\n" : "\r\n.\r\n"))
        m_failed = true;
    return !m_failed;
}

namespace {

// The body and each file after it, as WriteMessage sends them; the files that could not be read
// are returned.
std::vector<std::string> AddText(CDataWriter& data, std::string_view body,
                                 const std::vector<std::string>& files)
{
    std::vector<std::string> unreadable;
    data.Add(body);
    for (const std::string& file : files) {
        if (file.empty())
            continue;
        data.Add("\r\n--\r\n");
        if (!data.AddFile(file))
            unreadable.push_back(file);
        data.Add("\r\n");
    }
    return unreadable;
}

} // namespace

TransferEncoding ChooseTransferEncoding(std::string_view body, const std::vector<std::string>& files,
                                        bool eightBitTaken)
{
    CDataWriter measure([](std::string_view) { return true; });
    AddText(measure, body, files);
    if (measure.LongestLine() > kMaxLineOctets || (measure.EightBit() && !eightBitTaken))
        return TransferEncoding::QuotedPrintable;
    return measure.EightBit() ? TransferEncoding::EightBit : TransferEncoding::SevenBit;
}

std::vector<std::string> WriteMessage(const CDataWriter::Sink& sink, CHeaderBlock header,
                                      std::string_view body, const std::vector<std::string>& files,
                                      TransferEncoding encoding)
{
    // RFC 2045 sections 4, 5.1 and 6.1; in the order of TransferEncoding.
    static const char* const kEncodingNames[] = {"7bit", "8bit", "quoted-printable"};
    const bool quoted = encoding == TransferEncoding::QuotedPrintable;
    if (header.NonAscii() || encoding != TransferEncoding::SevenBit) {
        header.Add("MIME-Version", "1.0");
        header.Add("Content-Type", "text/plain; charset=UTF-8");
        header.Add("Content-Transfer-Encoding", kEncodingNames[static_cast<int>(encoding)]);
    }
    sink(header.Text() + "\r\n");
    CDataWriter data(sink, quoted ? CDataWriter::Encoding::QuotedPrintable : CDataWriter::Encoding::Plain);
    const auto unreadable = AddText(data, body, files);
    data.Finish();
    return unreadable;
}

int PortFromEnvironment(const char* variable, int defaultPort)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0')
        return defaultPort;
    char* end = nullptr;
    long port = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || port < 1 || port > 65535)
        return defaultPort;
    return static_cast<int>(port);
}

} // namespace qs
