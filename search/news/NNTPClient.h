#pragma once
// NNTP reader client (RFC 3977, with the RFC 2980 extensions XHDR, XPAT and XOVER and RFC 4643
// AUTHINFO USER/PASS) for the news-server search thread and the news fetcher. Every exchange is
// blocking; the capability probes and the per-article fetches of a search are pipelined (RFC 3977
// section 3.5), each reply still handled in the order of its command. Each operation leaves a
// human-readable status text. Another thread may call Quit to end a blocked exchange: the
// worker's read then fails and its operation reports a lost connection.

#include "search/net/SocketClient.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CNNTPGroupIndex;

class CNNTPClient
{
public:
    CNNTPClient();
    virtual ~CNNTPClient();
    CNNTPClient(const CNNTPClient&) = delete;
    CNNTPClient& operator=(const CNNTPClient&) = delete;

    // The server port: 119, or QUILLSWEEP_NNTP_PORT when that names a valid port.
    static int NntpPort();

    // 0 connected (and authenticated when a user name was given); 1 the name cannot be resolved;
    // 2 no connection; 3 the greeting (or the reply to MODE READER) refuses service; 4 no
    // greeting; -1 authentication failed.
    int Connect(const std::string& server, const std::string& user, const std::string& password);
    // 0 accepted; 2 no permission or an unexpected reply; 3 the connection ended; 4 rejected.
    // An empty user name reuses the credentials of an earlier call.
    int Authenticate(const std::string& user, const std::string& password);
    // The status code of the reply, -1 when no status line came. With multiLine, a success reply
    // is followed by its data block, which must end with its "." line (else -1: cut short) within
    // kMaxReplyBytes (else -1, and the connection is closed: it is out of step).
    int SendCommand(const std::string& command, bool multiLine);
    // Reads a data block into the reply list. False when it was cut short or too large.
    bool ReadTextList();
    // True when the server offers XPAT or XHDR and its overview format is usable.
    bool ProbeCapabilities();
    // 211 selected; 480 the server wants credentials that a login did not give (the status text
    // says why, as LogInFor480 wrote it); -1 otherwise: no such group, access denied (502), no
    // reply (the connection was lost), or a reply whose count, first or last article number is
    // not a number that fits in 63 bits (a protocol error); the status text says which.
    int SelectGroup(const std::string& group);
    // 221 with the matching article numbers in the reply list; otherwise the failing code, -1
    // (no reply, or a reply holding more entries than the range has articles) or 0 (no search
    // command available). Entries whose article number is malformed are skipped and noted
    // (SkippedEntries).
    int SearchHeader(const std::string& header, const std::string& words, const std::string& range,
                     bool noCase, bool any);
    // 0 when the reply list holds one overview line (XOVER) or the header lines (HEAD); else -1,
    // kGone or kOutOfStep. Sent as a pipeline of one (FetchOverviews), and an empty overview asks
    // for the HEAD as there.
    int FetchOverview(const std::string& number);
    // 0 when the reply list holds the header lines of the article; else -1, kGone or kOutOfStep.
    int FetchHead(const std::string& number);
    // The replies are out of step with the commands: a reply for another article than the one
    // asked for (the overview line's number, the number of a HEAD's 221, or its message-id when
    // none of the header's Message-ID lines names it), or a pipeline's end command answered by
    // another reply. The connection is closed, and the status text names the command and the
    // reply.
    static constexpr int kOutOfStep = -2;
    // The server has no such article (423, 430): cancelled or expired since the search listed it.
    // Such a reply names no article, so within a pipeline only its end proves it answered this
    // one. An XOVER answered by an empty 224 proves nothing of the kind (INN says so of an article
    // it has no overview for, gone or only missing from its overview database): the article's
    // HEAD is asked for, and its reply is the result.
    static constexpr int kGone = -3;

    // What FetchOverviews does once the caller has handled an article's reply.
    enum class FetchStep
    {
        Next, // on to the next article
        Head, // fetch this article's HEAD: its reply is handed over next, before any later article's
        Stop, // no further article; the replies still on their way are read and dropped
    };
    // (index into numbers, whether the reply answers a HEAD (asked for by FetchStep::Head, or
    // after an empty overview), the result FetchOverview or FetchHead gives for the reply)
    using FetchHandler = std::function<FetchStep(std::size_t index, bool head, int result)>;
    // FetchOverview for each article of numbers, in order, with the commands pipelined (RFC 3977
    // section 3.5): up to a window of them are sent before their replies are read. onFetched sees
    // every article's result in the order of numbers, with the reply line and reply list as the
    // one-by-one calls leave them; a reply that never came (a lost or closed connection) gives -1
    // and an empty reply line. Nothing is handed over once onFetched says Stop or after a
    // kOutOfStep. The replies held while an article waits for its HEAD stay within
    // kMaxReplyBytes, or the connection is closed. The status text is emptied first; it says why
    // when a reply was out of step or a 480 was not answered by a login (LogInFor480, for the
    // first such 480: the later ones of the same call are handed over without another try).
    // Returns 0 when the replies ended in step (RunPipeline), so that every kGone handed over
    // answered its own command; kOutOfStep when they did not; -1 when the connection was lost
    // before that was shown.
    int FetchOverviews(const std::vector<std::string>& numbers, const FetchHandler& onFetched);

    // The pipeline's window: at most kPipelineWindow articles from the one being handled to the
    // last one asked for (their replies are what is held in memory), and at most kPipelineBytes of
    // commands sent and not yet answered. The byte bound keeps a pipeline from deadlocking: that
    // much always fits in the socket buffers, so a send never waits for a server that is itself
    // waiting for its replies to be read.
    static constexpr std::size_t kPipelineWindow = 1024;
    static constexpr std::size_t kPipelineBytes = 8 * 1024;

    // 0 when the whole article (up to its "." CR LF line, at most kMaxArticleBytes) is in the
    // existing file at path; else -1, with the file emptied.
    int FetchArticle(const std::string& messageId, const std::string& path);
    // 0 when list holds every group name of the server, in the order listed, each once and
    // sorted (CNNTPGroupIndex); else -1 (list emptied).
    int ListGroups(CNNTPGroupIndex& list);
    // Both add why they failed to the status text (after the greeting Connect left there), but
    // for a 480 that no login answered: LogInFor480's text is then the status text.
    // Sends QUIT, reads no reply, closes. May be called from another thread. 0.
    int Quit();

    // What callers read.
    const std::string& StatusText() const { return m_statusText; }
    const std::string& ReplyLine() const { return m_replyLine; }
    const std::string& Group() const { return m_group; }
    const std::string& ArticleCount() const { return m_articleCount; }
    const std::string& FirstArticle() const { return m_firstArticle; }
    const std::string& LastArticle() const { return m_lastArticle; }
    const std::vector<std::string>& ReplyList() const { return m_replyList; }
    // The entries the last SearchHeader skipped as malformed: how many, and the first few of them
    // as fields of a line (TAB, CR, LF and NUL made blanks).
    std::uint64_t SkippedEntryCount() const { return m_skippedCount; }
    const std::vector<std::string>& SkippedEntries() const { return m_skipped; }
    const std::vector<std::string>& RequiredOverviewFields() const { return m_requiredOverviewFields; }
    // Index among the overview fields after the article number of Subject, From, Date,
    // Message-ID, References, Bytes, Lines.
    const std::array<int, 7>& OverviewPositions() const { return m_overviewPositions; }
    bool IsXPATUsable() const { return m_bXPATUsable; }
    bool IsXHDRUsable() const { return m_bXHDRUsable; }
    bool IsXOVERUsable() const { return m_bXOVERUsable; }
    // For callers that already know the server's commands (and tests of the fallbacks).
    void SetCapabilities(bool xpat, bool xhdr, bool xover)
    {
        m_bXPATUsable = xpat;
        m_bXHDRUsable = xhdr;
        m_bXOVERUsable = xover;
    }

    CSocketClient& Socket() { return m_socket; }

    // Bounds of the replies whose size nothing else bounds: a list of groups or of the overview
    // format, a header block, an article.
    static constexpr std::uint64_t kMaxReplyBytes = std::uint64_t(64) << 20;
    static constexpr std::uint64_t kMaxHeaderBytes = std::uint64_t(4) << 20;
    static constexpr std::uint64_t kMaxArticleBytes = std::uint64_t(64) << 20;
    // Articles that may arrive between GROUP and a search of the open range "start-".
    static constexpr std::uint64_t kRangeSlack = 1000;

private:
    struct BlockLimits
    {
        std::uint64_t maxLines;
        std::uint64_t maxBytes;
    };
    // The overview of one article is one line; a header block is bounded by kMaxHeaderBytes.
    static constexpr BlockLimits kOverviewLimits{1, CSocketClient::kMaxLineLength + 2};
    static constexpr BlockLimits kHeadLimits{UINT64_MAX, kMaxHeaderBytes};
    using LineSink = std::function<void(std::string& line)>;

    // One command of a pipeline (RunPipeline) and its reply.
    struct PipelineSlot
    {
        enum class State
        {
            Unsent,
            Sent,
            Answered,
        };
        std::string command;
        BlockLimits limits{UINT64_MAX, kMaxReplyBytes};
        State state = State::Unsent;
        int code = -1; // the status code, -1 when no whole reply came
        std::string replyLine;
        std::vector<std::string> lines; // the data block of a 2xx reply
        std::uint64_t heldBytes = 0;    // the size of lines while it waits for an earlier item
        unsigned again = 0;             // how often the caller sent it again (PipelineStep::Again)
    };
    // What a pipeline's caller does after a reply: go on, send the slot's (new) command again, or
    // end.
    enum class PipelineStep
    {
        Next,
        Again,
        Stop,
    };
    // Runs count commands through a pipeline (RFC 3977 3.5) within the window. makeSlot fills slot
    // index with its command (or answers it at once); onReply is called in index order, with the
    // reply line and reply list set from the slot. A 480 reply is answered as Exchange answers it
    // (LogInFor480); after a login that command and the ones after it are sent again. After a 480
    // that no login answered, the later 480s are handed over as they came.
    // A reply that names nothing (a 423) cannot show by itself that it answers its own command:
    // a reply nobody asked for puts every later one a command behind. So the last command sent
    // is always DATE, whose reply answers nothing else, and the replies read up to its reply were
    // in step (0). Another reply in its place closes the connection, and nothing more is handed
    // over: kOutOfStep, with the status text naming the reply. -1 when the connection was lost
    // first.
    int RunPipeline(std::size_t count, const std::function<void(std::size_t, PipelineSlot&)>& makeSlot,
                    const std::function<PipelineStep(std::size_t, PipelineSlot&)>& onReply);

    // Sends a command and reads its status line into m_replyLine. A 480 reply logs in when
    // LogInFor480 says so, and the command is sent once more. The code, or -1.
    int Exchange(const std::string& command);
    // RFC 4643 2.1: whether a 480 reply (m_replyLine) is answered by logging in with the stored
    // credentials, after which the command is sent again. Only until a login succeeded on the
    // connection: a 480 after that means the credentials are not enough, and a server that keeps
    // asking would be fed logins without end; the status text becomes "Authentication rejected: "
    // and the reply. beforeLogin runs just before a login (false: none is made). True when the
    // login succeeded (the status text is then as it was); after a failed one, Authenticate's
    // text says why. Without a user name the status text asks for one: command (as sent) + ": the
    // server requires authentication; set the user name and password in the news server's
    // properties".
    bool LogInFor480(const std::string& command, const std::function<bool()>& beforeLogin = nullptr);
    // What FetchOverview or FetchHead of number gives for the reply just read (code, reply line
    // and list).
    int FetchResult(bool head, const std::string& number, int code);
    // An XOVER reply that holds no overview line (the reply list as the pipeline left it).
    bool IsEmptyOverview(int code) const;
    // Makes slot ask for the HEAD of number when it goes out again.
    static void AskHead(PipelineSlot& slot, const std::string& number);
    int FetchOne(const std::string& number, bool head);
    int ReadStatusLine();
    bool SendLine(const std::string& line);
    // Reads a data block (RFC 3977 3.1.1): dot-unstuffed lines up to the "." CR LF line, each
    // handed to onLine. False when the connection ended first, or when the block grew beyond
    // limits: the connection is then closed, since the rest of the block would be read as the next
    // reply.
    bool ReadDataBlock(const LineSink& onLine, const BlockLimits& limits);
    // A command whose success reply carries a data block read within limits. The status code, or
    // -1 (no reply, or the block was cut short or too large).
    int SendBlockCommand(const std::string& command, const BlockLimits& limits, const LineSink& onLine);
    // SendBlockCommand into the reply list (emptied first, and again on failure).
    int SendListCommand(const std::string& command, const BlockLimits& limits);
    // The most entries a search of range in the selected group can return.
    std::uint64_t RangeEntryLimit(const std::string& range) const;
    void NoteSkippedEntry(const std::string& line);

    CSocketClient m_socket;
    std::array<int, 7> m_overviewPositions{0, 1, 2, 3, 4, 5, 6};
    std::string m_statusText;
    std::string m_replyLine;
    std::string m_group;
    std::string m_articleCount;
    std::string m_firstArticle;
    std::string m_lastArticle;
    std::vector<std::string> m_replyList;
    std::string m_blockFailure; // why the last data block was refused, "" when it was not
    std::uint64_t m_skippedCount = 0;
    std::vector<std::string> m_skipped;
    int64_t m_groupFirst = 0, m_groupLast = 0;
    std::vector<std::string> m_requiredOverviewFields;
    bool m_bXPATUsable = false;
    bool m_bXHDRUsable = false;
    bool m_bXOVERUsable = false;
    std::string m_user;
    std::string m_password;
    bool m_authenticating = false;
    bool m_authenticated = false; // on the current connection
    std::string m_authText;
};

// Escapes the wildmat specials of a word ('[', ']', '*', '?', '\') with a backslash so that
// XPAT matches it literally; with noCase each ASCII letter becomes a bracket pair such as [Tt].
std::string XpatWordPattern(const std::string& word, bool noCase);

// An article number (RFC 3977 section 6: decimal digits, leading zeroes allowed). Numbers are
// taken up to 2^63 - 1, what servers with 64-bit article numbers use; a longer number is refused,
// never cut short. False for anything else.
bool ParseArticleNumber(std::string_view text, int64_t& number);

// The opening of an NNTP session (RFC 3977 sections 5.1 and 5.3), shared by the reader and the
// posting client: the connection, a greeting of 200 or 201, then MODE READER, which modeReader
// sends; it returns the reply code (-1 when none came) and the reply line. A 4xx reply but 480
// (the server wants credentials first) refuses service, and so does 502 (reading not allowed).
// Returns 0 with status "NNTP server ready: " + greeting, or a Connect result (1 bad name, 2 no
// connection, 3 refused, 4 no reply) with the reason in status; on failure the connection is
// closed.
int OpenNntpSession(CSocketClient& socket, const std::string& server,
                    const std::function<int(std::string& reply)>& modeReader, std::string& status);
