#pragma once
// Text helpers shared by the SMTP client and the news posting client: header values that cannot
// break a protocol line, the header block with its encoded words and folding, mailbox formatting,
// recipient lists, the transfer encoding of a message, and the writer that turns a message (header
// block, body and the files sent after it) into the DATA / POST block of RFC 5321 section 4.5.2
// and RFC 3977 section 3.1.1.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// The value with every CR, LF and NUL replaced by a blank, so that text from outside (subjects,
// addresses, newsgroups, references) can never end a header line or start a command.
std::string HeaderValue(std::string_view text);

// RFC 5322 section 2.1.1: a line holds at most 998 octets, and should hold at most 78.
inline constexpr std::size_t kMaxLineOctets = 998;
inline constexpr std::size_t kFoldWidth = 78;

// The header block of one mail or article, the one place where header lines are written. Each
// field is "Name: value" with the value made single-line (HeaderValue) and folded at white space
// (RFC 5322 section 2.2.3: a line break before a blank, which unfolding removes again, so the
// value reads back unchanged): lines keep to 78 octets where a blank allows, and one that cannot
// is broken at the first blank after that.
// A value with octets beyond ASCII goes as RFC 2047 encoded words in UTF-8 (Q or B, whichever is
// shorter): in unstructured fields (Subject, Organization, ...) each run of words beyond ASCII,
// in address fields (From, To, cc, Reply-To) only the display name of an entry, its address as it
// is; Newsgroups, References, Message-ID and Date are never encoded. Encoded words hold whole UTF-8
// sequences, at most 75 characters each, on lines of at most 76 octets (RFC 2047 section 2). An
// all-ASCII value is folded as it is.
class CHeaderBlock
{
public:
    void Add(std::string_view name, std::string_view value);
    // The lines, each ended by CR LF, without the empty line that ends the block.
    const std::string& Text() const { return m_text; }
    // Empty when every line fits in 998 octets; else why the header cannot be sent: a field holds
    // a word that no fold can bring within the limit.
    const std::string& TooLong() const { return m_tooLong; }
    // Whether a value added held octets beyond ASCII: the message then declares its character set.
    bool NonAscii() const { return m_nonAscii; }

private:
    std::string m_text;
    std::string m_tooLong;
    bool m_nonAscii = false;
};

// A mailbox for a From line (RFC 5322 section 3.4): "<addr>" without a name, "Name <addr>", or
// with a quoted name when it holds characters that a bare phrase may not (specials, quotes).
std::string FormatMailbox(std::string_view name, std::string_view address);

// One entry of a recipient list as typed.
struct RecipientEntry
{
    std::string text;       // the entry, trimmed ("Bob <b@x>", "c@y")
    std::size_t offset = 0; // where text starts in the list
    std::string address;    // the address alone: between the angle brackets when there are some
    bool valid = false;     // false when the address is empty or holds blanks, controls or brackets
};

// Splits a list at ',' and ';' outside double quotes and angle brackets; entries are trimmed and
// empty ones skipped.
std::vector<RecipientEntry> SplitRecipientList(std::string_view list);

// Writes the data block of a mail or an article through a sink, in pieces of at most 512 bytes.
// Every line end becomes CR LF (a bare LF or a bare CR is completed: RFC 5321 section 2.3.8 forbids
// them alone), and a '.' at the start of a line is doubled (the start of the data counts as a line
// start). The state carries across Add calls, so body, separators and file bytes form one stream.
// QuotedPrintable encodes the text (RFC 2045 section 6.7) into lines of at most 76 octets, line
// ends staying hard line breaks; the dots are doubled after encoding.
class CDataWriter
{
public:
    using Sink = std::function<bool(std::string_view)>;
    enum class Encoding
    {
        Plain,
        QuotedPrintable
    };
    explicit CDataWriter(Sink sink, Encoding encoding = Encoding::Plain)
        : m_sink(std::move(sink)), m_encoding(encoding)
    {
    }

    bool Add(std::string_view bytes);
    // Adds the bytes of a file; false when it cannot be opened or read (what was read is sent).
    bool AddFile(const std::string& path);
    // Sends what is gathered and, when a CR is still pending, its LF.
    bool Flush();
    // Ends the data with the end line "." (RFC 5321 section 4.1.1.4, RFC 3977 section 3.1.1).
    // Plain text gets a line end before it, also when it ended in one; quoted-printable text gets a
    // soft line break, so that a reader decodes exactly the text that was added.
    bool Finish();
    // The longest line of the text added so far, in octets without its line end.
    std::size_t LongestLine() const { return m_longest; }
    // Whether the text added so far holds octets beyond ASCII.
    bool EightBit() const { return m_eightBit; }

private:
    void Text(char c);
    void LineEnd();
    void EndText();
    void Encoded(std::string_view piece);
    void EncodedOctet(char c);
    bool Put(char c);
    Sink m_sink;
    Encoding m_encoding;
    std::string m_buffer;
    bool m_lineStart = true;
    bool m_pendingCr = false;
    bool m_failed = false;
    std::size_t m_column = 0; // of the text line
    std::size_t m_longest = 0;
    bool m_eightBit = false;
    std::size_t m_encodedColumn = 0;
    char m_heldBlank = 0; // quoted-printable: a blank is literal only when no line end follows
};

// How the text of a message goes (RFC 2045 section 6): as it is, or quoted-printable.
enum class TransferEncoding
{
    SevenBit,       // ASCII lines of at most 998 octets
    EightBit,       // lines of at most 998 octets with octets beyond ASCII, for a peer that takes them
    QuotedPrintable // everything else
};

// The transfer encoding of a message's text (the body and the files sent after it), chosen before
// anything of it is sent: a line of more than 998 octets, which a server may refuse or cut, or
// octets beyond ASCII for a peer that does not take 8-bit text (eightBitTaken false: a mail server
// that does not announce 8BITMIME, RFC 6152) make it quoted-printable, so that it arrives whole.
TransferEncoding ChooseTransferEncoding(std::string_view body, const std::vector<std::string>& files,
                                        bool eightBitTaken);

// Writes one mail or article once the server asked for it (DATA's 354, POST's 340): the header
// block, the empty line, the body, each file named behind "\r\n--\r\n" and followed by "\r\n",
// and the end line, the text in the encoding chosen by ChooseTransferEncoding. A message whose
// header or text holds octets beyond ASCII, or whose text goes quoted-printable, carries the MIME
// fields of UTF-8 plain text in that encoding (RFC 2045); any other goes exactly as it is. Returns
// the files that could not be read.
std::vector<std::string> WriteMessage(const CDataWriter::Sink& sink, CHeaderBlock header,
                                      std::string_view body, const std::vector<std::string>& files,
                                      TransferEncoding encoding);

// The port of a protocol: the default, or the environment variable's value when it names a valid
// port (1 to 65535).
int PortFromEnvironment(const char* variable, int defaultPort);

} // namespace qs
