#include "search/mail/MailText.h"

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
    const std::string field = std::string(name) + ": " + HeaderValue(value);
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
    while (rest.size() > kFoldWidth) {
        const std::size_t lastWord = rest.find_last_not_of(" \t");
        std::size_t fold = 0;
        for (std::size_t p = kFoldWidth; p > 0 && fold == 0; --p)
            if (canFold(p, lastWord))
                fold = p;
        for (std::size_t p = kFoldWidth + 1; p < rest.size() && fold == 0; ++p)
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
    auto finish = [&out](std::string_view raw) {
        RecipientEntry entry;
        entry.text = Trim(raw);
        if (entry.text.empty())
            return;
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
    static const char kHex[] = "0123456789ABCDEF";
    const auto octet = static_cast<unsigned char>(c);
    const char escape[] = {'=', kHex[octet >> 4], kHex[octet & 15]};
    Encoded(std::string_view(escape, 3));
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

std::vector<std::string> WriteMessage(const CDataWriter::Sink& sink, CHeaderBlock header,
                                      std::string_view body, const std::vector<std::string>& files)
{
    std::vector<std::string> unreadable;
    auto write = [&](CDataWriter& data) {
        unreadable.clear();
        data.Add(body);
        for (const std::string& file : files) {
            if (file.empty())
                continue;
            data.Add("\r\n--\r\n");
            if (!data.AddFile(file))
                unreadable.push_back(file);
            data.Add("\r\n");
        }
    };
    // A first pass measures the lines; only an over-long one changes what is sent.
    CDataWriter measure([](std::string_view) { return true; });
    write(measure);
    auto encoding = CDataWriter::Encoding::Plain;
    if (measure.LongestLine() > kMaxLineOctets) {
        encoding = CDataWriter::Encoding::QuotedPrintable;
        header.Add("MIME-Version", "1.0");
        header.Add("Content-Type", "text/plain; charset=UTF-8");
        header.Add("Content-Transfer-Encoding", "quoted-printable");
    }
    sink(header.Text() + "\r\n");
    CDataWriter data(sink, encoding);
    write(data);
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
