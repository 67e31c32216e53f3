#include "search/mail/MailText.h"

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

bool CDataWriter::Add(std::string_view bytes)
{
    for (char c : bytes) {
        if (m_pendingCr) {
            m_pendingCr = false;
            Put('\r');
            Put('\n');
            if (c == '\n')
                continue;
        }
        if (c == '\r') {
            m_pendingCr = true;
        } else if (c == '\n') {
            Put('\r');
            Put('\n');
        } else {
            Put(c);
        }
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
    if (m_pendingCr) {
        m_pendingCr = false;
        Put('\r');
        Put('\n');
    }
    if (!m_buffer.empty()) {
        if (!m_sink(m_buffer))
            m_failed = true;
        m_buffer.clear();
    }
    return !m_failed;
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
