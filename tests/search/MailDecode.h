#pragma once
// Reads a received mail or article as a mail reader would, with a reader that is not ours:
// Python's email package parses it, unfolds the Subject (RFC 5322 section 2.2.3: a line break
// before white space is removed) and decodes the body from its transfer encoding. Also the texts
// with over-long lines the tests send, the measures they check (one check for a whole message),
// and header lines unfolded by our own hand.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace qs_test {

struct DecodedMessage
{
    bool ok = false;
    std::string subject;          // unfolded
    std::string fromName;         // the From field's display name, encoded words decoded
    std::string to;               // the To field's mailboxes as "name <address>", joined by ", "
    std::string charset;          // of the Content-Type field, empty without one
    std::string transferEncoding; // the Content-Transfer-Encoding field, empty without one
    std::string body;             // decoded, as bytes
};

inline DecodedMessage DecodeWithPython(const std::string& message)
{
    static const char* const kScript = R"(
import base64, email, email.header, email.policy, email.utils, json, re, sys
data = sys.stdin.buffer.read()
m = email.message_from_bytes(data, policy=email.policy.default)
def b64(s):
    return base64.b64encode(s.encode('utf-8', 'surrogateescape')).decode()
# Display names by RFC 2047 section 6.2 (white space between two encoded words is dropped), which
# the address parser of email.policy does not follow: the raw fields, unfolded, and decode_header.
head = data.split(b'\r\n\r\n', 1)[0].decode('utf-8', 'surrogateescape')
fields = {}
for line in re.split(r'\r\n(?![ \t])', head):
    name, _, value = line.partition(':')
    fields.setdefault(name.strip().lower(), value.replace('\r\n', '').strip())
def phrase(s):
    return ''.join(b.decode(c or 'ascii') if isinstance(b, bytes) else b for b, c in email.header.decode_header(s))
def mailboxes(name):
    return ', '.join('%s <%s>' % (phrase(n), a) for n, a in email.utils.getaddresses([fields.get(name, '')]))
out = {'subject': b64(str(m['Subject'] or '')),
       'fromName': b64(phrase(email.utils.parseaddr(fields.get('from', ''))[0])),
       'to': b64(mailboxes('to')),
       'charset': m.get_content_charset() or '',
       'cte': str(m['Content-Transfer-Encoding'] or ''),
       'body': base64.b64encode(m.get_payload(decode=True)).decode()}
print(json.dumps(out))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kScript)});
    DecodedMessage d;
    if (!python.waitForStarted(5000))
        return d;
    python.write(message.data(), static_cast<qint64>(message.size()));
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return d;
    const QJsonObject o = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    auto text = [&o](const char* name) {
        return QByteArray::fromBase64(o.value(QLatin1String(name)).toString().toLatin1()).toStdString();
    };
    d.subject = text("subject");
    d.fromName = text("fromName");
    d.to = text("to");
    d.charset = o.value(QStringLiteral("charset")).toString().toStdString();
    d.transferEncoding = o.value(QStringLiteral("cte")).toString().toStdString();
    d.body = QByteArray::fromBase64(o.value(QStringLiteral("body")).toString().toLatin1()).toStdString();
    d.ok = true;
    return d;
}

// The lines of a text whose lines end CR LF, without their ends.
inline std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The header lines unfolded (RFC 5322 section 2.2.3: a line that starts with white space
// continues the one above), the body lines as they are.
inline std::vector<std::string> UnfoldHeaders(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    bool header = true;
    for (const auto& l : lines) {
        if (header && !out.empty() && !l.empty() && (l[0] == ' ' || l[0] == '\t'))
            out.back() += l;
        else
            out.push_back(l);
        if (l.empty())
            header = false;
    }
    return out;
}

// The longest line of a text whose lines end CR LF, in octets without the line end.
inline std::size_t LongestLine(std::string_view text)
{
    std::size_t longest = 0;
    for (const auto& line : SplitLines(text))
        longest = std::max(longest, line.size());
    return longest;
}

// A text of `octets` octets: `lead`, then words of several lengths (UTF-8 ones and one that
// looks like an encoded word among them) separated by single blanks.
inline std::string WordsText(std::string lead, std::size_t octets)
{
    static const char* const kWords[] = {"quill",      "sweep", "caf\xc3\xa9", "a",
                                         "newsgroups", "=?x?=", "longerword"};
    for (std::size_t i = 0; lead.size() < octets; ++i)
        lead += std::string(" ") + kWords[i % std::size(kWords)];
    lead.resize(octets);
    // No blank at the end, and no UTF-8 sequence cut short.
    while (!lead.empty() && (lead.back() == ' ' || static_cast<unsigned char>(lead.back()) >= 0x80))
        lead.pop_back();
    lead.resize(octets, 'z');
    return lead;
}

// The lines of one header field as sent: the line that starts with `name` (its colon included)
// and the continuation lines after it.
inline std::vector<std::string> FieldLines(std::string_view message, std::string_view name)
{
    std::vector<std::string> lines;
    bool inField = false;
    for (std::size_t pos = 0; pos < message.size();) {
        std::size_t end = message.find("\r\n", pos);
        if (end == std::string_view::npos || end == pos)
            break;
        const std::string_view line = message.substr(pos, end - pos);
        const bool continuation = line[0] == ' ' || line[0] == '\t';
        if (!continuation)
            inField = line.rfind(name, 0) == 0;
        if (inField)
            lines.emplace_back(line);
        pos = end + 2;
    }
    return lines;
}

// A body with the lines that need care: a quoted line of 5,000 octets, a long line that starts
// with a dot, a line that is a dot alone, a blank and a tab at line ends, '=' and UTF-8.
inline std::string LongLinesBody()
{
    return "Someone wrote:\r\n>" + WordsText("quoted", 5000) + "\r\n." + std::string(1500, 'x') +
           "\r\n.\r\nends in a blank \r\nends in a tab\t\r\na=b caf\xc3\xa9\r\n";
}

// A received mail or article with an over-long Subject and body lines, as it must be: no line
// over 998 octets, the Subject folded into many lines of at most 78, and a reader gets the
// Subject (unfolded) and the body (decoded from quoted-printable) back exactly.
inline void ExpectReadsBackWhole(const std::string& raw, const std::string& subject, const std::string& body)
{
    EXPECT_LE(LongestLine(raw), 998u);
    const auto subjectLines = FieldLines(raw, "Subject:");
    EXPECT_GT(subjectLines.size(), 1000u);
    for (const auto& l : subjectLines)
        ASSERT_LE(l.size(), 78u) << l;
    const auto read = DecodeWithPython(raw);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.subject, subject);
    EXPECT_EQ(read.transferEncoding, "quoted-printable");
    EXPECT_EQ(read.body, body);
}

// A received mail or article with text beyond ASCII, as it must be: a header block of ASCII alone
// (such words go as RFC 2047 encoded words, on lines of at most 76 octets), the MIME fields of
// UTF-8 plain text with the transfer encoding given, and a reader gets the Subject, the From name
// and the body back as they were typed (`body`: as the reader must get it).
inline void ExpectReadsBackDeclared(const std::string& raw, const std::string& subject,
                                    const std::string& fromName, const std::string& body,
                                    const std::string& transferEncoding)
{
    const std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
    EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char c) { return (c & 0x80) == 0; })) << head;
    for (const auto& line : SplitLines(head)) {
        if (line.find("=?") != std::string::npos) {
            EXPECT_LE(line.size(), 76u) << line;
        }
    }
    for (const char* field : {"MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8"})
        EXPECT_NE(("\r\n" + head).find(std::string("\r\n") + field + "\r\n"), std::string::npos) << head;
    const auto read = DecodeWithPython(raw);
    ASSERT_TRUE(read.ok) << raw;
    EXPECT_EQ(read.subject, subject);
    EXPECT_EQ(read.fromName, fromName);
    EXPECT_EQ(read.charset, "utf-8");
    EXPECT_EQ(read.transferEncoding, transferEncoding);
    EXPECT_EQ(read.body, body);
}

} // namespace qs_test
