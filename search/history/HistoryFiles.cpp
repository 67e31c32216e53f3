#include "search/history/HistoryFiles.h"

#include "platform/AtomicFile.h"
#include "platform/LineReader.h"
#include "platform/UniqueName.h"
#include "search/articles/ArticleUrl.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"
#include "search/core/HitTable.h"
#include "search/core/TextCodecs.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kEventError = CEventLog::Error;
constexpr int kEventWarning = CEventLog::Warning;
constexpr mode_t kNewFileMode = 0600;

class OptionalLock
{
public:
    explicit OptionalLock(std::mutex* m) : m_mutex(m)
    {
        if (m_mutex)
            m_mutex->lock();
    }
    ~OptionalLock() { Unlock(); }
    void Unlock()
    {
        if (m_mutex)
            m_mutex->unlock();
        m_mutex = nullptr;
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    std::mutex* m_mutex;
};

void LogHistoryEvent(int type, const HistoryRef& ref, const std::string& text)
{
    if (ICoreServices* services = CoreServices()) {
        services->LogEvent(type, ref.eventSource.c_str(), FieldText(text).c_str());
    }
}

// The next field; a run of TABs is one separator and leading TABs are skipped.
bool NextField(std::string_view& rest, std::string_view& field)
{
    size_t begin = rest.find_first_not_of('\t');
    if (begin == std::string_view::npos) {
        rest = {};
        return false;
    }
    rest.remove_prefix(begin);
    size_t end = rest.find('\t');
    if (end == std::string_view::npos)
        end = rest.size();
    field = rest.substr(0, end);
    rest.remove_prefix(end);
    return true;
}

std::string_view WithoutEnding(std::string_view line)
{
    size_t crlf = line.find("\r\n");
    if (crlf != std::string_view::npos)
        return line.substr(0, crlf);
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    return line;
}

int64_t ParseDate(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    uint64_t value = 0;
    constexpr uint64_t kLimit = uint64_t(INT64_MAX);
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + uint64_t(text[i] - '0');
        if (value > kLimit)
            value = kLimit;
    }
    return negative ? -int64_t(value) : int64_t(value);
}

char MarkedColumn(char current, int flags)
{
    if (flags & kHitRead)
        current = 'X';
    if (flags & kHitUnread)
        current = ' ';
    return current;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool TruncateFile(const std::string& path)
{
    qs::FileDescriptor fd = qs::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, kNewFileMode);
    return fd.IsOpen() && fd.Close();
}

bool WriteByteAt(int fd, char c, uint64_t offset)
{
    for (;;) {
        ssize_t n = ::pwrite(fd, &c, 1, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1;
    }
}

const char* KindFolder(HistoryKind kind)
{
    return kind == HistoryKind::AltaVista ? "AVNews" : "NNTPNews";
}

// The message-id field of a history line, if it has one.
bool MessageIdOf(std::string_view line, std::string_view& id)
{
    std::string_view field;
    return NextField(line, field) && NextField(line, id);
}

// Writes a line of an older history: its new mark, if any, is cleared, unless its hit is one of
// those given (hits not reported yet, which stay new until a run reports them).
bool WriteOldLine(qs::AtomicFileWriter& writer, std::string_view text, const KnownMessageIds& stayNew)
{
    std::string_view id;
    if (text.size() > 1 && text[1] == 'X' && HasValidMarkBlock(text) &&
        !(MessageIdOf(text, id) && stayNew.Contains(id)))
        return writer.Write(text.substr(0, 1)) && writer.Write(" ") && writer.Write(text.substr(2));
    return writer.Write(text);
}

} // namespace

std::string HistoryRef::PathOf(std::string_view extension) const
{
    std::string path = appDir;
    size_t start = path.size();
    path += base;
    for (size_t i = start; i < path.size(); ++i)
        if (path[i] == '\\')
            path[i] = '/';
    path += extension;
    return path;
}

std::string HistoryEventSource(HistoryKind kind, const std::string& searchName)
{
    return (kind == HistoryKind::AltaVista ? "AltaVista News: " : "NNTP News: ") + searchName;
}

// ---- Line codec -----------------------------------------------------------------------------

bool FormatHitLine(const CSearchHit& hit, std::string& line)
{
    line.clear();
    if (hit.messageId.empty() || hit.newsgroup.empty() || hit.url.empty())
        return false;
    line.reserve(48 + hit.messageId.size() + hit.subject.size() + hit.newsgroup.size() + hit.from.size() +
                 hit.url.size());
    line += (hit.flags & kHitRead) ? 'X' : ' ';
    line += (hit.flags & kHitNew) ? 'X' : ' ';
    line += "    \t";
    AppendFieldText(line, hit.messageId);
    line += '\t';
    line += std::to_string(hit.date);
    line += '\t';
    AppendFieldText(line, hit.subject.empty() ? std::string_view(" ") : std::string_view(hit.subject));
    line += '\t';
    AppendFieldText(line, hit.newsgroup);
    line += '\t';
    AppendFieldText(line, hit.from.empty() ? std::string_view(" ") : std::string_view(hit.from));
    line += '\t';
    AppendFieldText(line, hit.url);
    line += "\r\n";
    return true;
}

namespace {

// The fields of a history line, as views into it.
struct HitLineFields
{
    int flags = 0;
    std::string_view id, date, subject, group, from, url;
};

bool SplitHitLine(std::string_view line, HitLineFields& f, bool withUrl)
{
    std::string_view rest = WithoutEnding(line);
    std::string_view marks;
    if (!NextField(rest, marks) || !NextField(rest, f.id) || !NextField(rest, f.date) ||
        !NextField(rest, f.subject) || !NextField(rest, f.group) || !NextField(rest, f.from))
        return false;
    f.url = {};
    if (withUrl && !NextField(rest, f.url))
        return false;
    f.flags = (marks[0] == 'X' ? kHitRead : kHitUnread) | (marks.size() > 1 && marks[1] == 'X' ? kHitNew : 0);
    return true;
}

} // namespace

bool ParseHitLine(std::string_view line, CSearchHit& hit, bool withUrl)
{
    HitLineFields f;
    if (!SplitHitLine(line, f, withUrl))
        return false;
    hit.flags = f.flags;
    hit.messageId.assign(f.id);
    hit.date = ParseDate(f.date);
    hit.subject.assign(f.subject);
    hit.newsgroup.assign(f.group);
    hit.from.assign(f.from);
    hit.url.assign(f.url);
    hit.references.clear();
    hit.bytes.clear();
    hit.lines.clear();
    return true;
}

bool HasValidMarkBlock(std::string_view line)
{
    return line.size() >= 7 && (line[0] == 'X' || line[0] == ' ') && (line[1] == 'X' || line[1] == ' ') &&
           line.substr(2, 5) == "    \t";
}

// ---- Making history files -------------------------------------------------------------------

bool CreateHistoryFiles(const std::string& appDir, HistoryKind kind, std::string& base, std::string* error,
                        CreatedHistory* made)
{
    CreatedHistory ignored;
    if (!made)
        made = &ignored;
    *made = {};
    std::string folder = std::string("Cache/") + KindFolder(kind);
    HistoryRef ref{appDir, base, nullptr, kind == HistoryKind::AltaVista ? "AltaVista News" : "NNTP News"};
    if (base.empty()) {
        std::string name;
        if (!qs::CreateUniqueTempBase(appDir + folder, "HST", {".hst", ".bak"}, name, error))
            return false;
        base = folder + "/" + name;
        ref.base = base;
    } else {
        // Only a missing history is made anew, and only when nothing that an interrupted merge
        // left brings it back: a history that is there is never emptied here, and a recovery
        // that fails changes no file.
        const std::string hst = ref.PathOf(".hst");
        if (qs::OpenFile(hst, O_RDONLY).IsOpen()) {
            made->empty = false;
            return true;
        }
        if (errno != ENOENT) {
            if (error)
                *error = "cannot read " + hst + ": " + std::strerror(errno);
            return false;
        }
        const long recovered = RecoverHistory(ref, error);
        if (recovered < 0)
            return false;
        if (PathExists(hst)) {
            *made = {false, recovered};
            return true;
        }
        TruncateFile(ref.PathOf(".tmp"));
    }
    // A file that cannot be created is left for the next load to retry.
    TruncateFile(ref.PathOf(".hst"));
    return true;
}

bool CreateAVHistoryFiles(std::string& base, std::string* error)
{
    ICoreServices* services = CoreServices();
    if (!services) {
        if (error)
            *error = "the home folder is not known yet";
        return false;
    }
    return CreateHistoryFiles(services->GetAppDirectory(), HistoryKind::AltaVista, base, error);
}

bool CreateNNTPHistoryFiles(std::string& base, std::string* error)
{
    ICoreServices* services = CoreServices();
    if (!services) {
        if (error)
            *error = "the home folder is not known yet";
        return false;
    }
    return CreateHistoryFiles(services->GetAppDirectory(), HistoryKind::NewsServer, base, error);
}

// ---- Reading --------------------------------------------------------------------------------

HitListResult ReadHitList(const std::string& path, std::mutex* fileLock, int sortOrder, bool withUrl,
                          bool includeRead)
{
    HitListResult result;
    if (!IsValidHitSortOrder(sortOrder)) {
        result.list = std::make_unique<CSearchHitList>();
        return result;
    }
    // Read into the compact form: the texts go into one buffer, no string per field.
    auto table = std::make_unique<CHitTable>();
    {
        OptionalLock lock(fileLock);
        qs::FileDescriptor fd = qs::OpenFile(path, O_RDONLY);
        if (fd.IsOpen()) {
            qs::LineReader reader(fd.Get());
            qs::LineView line;
            long count = 0;
            HitLineFields f;
            while (reader.Next(line)) {
                ++count;
                if (!includeRead && !line.text.empty() && line.text[0] == 'X')
                    continue;
                if (SplitHitLine(line.text, f, withUrl))
                    table->Append(f.flags, ParseDate(f.date), f.id, f.subject, f.group, f.from, f.url);
            }
            result.lineCount = count;
        } else if (errno != ENOENT) {
            result.error = "Cannot read " + path + ": " + std::strerror(errno);
        }
    }
    table->Sort(sortOrder);
    result.list = std::make_unique<CSearchHitList>(std::move(table));
    return result;
}

KnownMessageIds LoadKnownMessageIds(const HistoryRef& ref, std::string* error)
{
    KnownMessageIds ids;
    OptionalLock lock(ref.fileLock);
    const std::string path = ref.PathOf(".hst");
    const auto cannotRead = [&] {
        if (error)
            *error = "Cannot read " + path + ": " + std::strerror(errno);
        return KnownMessageIds();
    };
    qs::FileDescriptor fd = qs::OpenFile(path, O_RDONLY);
    if (!fd.IsOpen())
        return errno == ENOENT ? std::move(ids) : cannotRead();
    // Ids go to the set in small batches, copied out of the reader's buffer, so that the set
    // can look up several at once.
    constexpr size_t kBatch = 64;
    std::string batchBytes;
    std::vector<size_t> ends;
    std::vector<std::string_view> batch;
    auto flush = [&] {
        batch.clear();
        size_t begin = 0;
        for (size_t end : ends) {
            batch.emplace_back(batchBytes.data() + begin, end - begin);
            begin = end;
        }
        ids.InsertBatch(batch.data(), batch.size());
        batchBytes.clear();
        ends.clear();
    };
    qs::LineReader reader(fd.Get());
    qs::LineView line;
    std::string_view id;
    while (reader.Next(line)) {
        if (!MessageIdOf(line.text, id))
            continue;
        batchBytes.append(id);
        ends.push_back(batchBytes.size());
        if (ends.size() == kBatch)
            flush();
    }
    if (reader.Failed())
        return cannotRead();
    flush();
    return ids;
}

bool FindHitUrl(const HistoryRef& ref, std::string_view key, std::string& url)
{
    OptionalLock lock(ref.fileLock);
    qs::FileDescriptor fd = qs::OpenFile(ref.PathOf(".hst"), O_RDONLY);
    if (!fd.IsOpen())
        return false;
    qs::LineReader reader(fd.Get());
    qs::LineView line;
    while (reader.Next(line)) {
        std::string_view rest = line.text, field;
        if (!NextField(rest, field) || !NextField(rest, field))
            return false;
        if (field != key)
            continue;
        for (int i = 3; i <= 7; ++i)
            if (!NextField(rest, field))
                return false;
        url.assign(field);
        return true;
    }
    return false;
}

// ---- Changing -------------------------------------------------------------------------------

namespace {

// The marks of every history taken aside and not yet run or dropped, by path and ticket.
struct PendingMarks
{
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::set<uint64_t>> tickets;
    uint64_t next = 0;
};

PendingMarks& Pending()
{
    static PendingMarks pending;
    return pending;
}

thread_local CHistoryMarkCapture* t_capture = nullptr;

// Returns once no mark of path taken before `before` is left; no lock may be held.
void WaitForMarksBefore(const std::string& path, uint64_t before)
{
    PendingMarks& p = Pending();
    std::unique_lock<std::mutex> guard(p.mutex);
    p.changed.wait(guard, [&] {
        auto it = p.tickets.find(path);
        return it == p.tickets.end() || *it->second.begin() >= before;
    });
}

// Every change of a history but a read waits here, before its file lock, for the marks taken so far.
void WaitForTakenMarks(const std::string& path)
{
    uint64_t before;
    {
        std::lock_guard<std::mutex> guard(Pending().mutex);
        before = Pending().next;
    }
    WaitForMarksBefore(path, before);
}

bool MarkAllHitsNow(const HistoryRef& ref, int flags)
{
    OptionalLock lock(ref.fileLock);
    qs::FileDescriptor fd = qs::OpenFile(ref.PathOf(".hst"), O_RDWR);
    if (!fd.IsOpen())
        return false;
    // The marks are set through a shared mapping of the file where one can be made: a write
    // per line would cost a system call per hit. The file does not change size under the lock.
    struct stat st;
    uint64_t mappedSize = 0;
    char* mapped = nullptr;
    if (::fstat(fd.Get(), &st) == 0 && st.st_size > 0) {
        void* p =
            ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
        if (p != MAP_FAILED) {
            mapped = static_cast<char*>(p);
            mappedSize = static_cast<uint64_t>(st.st_size);
        }
    }
    bool ok = true;
    qs::LineReader reader(fd.Get());
    qs::LineView line;
    while (ok && reader.Next(line)) {
        if (!HasValidMarkBlock(line.text))
            continue;
        char mark = MarkedColumn(line.text[0], flags);
        if (mark == line.text[0])
            continue;
        if (line.offset < mappedSize)
            mapped[line.offset] = mark;
        else
            ok = WriteByteAt(fd.Get(), mark, line.offset);
    }
    if (mapped) {
        // Written back by the system like any write; a failure to hand the pages over is one.
        ok = ::msync(mapped, mappedSize, MS_ASYNC) == 0 && ok;
        ::munmap(mapped, mappedSize);
    }
    return ok && !reader.Failed();
}

} // namespace

CDeferredHistoryMark::CDeferredHistoryMark(HistoryRef ref, int flags)
    : m_ref(std::move(ref)), m_flags(flags), m_path(m_ref.PathOf(".hst"))
{
    PendingMarks& p = Pending();
    std::lock_guard<std::mutex> guard(p.mutex);
    m_ticket = p.next++;
    p.tickets[m_path].insert(m_ticket);
}

CDeferredHistoryMark::~CDeferredHistoryMark()
{
    Release();
}

void CDeferredHistoryMark::Release()
{
    if (!std::exchange(m_pending, false))
        return;
    PendingMarks& p = Pending();
    {
        std::lock_guard<std::mutex> guard(p.mutex);
        auto it = p.tickets.find(m_path);
        it->second.erase(m_ticket);
        if (it->second.empty())
            p.tickets.erase(it);
    }
    p.changed.notify_all();
}

bool CDeferredHistoryMark::Run()
{
    if (!m_pending)
        return false;
    WaitForMarksBefore(m_path, m_ticket);
    const bool ok = MarkAllHitsNow(m_ref, m_flags);
    Release(); // whoever waits for it goes on
    return ok;
}

CHistoryMarkCapture::CHistoryMarkCapture() : m_outer(t_capture)
{
    t_capture = this;
}

CHistoryMarkCapture::~CHistoryMarkCapture()
{
    t_capture = m_outer;
}

std::vector<std::shared_ptr<CDeferredHistoryMark>> CHistoryMarkCapture::Take()
{
    return std::exchange(m_marks, {});
}

bool MarkAllHits(const HistoryRef& ref, int flags)
{
    if (t_capture) {
        t_capture->m_marks.push_back(std::make_shared<CDeferredHistoryMark>(ref, flags));
        return true;
    }
    WaitForTakenMarks(ref.PathOf(".hst"));
    return MarkAllHitsNow(ref, flags);
}

bool MarkHit(const HistoryRef& ref, std::string_view key, int flags)
{
    WaitForTakenMarks(ref.PathOf(".hst"));
    OptionalLock lock(ref.fileLock);
    qs::FileDescriptor fd = qs::OpenFile(ref.PathOf(".hst"), O_RDWR);
    if (!fd.IsOpen())
        return false;
    qs::LineReader reader(fd.Get());
    qs::LineView line;
    while (reader.Next(line)) {
        std::string_view id;
        if (!MessageIdOf(line.text, id))
            return false;
        if (id != key)
            continue;
        if (!HasValidMarkBlock(line.text))
            return false;
        char mark = MarkedColumn(line.text[0], flags);
        return mark == line.text[0] || WriteByteAt(fd.Get(), mark, line.offset);
    }
    return false;
}

bool ResetRunFile(const HistoryRef& ref, uint32_t maxHits)
{
    // Hits a run that did not end left behind go into the history first; if they cannot, they
    // stay where they are and the run appends after them.
    if (RecoverRunFile(ref, maxHits) < 0)
        return false; // the recovery logged why
    const std::string tmp = ref.PathOf(".tmp");
    if (TruncateFile(tmp))
        return true;
    LogHistoryEvent(kEventWarning, ref, "Cannot empty " + tmp + ": " + std::strerror(errno));
    return false;
}

bool AppendHitToRunFile(const HistoryRef& ref, const CSearchHit& hit)
{
    std::string line;
    if (!FormatHitLine(hit, line))
        return false;
    qs::FileDescriptor fd = qs::OpenFile(ref.PathOf(".tmp"), O_WRONLY | O_APPEND | O_CREAT, kNewFileMode);
    return fd.IsOpen() && AppendRunLines(fd.Get(), line) && fd.Close();
}

bool AppendRunLines(int fd, std::string_view lines)
{
    // One run appends to its run file at a time, so the end found here is where these lines begin.
    struct stat before;
    if (::fstat(fd, &before) != 0)
        return false;
    if (qs::WriteAll(fd, lines))
        return true;
    const int error = errno;
    while (::ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
    }
    errno = error;
    return false;
}

namespace {

// A line the run finished writing: a crash can cut the last one short.
bool IsWholeLine(const qs::LineView& line)
{
    return line.rawLength > line.text.size();
}

// What a merge is for. It decides what a missing run file means, when the history is rewritten
// and whether the merge first waits for the marks taken before it.
enum class MergeKind
{
    RunEnd,         // a run's end: its run file must be there, the history is rewritten and
                    // the run file emptied
    Leftovers,      // what an interrupted run or merge left: no run file holds no hit, the
                    // history is rewritten only when it lacks a hit of B.tmp or B.bak, and B.tmp
                    // is kept unless B.bak was there (see MergeRunFile)
    MissingHistory, // the same for a history found missing, by a caller that may hold the file
                    // lock: no mark is waited for (none applies to a history that is not there)
};

// What a merge took in.
struct MergeResult
{
    unsigned taken = 0;  // lines of B.tmp
    size_t bakLines = 0; // lines of B.bak
    // What a kept B.tmp holds: its hits (each id once; none when it was not kept) and where its
    // last whole line ends. Set once B.tmp was read, even when the merge failed after that.
    size_t runHits = 0;
    uint64_t runFileEnd = 0;
};

// Merges B.tmp into B.hst. The new history is B.tmp's whole lines whose message-id the old
// history does not hold yet, each id once, with their marks, followed by the old history's lines
// with their new marks cleared: B.hst's, at most max(taken, maxHits) lines in all, then every
// line of B.bak whose id B.hst lacks. B.bak is a history an interrupted merge moved aside (an
// older version's merge, or a recovery cut short after the new history took its name): none of
// it is dropped here, the next merge applies the cap. A merge cut short after its rename leaves
// B.tmp's hits in both files, so the ids are compared rather than trusted. The file lock is held
// from the first read of the old history until the new one has taken its name and B.bak is gone;
// B.tmp is emptied only after the rename, and only at a run's end or beside a B.bak (then before
// B.bak goes): what a run that did not end left there was never reported, and stays for the next
// run to report (a B.tmp beside a B.bak is the merged history of an older version's merge, whose
// run had reported its hits).
// The lines of the old history whose hit B.tmp holds keep their new marks (not beside a B.bak,
// whose B.tmp holds old lines too). A file that is there but cannot be read is never taken for
// none. A failure changes no file: it is logged, and its
// text given in error.
bool MergeRunFile(const HistoryRef& ref, uint32_t maxHits, MergeKind kind, MergeResult& result,
                  std::string* error = nullptr)
{
    result = {};
    const std::string hst = ref.PathOf(".hst"), tmp = ref.PathOf(".tmp"), bak = ref.PathOf(".bak");
    OptionalLock* locked = nullptr;
    const auto fail = [&](const std::string& text) {
        if (locked)
            locked->Unlock();
        LogHistoryEvent(kEventError, ref, text);
        if (error)
            *error = text;
        return false;
    };
    const auto cannotRead = [&](const std::string& path) {
        return fail("Cannot read " + path + ": " + std::strerror(errno));
    };

    qs::FileDescriptor tmpFd = qs::OpenFile(tmp, O_RDONLY);
    if (!tmpFd.IsOpen() && (errno != ENOENT || kind == MergeKind::RunEnd))
        return cannotRead(tmp);
    const bool bakThere = PathExists(bak);
    if (!tmpFd.IsOpen() && !bakThere)
        return true; // nothing left over: the history is not even read
    const bool keepRunFile = kind != MergeKind::RunEnd && !bakThere;
    qs::LineView line;
    std::string_view id;
    // The run's ids first: a run file holds one run's hits, a history may hold a million.
    KnownMessageIds runIds;
    if (tmpFd.IsOpen()) {
        qs::LineReader reader(tmpFd.Get());
        while (reader.Next(line)) {
            if (!IsWholeLine(line))
                continue;
            result.runFileEnd = line.offset + line.rawLength;
            if (MessageIdOf(line.text, id))
                runIds.Insert(id);
        }
        if (reader.Failed())
            return cannotRead(tmp);
        if (keepRunFile)
            result.runHits = runIds.size();
    }

    // A mark of every hit asked for before this merge lands in the history it merges.
    if (kind != MergeKind::MissingHistory)
        WaitForTakenMarks(hst);
    OptionalLock lock(ref.fileLock);
    locked = &lock;
    qs::FileDescriptor oldFd = qs::OpenFile(hst, O_RDONLY);
    if (!oldFd.IsOpen() && errno != ENOENT)
        return cannotRead(hst);
    qs::FileDescriptor bakFd = qs::OpenFile(bak, O_RDONLY);
    if (!bakFd.IsOpen() && errno != ENOENT)
        return cannotRead(bak);

    // The run's ids that the old history holds already; B.hst's ids when B.bak is there too.
    KnownMessageIds held, hstIds;
    if (oldFd.IsOpen() && (!runIds.empty() || bakFd.IsOpen())) {
        qs::LineReader reader(oldFd.Get());
        while (reader.Next(line)) {
            if (!MessageIdOf(line.text, id))
                continue;
            if (runIds.Contains(id))
                held.Insert(id);
            if (bakFd.IsOpen())
                hstIds.Insert(id);
        }
        if (reader.Failed() || ::lseek(oldFd.Get(), 0, SEEK_SET) != 0)
            return cannotRead(hst);
    }
    // The lines of B.bak the new history takes: all of them when B.hst is missing, else those
    // whose id it lacks.
    const auto takesBakLine = [&](std::string_view text) {
        std::string_view bakId;
        return oldFd.IsOpen() ? MessageIdOf(text, bakId) && !hstIds.Contains(bakId) : !text.empty();
    };
    size_t bakLines = 0;
    if (bakFd.IsOpen()) {
        qs::LineReader reader(bakFd.Get());
        while (reader.Next(line)) {
            if (!takesBakLine(line.text))
                continue;
            ++bakLines;
            if (MessageIdOf(line.text, id) && runIds.Contains(id))
                held.Insert(id);
        }
        if (reader.Failed() || ::lseek(bakFd.Get(), 0, SEEK_SET) != 0)
            return cannotRead(bak);
    }

    const bool rewrite = kind == MergeKind::RunEnd || held.size() < runIds.size() || bakLines > 0;
    if (rewrite) {
        KnownMessageIds none;
        const KnownMessageIds& stayNew = bakThere ? none : runIds;
        qs::AtomicFileWriter writer(hst);
        bool ok = writer.IsOpen();
        // This run's hits first, with their new marks.
        if (ok && tmpFd.IsOpen()) {
            KnownMessageIds written;
            ok = ::lseek(tmpFd.Get(), 0, SEEK_SET) == 0;
            qs::LineReader reader(tmpFd.Get());
            while (ok && reader.Next(line)) {
                if (!IsWholeLine(line) || !MessageIdOf(line.text, id) || held.Contains(id) ||
                    !written.Insert(id))
                    continue;
                ok = writer.Write(line.text) && writer.Write("\r\n");
                ++result.taken;
            }
            ok = ok && !reader.Failed();
        }
        // Then the old history, newest first, new marks cleared: B.hst up to the cap, then B.bak.
        if (ok && oldFd.IsOpen()) {
            qs::LineReader reader(oldFd.Get());
            for (uint64_t i = result.taken; ok && i < maxHits && reader.Next(line); ++i)
                ok = WriteOldLine(writer, line.text, stayNew) && writer.Write("\r\n");
            ok = ok && !reader.Failed();
        }
        if (ok && bakFd.IsOpen()) {
            qs::LineReader reader(bakFd.Get());
            while (ok && reader.Next(line)) {
                if (!takesBakLine(line.text))
                    continue;
                ok = WriteOldLine(writer, line.text, stayNew) && writer.Write("\r\n");
                ++result.bakLines;
            }
            ok = ok && !reader.Failed();
        }
        if (!ok || !writer.Commit()) {
            result.taken = 0;
            result.bakLines = 0;
            return fail((bakFd.IsOpen() ? "Cannot recover the history from " + bak + " and " + tmp
                                        : "Cannot merge the new hits into " + hst) +
                        ": " + (writer.LastError().empty() ? std::string("read error") : writer.LastError()));
        }
    }
    const bool hadRunFile = tmpFd.IsOpen();
    tmpFd.Close();
    // The hits are in the history now, rewritten or not: a B.tmp that cannot be emptied keeps a
    // copy that the next merge leaves out, and is no failure.
    const bool emptiesRunFile = !keepRunFile && (hadRunFile || result.bakLines > 0);
    const auto emptyRunFile = [&] {
        if (TruncateFile(tmp))
            return true;
        LogHistoryEvent(kEventWarning, ref, "Cannot empty " + tmp + ": " + std::strerror(errno));
        return false;
    };
    // The history holds all B.bak held now. B.tmp is emptied before B.bak goes: beside the
    // history alone, a full B.tmp reads as the hits of a run that did not end, for the next run
    // to report, while what it holds beside a B.bak was reported (an older version's merged
    // history, all of it). A B.tmp that cannot be emptied keeps its B.bak, for the next load.
    if (bakFd.IsOpen() && (!emptiesRunFile || emptyRunFile()) && ::unlink(bak.c_str()) != 0)
        LogHistoryEvent(kEventWarning, ref, "Cannot remove " + bak + ": " + std::strerror(errno));
    lock.Unlock();
    if (emptiesRunFile && !bakFd.IsOpen())
        emptyRunFile();
    return true;
}

// The warning that tells what a recovery brought back, if anything.
void LogRecovery(const HistoryRef& ref, const MergeResult& merged)
{
    if (merged.bakLines > 0)
        LogHistoryEvent(kEventWarning, ref,
                        "History recovered from " + ref.PathOf(".bak") +
                            (merged.taken > 0 ? " and " + ref.PathOf(".tmp") : std::string()));
    else if (merged.taken > 0)
        LogHistoryEvent(kEventWarning, ref,
                        std::to_string(merged.taken) + " hits of an interrupted run recovered from " +
                            ref.PathOf(".tmp"));
}

} // namespace

bool MergeHistory(const HistoryRef& ref, uint32_t maxHits, std::string* error)
{
    MergeResult merged;
    return MergeRunFile(ref, maxHits, MergeKind::RunEnd, merged, error);
}

long RecoverRunFile(const HistoryRef& ref, uint32_t maxHits)
{
    MergeResult merged;
    if (!MergeRunFile(ref, maxHits, MergeKind::Leftovers, merged))
        return -1;
    LogRecovery(ref, merged);
    return static_cast<long>(merged.taken);
}

uint32_t KeepRunFile(const HistoryRef& ref, uint32_t maxHits)
{
    MergeResult merged;
    if (MergeRunFile(ref, maxHits, MergeKind::Leftovers, merged))
        LogRecovery(ref, merged);
    if (merged.runHits == 0)
        return 0;
    // A line cut short by the crash goes: the run's first line would be glued to it.
    const std::string tmp = ref.PathOf(".tmp");
    struct stat st;
    if (::stat(tmp.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > merged.runFileEnd &&
        ::truncate(tmp.c_str(), static_cast<off_t>(merged.runFileEnd)) != 0)
        LogHistoryEvent(kEventWarning, ref,
                        "Cannot cut the unfinished last line of " + tmp + ": " + std::strerror(errno));
    return static_cast<uint32_t>(std::min<size_t>(merged.runHits, UINT32_MAX));
}

long RecoverHistory(const HistoryRef& ref, std::string* error)
{
    MergeResult merged;
    // Nothing of what it brings back is dropped: the next merge applies the cap.
    if (!MergeRunFile(ref, UINT32_MAX, MergeKind::MissingHistory, merged, error))
        return -1;
    LogRecovery(ref, merged);
    return static_cast<long>(merged.taken);
}

long RecoverHistoryAtLoad(const HistoryRef& ref, uint32_t maxHits,
                          std::initializer_list<std::string_view> rewrittenExtensions)
{
    for (std::string_view extension : rewrittenExtensions)
        qs::RemoveAbandonedTempFiles(ref.PathOf(extension));
    return RecoverRunFile(ref, maxHits);
}

bool ClearHistoryFiles(const HistoryRef& ref)
{
    WaitForTakenMarks(ref.PathOf(".hst"));
    OptionalLock lock(ref.fileLock);
    // A history moved aside goes too, or the next load would merge it back.
    const std::string bak = ref.PathOf(".bak");
    bool ok = TruncateFile(ref.PathOf(".hst")) && (::unlink(bak.c_str()) == 0 || errno == ENOENT);
    lock.Unlock();
    return TruncateFile(ref.PathOf(".tmp")) && ok;
}

void PurgeCachedArticles(const HistoryRef& ref, HistoryKind kind,
                         const std::function<void(const std::string& cacheName)>& deleteEntry)
{
    std::vector<std::string> names;
    {
        OptionalLock lock(ref.fileLock);
        qs::FileDescriptor fd = qs::OpenFile(ref.PathOf(".hst"), O_RDONLY);
        if (!fd.IsOpen())
            return;
        qs::LineReader reader(fd.Get());
        qs::LineView line;
        while (reader.Next(line)) {
            std::string_view rest = line.text, field;
            bool complete = true;
            for (int i = 1; i <= 7 && complete; ++i)
                complete = NextField(rest, field);
            if (!complete)
                break;
            if (kind == HistoryKind::NewsServer) {
                names.emplace_back(field);
                continue;
            }
            std::string name;
            if (MakeArticleUrl(std::string(field), name) && !IsNewsArticleUrl(name))
                names.push_back(std::move(name)); // the same key the article display caches under
        }
    }
    // The cache is not touched under the file lock.
    for (const std::string& name : names)
        deleteEntry(name);
}
