#pragma once
// History files of a search. Each search keeps, under a base name B relative to the home
// folder (e.g. "Cache/AVNews/HST1A2B"):
//   B.hst  the history, one line per hit ever reported, latest run first;
//   B.tmp  the hits of the current run, appended as they are found; hits left there by a run
//          that did not end are merged in when the search loads, and stay in B.tmp, unreported,
//          until the next run reports them as its own;
//   B.bak  left only by an interrupted merge of an older version (or a recovery of one cut short
//          after the history was back); whatever it holds that B.hst lacks is merged back.
// A history line is the six-character mark block ("X" in column 0 when read, in column 1 when
// new, else blanks), then TAB-separated message-id, date, subject (" " when empty), newsgroup,
// from (" " when empty) and URL, and CR LF.
//
// The file lock passed to these functions is the search engine's lock; it is null when the
// search has no engine (then no run can be using the files).

#include "search/core/SearchHit.h"
#include "search/history/KnownMessageIds.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class HistoryKind
{
    AltaVista,
    NewsServer
};

// One search's history files and what the operations on them need.
struct HistoryRef
{
    std::string appDir;             // the home folder, ending with '/'
    std::string base;               // the search's base name ('\' separators are read as '/')
    std::mutex* fileLock = nullptr; // the engine's file lock, or null
    std::string eventSource;        // e.g. "AltaVista News: name"; events are logged under it

    std::string PathOf(std::string_view extension) const; // e.g. PathOf(".hst")
};

// The source word of a search's events: "AltaVista News: " or "NNTP News: " + name.
std::string HistoryEventSource(HistoryKind kind, const std::string& searchName);

// ---- Line codec -----------------------------------------------------------------------------

// The history line of hit, CR LF included. TAB, CR, LF and NUL in the fields become blanks.
// False (line empty) when the hit has no message-id, newsgroup or URL: such a hit is not kept.
bool FormatHitLine(const CSearchHit& hit, std::string& line);

// Reads a line (with or without its ending) into hit. Fields are separated by TABs, a run of
// TABs counting as one. False when a field up to from (up to the URL when withUrl) is missing.
bool ParseHitLine(std::string_view line, CSearchHit& hit, bool withUrl);

// True when line starts with a valid mark block: column 0 and 1 each "X" or blank, columns 2-5
// blanks, then a TAB. Only such lines are ever marked in place.
bool HasValidMarkBlock(std::string_view line);

// ---- Making history files -------------------------------------------------------------------

// What CreateHistoryFiles left: empty files, or a history that was there or that RecoverHistory
// brought back, with the hits of B.tmp it took in.
struct CreatedHistory
{
    bool empty = true;
    long recoveredHits = 0;
};

// Gives a search empty history files in appDir + "Cache/AVNews" (or "Cache/NNTPNews"). With an
// empty base a new unique base is made ("Cache/AVNews/HST" + hex digits) whose B.tmp the call
// creates. With a given base (its B.hst could not be opened) only a missing B.hst is made anew:
// first RecoverHistory, then, when that found nothing, B.tmp and B.hst are emptied. A B.hst that
// is there is never emptied. False with a status text when no base could be made, when B.hst is
// there but cannot be read, or when the recovery failed (every file as it was). What it left goes
// into made when given.
bool CreateAVHistoryFiles(std::string& base, std::string* error = nullptr);
bool CreateNNTPHistoryFiles(std::string& base, std::string* error = nullptr);
bool CreateHistoryFiles(const std::string& appDir, HistoryKind kind, std::string& base,
                        std::string* error = nullptr, CreatedHistory* made = nullptr);

// Rebuilds a missing B.hst from what an interrupted merge left, the way RecoverRunFile merges,
// without a cap: B.tmp's whole lines whose message-id B.bak does not hold, then B.bak's lines;
// then B.bak goes (and B.tmp is emptied when B.bak was there), and a warning tells what came
// back. It waits for no mark, so its caller may hold the file lock (and then passes none in ref).
// The number of B.tmp's hits it took in (0 when there was nothing to recover, or only B.bak); -1
// (every file as it was, an error logged, its text in error) when it could not be rebuilt.
long RecoverHistory(const HistoryRef& ref, std::string* error = nullptr);

// ---- Reading --------------------------------------------------------------------------------

struct HitListResult
{
    std::unique_ptr<CSearchHitList> list; // never null
    // Lines in the file (read or not, parsed or not); -1 when the file was not read (missing,
    // unreadable, or a sort code outside 0-7, which is refused before reading).
    long lineCount = -1;
    std::string error; // "Cannot read <path>: <reason>" when the file is there but could not be opened
};

// Reads path (B.hst, or B.tmp for reports) into a list sorted by sortOrder, under fileLock.
// The caller stores lineCount as the search's hit count when path is the .hst file.
HitListResult ReadHitList(const std::string& path, std::mutex* fileLock, int sortOrder, bool withUrl,
                          bool includeRead);

// The set of message-ids in B.hst; empty when there is none. When B.hst is there but cannot be
// opened or read (no handle free, say) the set is empty too, and error, when given, holds
// "Cannot read <path>: <reason>": a run must not take every hit for a new one then.
KnownMessageIds LoadKnownMessageIds(const HistoryRef& ref, std::string* error = nullptr);

// The URL of the first hit in B.hst whose message-id equals key.
bool FindHitUrl(const HistoryRef& ref, std::string_view key, std::string& url);

// ---- Changing -------------------------------------------------------------------------------

// Marks every hit read (flags bit 2) or unread (bit 1; wins over bit 2), one byte per line in
// place. False when B.hst cannot be opened or written. While a CHistoryMarkCapture lives on the
// calling thread, only notes the marking for later and returns true.
bool MarkAllHits(const HistoryRef& ref, int flags);

// A MarkAllHits taken aside, to run later on any thread. From the moment it is taken until it
// has run or is dropped, a merge, a clear, a single mark and a later mark-all of the same history
// wait for it before they take the file lock, so that it takes effect in the order it was asked
// for, even for a search that had no engine (and so no file lock) then. Reads do not wait: a read
// sees each line marked or not. Marks of one history run in the order they were taken.
class CDeferredHistoryMark
{
public:
    CDeferredHistoryMark(HistoryRef ref, int flags);
    ~CDeferredHistoryMark();
    CDeferredHistoryMark(const CDeferredHistoryMark&) = delete;
    CDeferredHistoryMark& operator=(const CDeferredHistoryMark&) = delete;

    // Marks, once (under the file lock); MarkAllHits's result.
    bool Run();

private:
    void Release();

    HistoryRef m_ref;
    int m_flags;
    std::string m_path;
    uint64_t m_ticket;
    bool m_pending = true;
};

// While one lives on a thread, MarkAllHits on that thread is taken aside instead of marking. It
// lets a caller move the marking a search set asks for to a worker without knowing the set's
// files or its lock: the set still names them, in its own MarkAllHits.
class CHistoryMarkCapture
{
public:
    CHistoryMarkCapture();
    ~CHistoryMarkCapture();
    CHistoryMarkCapture(const CHistoryMarkCapture&) = delete;
    CHistoryMarkCapture& operator=(const CHistoryMarkCapture&) = delete;

    // The marks taken aside so far, in the order they were asked for.
    std::vector<std::shared_ptr<CDeferredHistoryMark>> Take();

private:
    CHistoryMarkCapture* m_outer;
    std::vector<std::shared_ptr<CDeferredHistoryMark>> m_marks;
    friend bool MarkAllHits(const HistoryRef& ref, int flags);
};
// The same for the first line whose message-id equals key; false when there is none.
bool MarkHit(const HistoryRef& ref, std::string_view key, int flags);

// Empties B.tmp at the start of a run, after RecoverRunFile: false (B.tmp kept, the run appends
// after its lines) when those hits could not be merged or B.tmp not emptied.
bool ResetRunFile(const HistoryRef& ref, uint32_t maxHits);

// At the start of the first run after the search was loaded, in place of ResetRunFile: what
// B.tmp holds are the hits of a run the program did not live to end, which no run has reported
// yet. They are merged where the history lacks them (RecoverRunFile) and stay in B.tmp, cut
// after its last whole line, for this run to report with its own hits. The number of hits B.tmp
// holds (each message-id once); 0 beside a B.bak, whose B.tmp is emptied as RecoverRunFile does.
uint32_t KeepRunFile(const HistoryRef& ref, uint32_t maxHits);

// Appends hit's line to B.tmp; false when the hit cannot be kept or the write fails.
bool AppendHitToRunFile(const HistoryRef& ref, const CSearchHit& hit);
// Appends whole hit lines to a run file open for appending. A write cut short (a full disk) is
// cut off again: a part of a line left at the end would be glued to the next line appended and
// hide that hit's message-id. False when the lines are not all written.
bool AppendRunLines(int fd, std::string_view lines);

// Merges the run's hits (B.tmp) into B.hst: the new history is B.tmp's lines whose message-id
// B.hst does not hold yet (each id once; a last line without its ending, cut short by a crash,
// is left out), followed by the old history's lines with their new marks cleared (but for the
// hits B.tmp holds: hits an interrupted run left, which this run reports), at most
// max(lines taken from B.tmp, maxHits) lines in all, and by the lines of a B.bak that B.hst
// lacks (all of them when B.hst is missing). Built in a temporary file and renamed over B.hst
// under the file lock; B.bak is removed and B.tmp emptied only after that succeeded, B.tmp first
// (a B.tmp that cannot be emptied is a warning, no failure: its hits are in the history, and the
// next merge leaves them out; a B.bak beside it stays, for the next load to empty it). A history
// that is there but cannot be read is never taken for an empty one. A failure leaves every file as
// it was, logs an error event and returns false, with the event's text in error when given.
bool MergeHistory(const HistoryRef& ref, uint32_t maxHits, std::string* error = nullptr);

// The same merge for what a run or a merge left when it did not end (the program died before
// the merge, or the merge failed): hits in B.tmp, a B.bak beside or instead of B.hst. Nothing is
// rewritten when B.hst holds them all already. The hits merged keep their new marks, and B.tmp
// keeps them, for the next run to report (KeepRunFile); only beside a B.bak, which an older
// version's merge left, is B.tmp emptied (as MergeHistory empties it): its run had reported them.
// A warning event tells what was recovered. Before anything empties B.tmp. The number of B.tmp's
// hits that the history lacked, -1 when they could not be merged (every file is then kept).
long RecoverRunFile(const HistoryRef& ref, uint32_t maxHits);

// When a search is loaded, before any run: removes what a rewrite of one of its files (B.hst and
// the other extensions given) left when the program died in mid-write, then RecoverRunFile. The
// number of hits recovered, -1 when the recovery failed and left every file for the next load.
long RecoverHistoryAtLoad(const HistoryRef& ref, uint32_t maxHits,
                          std::initializer_list<std::string_view> rewrittenExtensions = {".hst"});

// Empties B.hst (under the file lock) and B.tmp, and removes B.bak.
bool ClearHistoryFiles(const HistoryRef& ref);

// Calls deleteEntry with the URL-cache name of every hit's article in B.hst. AltaVista: only
// URLs containing "msg@", named by their "plain@" form with %XX decoded; news server: the URL
// as stored. The walk stops at the first line with fewer than seven fields.
void PurgeCachedArticles(const HistoryRef& ref, HistoryKind kind,
                         const std::function<void(const std::string& cacheName)>& deleteEntry);
