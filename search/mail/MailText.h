#pragma once
// Text helpers shared by the SMTP client and the news posting client: header values that cannot
// break a protocol line, mailbox formatting, recipient lists, the date line, and the data writer
// that turns a body (and the files sent after it) into the DATA / POST block of RFC 5321 section
// 4.5.2 and RFC 3977 section 3.1.1.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// The value with every CR, LF and NUL replaced by a blank, so that text from outside (subjects,
// addresses, newsgroups, references) can never end a header line or start a command.
std::string HeaderValue(std::string_view text);

// A mailbox for a From line (RFC 5322 section 3.4): "<addr>" without a name, "Name <addr>", or
// with a quoted name when it holds characters that a bare phrase may not (specials, quotes).
std::string FormatMailbox(std::string_view name, std::string_view address);

// One entry of a recipient list as typed.
struct RecipientEntry
{
    std::string text;    // the entry, trimmed ("Bob <b@x>", "c@y")
    std::string address; // the address alone: between the angle brackets when there are some
    bool valid = false;  // false when the address is empty or holds blanks, controls or brackets
};

// Splits a list at ',' and ';' outside double quotes and angle brackets; entries are trimmed and
// empty ones skipped.
std::vector<RecipientEntry> SplitRecipientList(std::string_view list);

// Writes the data block of a mail or an article through a sink, in pieces of at most 512 bytes.
// Every line end becomes CR LF (a bare LF or a bare CR is completed: RFC 5321 section 2.3.8 forbids
// them alone), and a '.' at the start of a line is doubled (the start of the data counts as a line
// start). The state carries across Add calls, so body, separators and file bytes form one stream.
class CDataWriter
{
public:
    using Sink = std::function<bool(std::string_view)>;
    explicit CDataWriter(Sink sink) : m_sink(std::move(sink)) {}

    bool Add(std::string_view bytes);
    // Adds the bytes of a file; false when it cannot be opened or read (what was read is sent).
    bool AddFile(const std::string& path);
    // Sends what is gathered and, when a CR is still pending, its LF.
    bool Flush();
    // Whether the last byte added ended a line.
    bool AtLineStart() const { return m_lineStart; }

private:
    bool Put(char c);
    Sink m_sink;
    std::string m_buffer;
    bool m_lineStart = true;
    bool m_pendingCr = false;
    bool m_failed = false;
};

// The port of a protocol: the default, or the environment variable's value when it names a valid
// port (1 to 65535).
int PortFromEnvironment(const char* variable, int defaultPort);

} // namespace qs
