#include "search/news/NNTPClient.h"

#include "platform/LineReader.h"
#include "search/core/TextCodecs.h"
#include "search/news/NNTPGroupIndex.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

namespace {

// Status code at the start of a reply line (RFC 3977 3.2); 0 when it does not start with digits.
int ReplyCode(const std::string& line)
{
    int code = 0;
    for (std::size_t i = 0; i < line.size() && i < 3 && line[i] >= '0' && line[i] <= '9'; ++i)
        code = code * 10 + (line[i] - '0');
    return code;
}

bool IsSuccess(int code)
{
    return code >= 200 && code <= 299;
}

// A reply that shows the server knows the command, even though this use of it failed.
bool ProvesCommandExists(int code)
{
    return IsSuccess(code) || code == 412 || code == 420 || code == 501;
}

bool HasLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// An argument of a command: non-empty, no blanks, no line breaks.
bool IsToken(const std::string& text)
{
    return !text.empty() && text.find_first_of(std::string(" \t\r\n\0", 5)) == std::string::npos;
}

std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::set<std::string> seen;
    std::size_t i = 0;
    const char* blanks = " \t\r\n\v\f";
    while ((i = text.find_first_not_of(blanks, i)) != std::string::npos) {
        std::size_t end = text.find_first_of(blanks, i);
        std::string word = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (seen.insert(word).second)
            words.push_back(word);
        i = end;
    }
    return words;
}

// The fields of a status line, split at blanks.
std::vector<std::string> BlankFields(const std::string& line)
{
    std::vector<std::string> fields;
    for (std::size_t i = 0; (i = line.find_first_not_of(' ', i)) != std::string::npos;) {
        const std::size_t end = line.find(' ', i);
        fields.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end;
    }
    return fields;
}

std::string FirstField(const std::string& line)
{
    return line.substr(0, line.find_first_of(" \t"));
}

std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Orders article numbers numerically (digit strings: shorter is smaller).
struct NumberOrder
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
};

const char* const kConnectionLost = "Connection to the news server was lost";

// The command that ends every pipeline (RFC 3977 7.1): its reply, "111 yyyymmddhhmmss", answers no
// other command. A server older than DATE answers "500" (RFC 3977 3.2.1, command not recognised),
// which no article or overview command answers either, so it proves the same.
constexpr char kEndCommand[] = "DATE";

bool IsEndReply(int code)
{
    return code == 111 || code == 500;
}

// Whether a header block names id ("<...>") in a Message-ID line: its "<...>" token, so that a
// comment after it or a second such line changes nothing. Also true when no Message-ID line holds
// a token: there is nothing to hold id against.
bool HeaderNamesMessageId(const std::vector<std::string>& lines, std::string_view id)
{
    constexpr std::string_view kName = "message-id:";
    bool named = false;
    for (const auto& line : lines) {
        if (line.empty() || line == "\r")
            break; // the end of the header block
        if (line.size() < kName.size() || AsciiLower(line.substr(0, kName.size())) != kName)
            continue;
        const std::size_t open = line.find('<', kName.size());
        const std::size_t close = open == std::string::npos ? open : line.find('>', open);
        if (close == std::string::npos)
            continue;
        if (std::string_view(line).substr(open, close - open + 1) == id)
            return true;
        named = true;
    }
    return !named;
}

// RFC 3977 3.1.1: a data block ends with a line of one "." and CR LF. A "." with a bare LF (from a
// server that mixes line ends) is a line of the block: taken for the end, it would cut the block
// short and leave the rest to be read as the next reply. The line keeps its line end.
bool IsDataBlockEnd(std::string_view line)
{
    return line == ".\r\n";
}

} // namespace

std::string XpatWordPattern(const std::string& word, bool noCase)
{
    std::string out;
    for (char c : word) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        if (noCase && (upper || lower)) {
            out += '[';
            out += upper ? c : static_cast<char>(c - 'a' + 'A');
            out += lower ? c : static_cast<char>(c - 'A' + 'a');
            out += ']';
        } else {
            if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\')
                out += '\\';
            out += c;
        }
    }
    return out;
}

CNNTPClient::CNNTPClient()
    : m_requiredOverviewFields{"Subject:", "From:", "Date:", "Message-ID:", "References:", "Bytes:", "Lines:"}
{
}

CNNTPClient::~CNNTPClient() = default;

int CNNTPClient::NntpPort()
{
    if (const char* text = std::getenv("QUILLSWEEP_NNTP_PORT")) {
        char* end = nullptr;
        long port = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && port > 0 && port <= 65535)
            return static_cast<int>(port);
    }
    return 119;
}

bool CNNTPClient::SendLine(const std::string& line)
{
    // Outside text (words, message-ids, credentials) must never add a command of its own.
    if (HasLineBreakOrNul(line))
        return false;
    return m_socket.SendText(line + "\r\n") >= 0;
}

int CNNTPClient::ReadStatusLine()
{
    std::string line;
    if (m_socket.ReadLineStatus(line) != qs::NetStatus::Ok) {
        // No reply: an earlier one must not be read as this command's (a "423" would say the
        // article is gone when the connection is).
        m_replyLine.clear();
        return -1;
    }
    m_replyLine = line;
    return ReplyCode(line);
}

int CNNTPClient::Exchange(const std::string& command)
{
    if (!SendLine(command))
        return -1;
    int code = ReadStatusLine();
    // The command goes out at most twice: LogInFor480 is true once on a connection at the most.
    while (code == 480 && LogInFor480(command)) {
        if (!SendLine(command))
            return -1;
        code = ReadStatusLine();
    }
    return code;
}

bool CNNTPClient::LogInFor480(const std::string& command, const std::function<bool()>& beforeLogin)
{
    if (m_authenticating)
        return false;
    if (m_user.empty()) {
        m_statusText = FieldText(command) +
                       ": the server requires authentication; set the user name and password in the news "
                       "server's properties";
        return false;
    }
    if (m_authenticated) {
        // These credentials were accepted and are still not enough: logging in again would
        // only repeat that, for as long as the server keeps asking.
        m_statusText = "Authentication rejected: " + m_replyLine;
        return false;
    }
    if (beforeLogin && !beforeLogin())
        return false;
    const std::string saved = m_statusText;
    if (Authenticate(std::string(), std::string()) != 0)
        return false;
    m_statusText = saved;
    return true;
}

bool CNNTPClient::ReadDataBlock(const LineSink& onLine, const BlockLimits& limits)
{
    std::string line;
    std::uint64_t lines = 0, bytes = 0;
    for (;;) {
        if (m_socket.ReadLineStatus(line, true) != qs::NetStatus::Ok)
            return false;
        if (IsDataBlockEnd(line))
            return true;
        line.pop_back(); // the LF that ended it
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bytes += line.size() + 2;
        if (++lines > limits.maxLines || bytes > limits.maxBytes) {
            // Whatever follows would be read as the answer to the next command.
            m_socket.Close();
            m_blockFailure = lines > limits.maxLines
                                 ? "reply longer than " + std::to_string(limits.maxLines) + " lines"
                                 : "reply larger than " + std::to_string(limits.maxBytes) + " bytes";
            return false;
        }
        // RFC 3977 3.1.1: a line that starts with "." had one more "." put in front of it.
        if (!line.empty() && line[0] == '.')
            line.erase(0, 1);
        onLine(line);
    }
}

int CNNTPClient::SendBlockCommand(const std::string& command, const BlockLimits& limits,
                                  const LineSink& onLine)
{
    m_blockFailure.clear();
    int code = Exchange(command);
    if (code < 0)
        return -1;
    if (IsSuccess(code) && !ReadDataBlock(onLine, limits))
        return -1;
    return code;
}

int CNNTPClient::SendListCommand(const std::string& command, const BlockLimits& limits)
{
    m_replyList.clear();
    int code = SendBlockCommand(command, limits,
                                [this](std::string& line) { m_replyList.push_back(std::move(line)); });
    if (code < 0)
        m_replyList.clear();
    return code;
}

int CNNTPClient::SendCommand(const std::string& command, bool multiLine)
{
    if (multiLine)
        return SendListCommand(command, {UINT64_MAX, kMaxReplyBytes});
    int code = Exchange(command);
    if (code < 0)
        return -1;
    // A surplus line must not become the next status line.
    m_socket.DrainInput();
    return code;
}

bool CNNTPClient::ReadTextList()
{
    m_replyList.clear();
    m_blockFailure.clear();
    if (ReadDataBlock([this](std::string& line) { m_replyList.push_back(std::move(line)); },
                      {UINT64_MAX, kMaxReplyBytes}))
        return true;
    m_replyList.clear();
    return false;
}

int OpenNntpSession(CSocketClient& socket, const std::string& server,
                    const std::function<int(std::string& reply)>& modeReader, std::string& status)
{
    std::string greeting;
    const auto greeted = socket.ConnectAndGreet(server, CNNTPClient::NntpPort(), "NNTP", greeting, status);
    if (greeted != CSocketClient::Greeting::Ok)
        return static_cast<int>(greeted);
    const int code = ReplyCode(greeting);
    if (code != 200 && code != 201) {
        status = "Connect failed: " + greeting;
        socket.Close();
        return 3;
    }
    // RFC 3977 5.3: a mode-switching server (INN's innd) answers reader commands only after
    // MODE READER. 502 is its refusal (5.3.2: reading service permanently unavailable), said as a
    // refused greeting is; another 5xx reply means the server has no such mode and serves readers
    // already.
    std::string reply;
    const int modeCode = modeReader(reply);
    if (modeCode < 0) {
        status = "Connect terminated";
        socket.Close();
        return 4;
    }
    if ((modeCode >= 400 && modeCode <= 499 && modeCode != 480) || modeCode == 502) {
        status = "Connect failed: " + reply;
        socket.Close();
        return 3;
    }
    status = "NNTP server ready: " + greeting;
    return 0;
}

int CNNTPClient::Connect(const std::string& server, const std::string& user, const std::string& password)
{
    m_statusText.clear();
    m_replyLine.clear();
    m_group.clear();
    m_replyList.clear();
    m_authenticated = false;
    SetCapabilities(false, false, false);
    if (!user.empty()) {
        m_user = user;
        m_password = password;
    }

    const int opened = OpenNntpSession(
        m_socket, server,
        [this](std::string& reply) {
            int code = Exchange("MODE READER");
            reply = m_replyLine;
            return code;
        },
        m_statusText);
    if (opened != 0)
        return opened;

    if (!user.empty()) {
        if (m_authenticated) {
            // The server asked at MODE READER already (480); the credentials were accepted then.
            m_statusText = m_authText;
        } else if (Authenticate(user, password) != 0) {
            m_statusText = "NNTP server authentication failed for " + server;
            m_socket.Close();
            return -1;
        }
    }
    return 0;
}

int CNNTPClient::Authenticate(const std::string& user, const std::string& password)
{
    if (!user.empty()) {
        m_user = user;
        m_password = password;
    }
    if (m_user.empty() || HasLineBreakOrNul(m_user) || HasLineBreakOrNul(m_password)) {
        m_statusText = "Unexpected server response: invalid user name or password";
        return 2;
    }
    struct Guard
    {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(m_authenticating);

    // RFC 4643 2.3: USER, then PASS once when the server asks for it with 381.
    if (!SendLine("AUTHINFO USER " + m_user)) {
        m_statusText += "Authentication terminated";
        return 3;
    }
    int code = ReadStatusLine();
    if (code == 381) {
        if (!SendLine("AUTHINFO PASS " + m_password)) {
            m_statusText += "Authentication terminated";
            return 3;
        }
        code = ReadStatusLine();
    }
    if (code < 0) {
        m_statusText += "Authentication terminated";
        return 3;
    }
    switch (code) {
    case 281:
        m_statusText = "Authentication accepted: " + m_replyLine;
        m_authenticated = true;
        m_authText = m_statusText;
        return 0;
    case 481: // RFC 4643: credentials rejected
    case 482: // out of sequence
        m_statusText = "Authentication rejected: " + m_replyLine;
        return 4;
    case 502:
        m_statusText = "No permission: " + m_replyLine;
        return 2;
    default: // including a second 381
        m_statusText = "Unexpected server response: " + m_replyLine;
        return 2;
    }
}

bool CNNTPClient::ProbeCapabilities()
{
    SetCapabilities(false, false, false);
    m_statusText.clear(); // only a 480 no login answered (LogInFor480) writes it while the probes run
    std::string gathered;
    bool lost = false;
    auto failure = [&](int code) {
        lost = lost || code < 0;
        return code < 0 ? std::string() : m_replyLine;
    };

    // None of the probes changes the server's state, so they go out together (RFC 3977 3.5). Each
    // reply is read as a data block so that its "." line cannot be taken for the next reply.
    struct Probe
    {
        const char* command;
        const char* failureLabel;
        bool* usable; // the flag a reply that proves the command sets
    };
    const Probe probes[] = {
        {"LIST ACTIVE grouppatterntest", "LIST ACTIVE:", nullptr},
        {"XHDR", " XHDR:", &m_bXHDRUsable},
        {"XPAT", " XPAT:", &m_bXPATUsable},
        {"XOVER", " XOVER:", &m_bXOVERUsable},
        {"LIST OVERVIEW.FMT", nullptr, nullptr},
    };
    constexpr std::size_t kOverviewFormat = std::size(probes) - 1;
    int code = -1;
    const int ended = RunPipeline(
        std::size(probes), [&](std::size_t i, PipelineSlot& slot) { slot.command = probes[i].command; },
        [&](std::size_t i, PipelineSlot& slot) {
            code = slot.code;
            const Probe& probe = probes[i];
            const bool known = probe.usable ? ProvesCommandExists(code) : code == 215 || code == 412;
            if (i == kOverviewFormat)
                lost = lost || code < 0;
            else if (!known)
                gathered += probe.failureLabel + failure(code);
            else if (probe.usable)
                *probe.usable = true;
            return PipelineStep::Next;
        });
    if (lost || ended != 0) {
        SetCapabilities(false, false, false);
        if (ended != kOutOfStep) // else the status text names the reply out of step
            m_statusText = kConnectionLost;
        return false;
    }
    if (code == 215 && m_replyList.size() < m_requiredOverviewFields.size()) {
        std::string joined;
        for (const auto& line : m_replyList)
            joined += line;
        m_statusText = "Nonstandard article overview format: " + joined;
        return false;
    }
    if (!m_bXPATUsable && !m_bXHDRUsable) {
        // Why a 480 was not answered by a login says more than the 480 replies among the probes.
        if (m_statusText.empty())
            m_statusText = "Required command(s) not supported by server: " + gathered;
        return false;
    }
    m_statusText = gathered;
    return true;
}

int CNNTPClient::SelectGroup(const std::string& group)
{
    m_statusText.clear();
    int code = IsToken(group) ? SendCommand("GROUP " + group, false) : -1;
    if (code == 480) {
        m_group.clear(); // LogInFor480 wrote why
        return 480;
    }
    if (code != 211) {
        m_group.clear();
        // RFC 3977 6.1.1: 411 no such group; 3.2.1: 502 permission denied.
        if (code == 502)
            m_statusText = "GROUP access denied: " + group;
        else if (code < 0 && IsToken(group))
            m_statusText = kConnectionLost;
        else
            m_statusText = "GROUP not found: " + group;
        return -1;
    }
    // 211 count first last group (RFC 3977 6.1.1)
    const std::vector<std::string> fields = BlankFields(m_replyLine);
    // The three numbers are read whole: a number cut to what fits would search the wrong range.
    int64_t count = 0, first = 0, last = 0;
    if (fields.size() < 4 || !ParseArticleNumber(fields[1], count) || !ParseArticleNumber(fields[2], first) ||
        !ParseArticleNumber(fields[3], last)) {
        m_group.clear();
        m_statusText = "GROUP " + group + ": invalid server response: " + FieldText(m_replyLine);
        return -1;
    }
    m_group = group;
    m_articleCount = std::to_string(count);
    m_firstArticle = std::to_string(first);
    m_lastArticle = std::to_string(last);
    m_groupFirst = first;
    m_groupLast = last;
    return 211;
}

std::uint64_t CNNTPClient::RangeEntryLimit(const std::string& range) const
{
    // RFC 3977 section 6: "n", "n-" or "n-m".
    const std::size_t dash = range.find('-');
    int64_t start = 0, end = 0;
    if (!ParseArticleNumber(range.substr(0, dash), start))
        return kRangeSlack;
    if (dash == std::string::npos)
        return 1;
    if (dash + 1 < range.size())
        return ParseArticleNumber(range.substr(dash + 1), end) && end >= start
                   ? static_cast<std::uint64_t>(end - start) + 1
                   : 0;
    // Open-ended: up to the group's high water mark (some servers report last < first), and the
    // articles that may have arrived since GROUP.
    const int64_t high = std::max(m_groupFirst, m_groupLast);
    return (high >= start ? static_cast<std::uint64_t>(high - start) + 1 : 0) + kRangeSlack;
}

void CNNTPClient::NoteSkippedEntry(const std::string& line)
{
    constexpr std::size_t kKept = 10;
    if (m_skipped.size() < kKept)
        m_skipped.push_back(FieldText(line));
    ++m_skippedCount;
}

int CNNTPClient::SearchHeader(const std::string& header, const std::string& words, const std::string& range,
                              bool noCase, bool any)
{
    m_statusText.clear();
    m_skipped.clear();
    m_skippedCount = 0;
    const std::vector<std::string> wordList = SplitWords(words);
    if (!m_bXPATUsable && !m_bXHDRUsable) {
        m_replyList.clear();
        return 0;
    }
    if (!IsToken(header) || !IsToken(range)) {
        m_replyList.clear();
        m_statusText = "Invalid search request";
        return -1;
    }
    // A reply names each article of the range at most once: more entries than that cannot be real,
    // and only the article numbers are kept, so the memory a search takes stays bounded too.
    const BlockLimits limits{RangeEntryLimit(range), UINT64_MAX};
    // The article number of an entry ("number value"), written without leading zeroes; false for a
    // malformed entry, which is skipped and noted.
    auto entryNumber = [this](const std::string& line, std::size_t end, std::string& number) {
        int64_t value = 0;
        if (!ParseArticleNumber(std::string_view(line).substr(0, end), value)) {
            NoteSkippedEntry(line);
            return false;
        }
        number = std::to_string(value);
        return true;
    };
    auto failed = [this](const char* what, int code) {
        // A 480 that no login answered: LogInFor480 wrote the reason.
        if (m_statusText.empty())
            m_statusText = what + (code != -1 ? m_replyLine : m_blockFailure);
        m_replyList.clear();
        return code;
    };

    // Each (word, article) pair counts once, however often the server names the article.
    std::map<std::string, std::size_t, NumberOrder> counts;
    if (m_bXPATUsable) {
        if (wordList.empty()) {
            m_replyList.clear();
            return 0;
        }
        std::vector<std::string> serverOrder;
        for (const auto& word : wordList) {
            const std::string command =
                "XPAT " + header + " " + range + " *" + XpatWordPattern(word, noCase) + "*";
            std::set<std::string> seen;
            std::string number;
            int code = SendBlockCommand(command, limits, [&](std::string& line) {
                if (!entryNumber(line, line.find_first_of(" \t"), number) || !seen.insert(number).second)
                    return;
                ++counts[number];
                if (wordList.size() == 1)
                    serverOrder.push_back(number);
            });
            if (code != 221)
                return failed("XPAT failed: ", code);
        }
        if (wordList.size() == 1) {
            m_replyList = std::move(serverOrder);
            return 221;
        }
    } else {
        // The values are matched as they arrive; only the numbers of the range are kept.
        std::vector<std::string> needles;
        for (const auto& word : wordList)
            needles.push_back(noCase ? AsciiLower(word) : word);
        std::set<std::string, NumberOrder> seen;
        std::string number;
        int code = SendBlockCommand("XHDR " + header + " " + range, limits, [&](std::string& line) {
            const std::size_t blank = line.find(' ');
            if (!entryNumber(line, blank, number) || !seen.insert(number).second)
                return;
            std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            if (noCase)
                value = AsciiLower(std::move(value));
            for (const auto& needle : needles)
                if (value.find(needle) != std::string::npos)
                    ++counts[number];
        });
        if (code != 221)
            return failed("XHDR failed: ", code);
    }

    m_replyList.clear();
    for (const auto& [number, count] : counts)
        if (any ? count > 0 : count == wordList.size())
            m_replyList.push_back(number);
    return 221;
}

int CNNTPClient::FetchOverview(const std::string& number)
{
    return FetchOne(number, !m_bXOVERUsable);
}

int CNNTPClient::FetchHead(const std::string& number)
{
    return FetchOne(number, true);
}

void CNNTPClient::AskHead(PipelineSlot& slot, const std::string& number)
{
    slot.command = "HEAD " + number;
    slot.limits = kHeadLimits;
}

bool CNNTPClient::IsEmptyOverview(int code) const
{
    return code == 224 && m_replyList.empty();
}

int CNNTPClient::FetchOne(const std::string& number, bool head)
{
    m_statusText.clear();
    if (!IsToken(number))
        return -1;
    // A pipeline of one: a 423 names no article, so only the reply to the end command shows
    // whether it answered this one.
    int result = -1;
    const int ended = RunPipeline(
        1,
        [&](std::size_t, PipelineSlot& slot) {
            slot.command = (head ? "HEAD " : "XOVER ") + number;
            slot.limits = head ? kHeadLimits : kOverviewLimits;
        },
        [&](std::size_t, PipelineSlot& slot) {
            const bool asHead = head || slot.again > 0;
            if (!asHead && IsEmptyOverview(slot.code)) {
                AskHead(slot, number);
                return PipelineStep::Again;
            }
            result = FetchResult(asHead, number, slot.code);
            return PipelineStep::Next;
        });
    if (ended == kOutOfStep)
        return kOutOfStep;
    return ended != 0 && result == kGone ? -1 : result;
}

int CNNTPClient::FetchResult(bool head, const std::string& number, int code)
{
    // RFC 3977 6.2.2, 8.3.2: no such article.
    if (code == 423 || code == 430)
        return kGone;
    if (head ? code != 221 : (code != 224 || m_replyList.empty()))
        return -1;
    int64_t asked = 0, named = -1;
    if (!ParseArticleNumber(number, asked))
        return 0; // not asked by number: nothing to hold the reply against
    // RFC 3977 8.3.2: an overview line starts with its article number. 6.2.2: "221 n message-id".
    std::string evidence;
    bool same = false;
    if (!head) {
        evidence = m_replyList.front();
        same = ParseArticleNumber(std::string_view(evidence).substr(0, evidence.find('\t')), named) &&
               named == asked;
    } else {
        evidence = m_replyLine;
        const std::vector<std::string> fields = BlankFields(evidence);
        same = fields.size() >= 2 && ParseArticleNumber(fields[1], named) && named == asked &&
               (fields.size() < 3 || HeaderNamesMessageId(m_replyList, fields[2]));
    }
    if (same)
        return 0;
    // Every later reply would be taken for the article before it.
    m_socket.Close();
    m_statusText =
        (head ? "HEAD " : "XOVER ") + number + ": reply for another article: " + FieldText(evidence);
    return kOutOfStep;
}

int CNNTPClient::RunPipeline(std::size_t count,
                             const std::function<void(std::size_t, PipelineSlot&)>& makeSlot,
                             const std::function<PipelineStep(std::size_t, PipelineSlot&)>& onReply)
{
    using State = PipelineSlot::State;
    // The end command in the order of the commands sent, where an item's index would be.
    constexpr std::size_t kEnd = SIZE_MAX;
    constexpr std::size_t kEndBytes = sizeof(kEndCommand) - 1 + 2;
    std::deque<PipelineSlot> slots; // the slots of items next, next + 1, ...
    std::size_t next = 0;           // the item whose reply is handed over next
    std::size_t unsent = 0;         // slots waiting to be sent
    std::deque<std::size_t> flight; // items whose command was sent, in the order sent
    std::size_t flightBytes = 0;
    bool lost = false;          // no further reply can come
    bool outOfStep = false;     // an end command was answered by another reply
    bool askedSinceEnd = false; // a command went out after the last end command
    auto slotOf = [&](std::size_t item) -> PipelineSlot& { return slots[item - next]; };
    auto setState = [&](PipelineSlot& slot, State state) {
        unsent += state == State::Unsent;
        unsent -= slot.state == State::Unsent;
        slot.state = state;
    };
    auto answerLost = [&](PipelineSlot& slot) {
        setState(slot, State::Answered);
        slot.code = -1;
        slot.replyLine.clear();
        slot.lines.clear();
    };
    auto commandBytes = [&](std::size_t item) {
        return item == kEnd ? kEndBytes : slotOf(item).command.size() + 2;
    };
    auto loseFlight = [&] {
        lost = true;
        for (std::size_t item : flight)
            if (item != kEnd)
                answerLost(slotOf(item));
        flight.clear();
        flightBytes = 0;
    };
    auto addEnd = [&](std::string& batch) {
        batch += kEndCommand;
        batch += "\r\n";
        flight.push_back(kEnd);
        flightBytes += kEndBytes;
        askedSinceEnd = false;
    };

    // Sends the slots waiting for it and, when a good part of the window is free (or nothing is on
    // its way), new items, all in one write. The end command follows when nothing is left to ask.
    auto send = [&] {
        std::string batch;
        const std::size_t before = flight.size();
        auto add = [&](std::size_t item) {
            PipelineSlot& slot = slotOf(item);
            if (lost || HasLineBreakOrNul(slot.command)) {
                answerLost(slot);
                return true;
            }
            if (!flight.empty() && flightBytes + commandBytes(item) > kPipelineBytes)
                return false;
            batch += slot.command;
            batch += "\r\n";
            setState(slot, State::Sent);
            flight.push_back(item);
            flightBytes += commandBytes(item);
            askedSinceEnd = true;
            return true;
        };
        for (std::size_t i = 0; unsent > 0 && i < slots.size(); ++i)
            if (slots[i].state == State::Unsent && !add(next + i))
                break;
        const bool roomy = flight.empty() || (slots.size() + kPipelineWindow / 4 <= kPipelineWindow &&
                                              flightBytes + kPipelineBytes / 4 <= kPipelineBytes);
        while (roomy && unsent == 0 && next + slots.size() < count && slots.size() < kPipelineWindow) {
            const std::size_t item = next + slots.size();
            slots.emplace_back();
            ++unsent;
            makeSlot(item, slots.back());
            if (slots.back().state != State::Unsent)
                --unsent; // answered without a command
            else if (!add(item))
                break;
        }
        if (askedSinceEnd && unsent == 0 && next + slots.size() == count)
            addEnd(batch);
        if (!batch.empty() && m_socket.SendText(batch) < 0) {
            // What this write carried never left; replies to earlier commands may still come.
            while (flight.size() > before) {
                if (flight.back() != kEnd)
                    answerLost(slotOf(flight.back()));
                flightBytes -= commandBytes(flight.back());
                flight.pop_back();
            }
            lost = true;
        }
    };

    // Once a 480 was not answered by a login, the later ones of this pipeline are handed over as
    // they came: a second try would end the same way, and the first one's reason is the status.
    bool refused = false;

    // Reads the reply to the oldest command on its way into its slot (answered as lost when no
    // whole reply came). While the next item waits for a command sent again, the replies of later
    // ones are held: together they stay within kMaxReplyBytes, or the connection is given up.
    std::uint64_t heldBytes = 0;
    auto forget = [&](PipelineSlot& slot) {
        heldBytes -= slot.heldBytes;
        slot.heldBytes = 0;
        slot.lines.clear();
    };
    auto readSlotReply = [&](PipelineSlot& slot) {
        m_blockFailure.clear();
        forget(slot);
        std::uint64_t bytes = 0;
        const int code = ReadStatusLine();
        bool whole = code >= 0;
        if (whole && IsSuccess(code))
            whole = ReadDataBlock(
                [&](std::string& line) {
                    bytes += line.size() + 2;
                    slot.lines.push_back(std::move(line));
                },
                slot.limits);
        if (whole && &slot != &slots.front() && (heldBytes += bytes) > kMaxReplyBytes) {
            m_socket.Close(); // the replies still to come would be read as answers to later commands
            m_blockFailure = "replies held larger than " + std::to_string(kMaxReplyBytes) + " bytes";
            whole = false;
        }
        if (!whole) {
            answerLost(slot);
            loseFlight();
            return;
        }
        setState(slot, State::Answered);
        slot.code = code;
        slot.replyLine = m_replyLine;
        slot.heldBytes = &slot != &slots.front() ? bytes : 0;
    };
    // The reply to the end command (111, or 500 from a server without DATE) answers nothing
    // else, so every reply before it answered its own command. Anything else there is a reply
    // that answers no command, or one read in place of the reply after it: whatever comes next
    // would be taken for the wrong command's, so the connection is closed. A 480 to it is no
    // proof either way; it is read and dropped before a login (the commands go again, the end
    // command behind them) and after a refusal (the refusal ends the caller's work).
    auto readEnd = [&](bool loggingIn) {
        const std::string kept = m_replyLine; // the reply line of the item handed over last
        const int code = ReadStatusLine();
        const std::string line = m_replyLine;
        m_replyLine = kept;
        if (code < 0) {
            loseFlight();
        } else if (!IsEndReply(code) && !(code == 480 && (loggingIn || refused))) {
            m_socket.Close();
            m_statusText = std::string(kEndCommand) + ": reply for another command: " + FieldText(line);
            outOfStep = true;
            loseFlight();
        }
    };
    // The reply to the oldest command on its way: into its slot (returned), or the end command's.
    auto readNext = [&](bool loggingIn) -> PipelineSlot* {
        const std::size_t item = flight.front();
        flightBytes -= commandBytes(item);
        flight.pop_front();
        if (item == kEnd) {
            readEnd(loggingIn);
            return nullptr;
        }
        PipelineSlot& slot = slotOf(item);
        readSlotReply(slot);
        return &slot;
    };

    auto receive = [&] {
        PipelineSlot* read = readNext(false);
        if (read == nullptr || read->code != 480 || refused)
            return;
        PipelineSlot& slot = *read;
        // The commands after it went out before the credentials: their replies are read, dropped,
        // and asked for again after the login.
        const bool again = LogInFor480(slot.command, [&] {
            while (!flight.empty() && !lost) {
                PipelineSlot* later = readNext(true);
                if (later != nullptr && !lost) {
                    forget(*later);
                    setState(*later, State::Unsent);
                }
            }
            if (lost)
                answerLost(slot);
            return !lost;
        });
        refused = !again;
        if (again)
            setState(slot, State::Unsent);
        else if (slot.code == 480)
            slot.replyLine = m_replyLine; // the refusal, or the reply that refused the login
    };

    while (next < count && !outOfStep) {
        send();
        PipelineSlot& slot = slots.front();
        if (slot.state != State::Answered) {
            if (flight.empty())
                answerLost(slot); // nothing on its way can answer it
            else
                receive();
            continue;
        }
        m_replyLine = slot.replyLine;
        m_replyList = std::move(slot.lines);
        forget(slot);
        const PipelineStep step = onReply(next, slot);
        if (step == PipelineStep::Again) {
            ++slot.again;
            setState(slot, State::Unsent);
            continue;
        }
        if (step == PipelineStep::Stop)
            break;
        slots.pop_front();
        ++next;
    }
    // The replies still on their way are read and dropped, so that the next command gets its own,
    // up to the end command's, which is sent now when the last command went out without one.
    if (askedSinceEnd && !lost && !outOfStep) {
        std::string end;
        addEnd(end);
        if (m_socket.SendText(end) < 0)
            loseFlight();
    }
    while (!flight.empty() && !lost)
        readNext(false);
    return outOfStep ? kOutOfStep : lost ? -1 : 0;
}

int CNNTPClient::FetchOverviews(const std::vector<std::string>& numbers, const FetchHandler& onFetched)
{
    m_statusText.clear();
    const bool xover = m_bXOVERUsable;
    bool outOfStep = false;
    const int ended = RunPipeline(
        numbers.size(),
        [&](std::size_t i, PipelineSlot& slot) {
            if (!IsToken(numbers[i])) {
                slot.state = PipelineSlot::State::Answered; // never sent: its result is -1
                return;
            }
            slot.command = (xover ? "XOVER " : "HEAD ") + numbers[i];
            slot.limits = xover ? kOverviewLimits : kHeadLimits;
        },
        [&](std::size_t i, PipelineSlot& slot) {
            const bool fallback = slot.again > 0;
            if (xover && !fallback && IsEmptyOverview(slot.code)) {
                AskHead(slot, numbers[i]);
                return PipelineStep::Again;
            }
            const int result = FetchResult(!xover || fallback, numbers[i], slot.code);
            outOfStep = result == kOutOfStep;
            const FetchStep step = onFetched(i, fallback, result);
            if (step == FetchStep::Stop || outOfStep)
                return PipelineStep::Stop;
            if (step == FetchStep::Next || fallback)
                return PipelineStep::Next; // an article's HEAD is asked for once
            AskHead(slot, numbers[i]);
            return PipelineStep::Again;
        });
    return outOfStep ? kOutOfStep : ended;
}

int CNNTPClient::FetchArticle(const std::string& messageId, const std::string& path)
{
    if (!IsToken(messageId) || messageId.find_first_of("<>") != std::string::npos) {
        m_statusText += "Failed to get article: invalid message-id";
        return -1;
    }
    int code = Exchange("ARTICLE <" + messageId + ">");
    if (code < 0) {
        m_statusText += "Failed to get article";
        return -1;
    }
    if (code == 480)
        return -1; // LogInFor480 wrote why
    if (code != 220) {
        m_statusText += "Failed to get article: " + m_replyLine;
        return -1;
    }

    // The caller has created the file; it is filled, never created here.
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool writeFailed = false;
    std::string line, piece;
    bool atLineStart = true;
    std::uint64_t received = 0;
    auto giveUp = [&](const char* why) {
        // What arrived is not the article.
        if (fd >= 0) {
            [[maybe_unused]] int rc = ::ftruncate(fd, 0);
            ::close(fd);
        }
        m_statusText += why;
        return -1;
    };
    for (;;) {
        bool endOfLine = false;
        if (m_socket.ReadPiece(piece, 64 * 1024, endOfLine) != qs::NetStatus::Ok)
            return giveUp("Failed to get article: connection closed before the end of the article");
        received += piece.size();
        if (received > kMaxArticleBytes) {
            // The rest of the article would be read as the answer to the next command.
            m_socket.Close();
            return giveUp("Failed to get article: the article is larger than 64 MiB");
        }
        if (atLineStart) {
            // Gather enough of a line start to recognise the terminating "." line.
            line += piece;
            if (!endOfLine && line.size() < 3)
                continue;
            if (IsDataBlockEnd(line))
                break;
            // RFC 3977 3.1.1: undo the dot-stuffing, only at a real line start.
            if (line[0] == '.')
                line.erase(0, 1);
        } else {
            line = std::move(piece);
        }
        if (fd >= 0 && !writeFailed && !qs::WriteAll(fd, line))
            writeFailed = true;
        line.clear();
        atLineStart = endOfLine;
    }
    if (fd < 0) {
        m_statusText += "Unable to open cache file";
        return -1;
    }
    if (writeFailed) {
        [[maybe_unused]] int rc = ::ftruncate(fd, 0);
        ::close(fd);
        m_statusText += "Unable to write cache file";
        return -1;
    }
    if (::close(fd) != 0) {
        m_statusText += "Unable to write cache file";
        return -1;
    }
    return 0;
}

int CNNTPClient::ListGroups(CNNTPGroupIndex& list)
{
    list = CNNTPGroupIndex();
    int code = Exchange("LIST");
    if (code < 0) {
        m_statusText += "Failed to get group list ";
        return -1;
    }
    if (code == 480)
        return -1; // LogInFor480 wrote why
    if (code != 215) {
        m_statusText += "Failed to get group list " + m_replyLine;
        return -1;
    }
    m_blockFailure.clear();
    const bool whole = ReadDataBlock(
        [&list](std::string& line) {
            const std::string name = FirstField(line);
            if (!name.empty())
                list.Add(name);
        },
        {UINT64_MAX, kMaxReplyBytes});
    if (!whole) {
        list = CNNTPGroupIndex();
        m_statusText += m_blockFailure.empty()
                            ? "Failed to get group list (connection closed before the end of the list)"
                            : "Failed to get group list (" + m_blockFailure + ")";
        return -1;
    }
    list.Sort();
    return 0;
}

int CNNTPClient::Quit()
{
    m_socket.SendText("QUIT\r\n");
    return m_socket.Close();
}

bool ParseArticleNumber(std::string_view text, int64_t& number)
{
    if (text.empty())
        return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        if (value > (INT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    number = value;
    return true;
}
