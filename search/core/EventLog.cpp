#include "search/core/EventLog.h"

#include "platform/AtomicFile.h"
#include "platform/LineReader.h"
#include "search/core/TextCodecs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every name is exactly seven characters wide so the columns line up in a viewer.
constexpr const char* kTypeNames[4] = {"None   ", "Error  ", "Warning", "Info   "};

// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out)
{
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Splits into lines, each keeping its line end; a last piece without one is a line too.
std::vector<std::string_view> SplitLines(const std::string& data)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < data.size()) {
        size_t nl = data.find('\n', start);
        size_t end = nl == std::string::npos ? data.size() : nl + 1;
        lines.emplace_back(data.data() + start, end - start);
        start = end;
    }
    return lines;
}

// The text loses every CR LF pair (the pieces join with nothing between them, and a pair that
// forms once an inner one is gone goes too); any CR or LF left after that, and a NUL, becomes a
// blank, so a record is always exactly one line. A TAB stays: the text is the last column.
std::string CleanText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n' && !out.empty() && out.back() == '\r')
            out.pop_back();
        else
            out.push_back(c);
    }
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

} // namespace

CEventLog::CEventLog(int level, int maximum, const std::string& appDirectory)
    : m_level(level), m_maximum(maximum), m_clock([] { return std::time(nullptr); })
{
    m_path = appDirectory;
    if (!m_path.empty() && m_path.back() != '/')
        m_path += '/';
    m_path += "Cache/eventlog";

    std::lock_guard<std::mutex> guard(m_lock);
    std::string data;
    if (ReadWholeFile(m_path, data))
        m_lineCount = static_cast<unsigned>(SplitLines(data).size());
}

CEventLog::~CEventLog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    CloseAppendDescriptorLocked();
}

int CEventLog::AppendDescriptorLocked()
{
    if (m_appendFd >= 0) {
        struct stat atPath, kept;
        if (::stat(m_path.c_str(), &atPath) == 0 && ::fstat(m_appendFd, &kept) == 0 &&
            atPath.st_dev == kept.st_dev && atPath.st_ino == kept.st_ino)
            return m_appendFd;
        CloseAppendDescriptorLocked();
    }
    m_appendFd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return m_appendFd;
}

void CEventLog::CloseAppendDescriptorLocked()
{
    if (m_appendFd >= 0)
        ::close(m_appendFd);
    m_appendFd = -1;
}

void CEventLog::SetClock(std::function<std::time_t()> clock)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_clock = std::move(clock);
}

unsigned CEventLog::GetLineCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lineCount;
}

void CEventLog::AddEvent(int type, const char* source, const char* text)
{
    AddEvent(type, std::string_view(source ? source : ""), std::string_view(text ? text : ""));
}

void CEventLog::AddEvent(int type, std::string_view source, std::string_view text)
{
    type = std::clamp(type, 1, 3);
    if (type > m_level.load())
        return;

    CEventRecord record;
    record.typeName = kTypeNames[type];
    // The source is a column of its own: TAB, CR, LF and NUL would break the line format.
    // Nothing secret is logged: an address's credentials (a source may name a news server by one)
    // never reach the file.
    record.source = MaskUrlCredentials(FieldText(source));
    record.text = MaskUrlCredentials(CleanText(text));

    std::lock_guard<std::mutex> guard(m_lock);
    std::time_t now = m_clock();
    std::tm local{};
    char stamp[32] = "";
    if (localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%y/%m/%d %H:%M", &local);
    record.dateTime = stamp;

    std::string line;
    FormatRecord(record, line);

    const int fd = AppendDescriptorLocked();
    if (fd < 0)
        return; // nowhere to report a failure of the log itself
    // One write per record: with O_APPEND concurrent appenders never interleave inside a line.
    bool ok = qs::WriteAll(fd, line);
    ::fdatasync(fd);
    if (!ok)
        return;
    ++m_lineCount;
    TrimLog();
}

void CEventLog::TrimLog()
{
    uint64_t maximum = MaximumUnsigned();
    if (m_lineCount <= 2 * maximum)
        return;

    std::string data;
    if (!ReadWholeFile(m_path, data))
        return;
    std::vector<std::string_view> lines = SplitLines(data);
    // Dropping maximum + 1 lines leaves exactly the newest `maximum` after the append that
    // crossed 2 x maximum; a lowered maximum shrinks the file over several appends.
    size_t drop = static_cast<size_t>(std::min<uint64_t>(maximum + 1, lines.size()));
    std::string kept;
    for (size_t i = drop; i < lines.size(); ++i)
        kept.append(lines[i]);
    // One rename replaces the whole file: a reader or a crash sees the old log or the new one.
    if (!qs::ReplaceFileContents(m_path, kept))
        return; // the log stays as it was; the next append tries again
    m_lineCount = static_cast<unsigned>(lines.size() - drop);
    // The next records go to the new file: opened now, while the trim just found handles free.
    CloseAppendDescriptorLocked();
    AppendDescriptorLocked();
}

void CEventLog::BeginRead()
{
    m_readList.clear();
    m_readCursor = 0;
    m_reading = true;

    std::string data;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!ReadWholeFile(m_path, data))
            return;
    }
    std::vector<CEventRecord> records;
    for (std::string_view line : SplitLines(data)) {
        CEventRecord record;
        if (ParseRecord(std::string(line).c_str(), &record))
            records.push_back(std::move(record));
    }
    uint64_t maximum = MaximumUnsigned();
    size_t first = records.size() > maximum ? records.size() - static_cast<size_t>(maximum) : 0;
    m_readList.assign(std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(first)),
                      std::make_move_iterator(records.end()));
}

bool CEventLog::ReadNext(CEventRecord* record)
{
    if (!m_reading || m_readCursor >= m_readList.size() || !record) {
        m_readList.clear();
        m_readList.shrink_to_fit();
        m_readCursor = 0;
        m_reading = false;
        return false;
    }
    *record = m_readList[m_readCursor++];
    return true;
}

void CEventLog::ClearLog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    int fd = ::open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    m_lineCount = 0;
}

void CEventLog::FormatRecord(const CEventRecord& record, std::string& line)
{
    line.clear();
    line.reserve(record.dateTime.size() + record.typeName.size() + record.source.size() + record.text.size() +
                 5);
    line += record.dateTime;
    line += '\t';
    line += record.typeName;
    line += '\t';
    line += record.source;
    line += '\t';
    line += record.text;
    line += "\r\n";
}

bool CEventLog::ParseRecord(const char* line, CEventRecord* record)
{
    if (!record)
        return false;
    *record = CEventRecord();
    if (!line)
        return false;
    std::string_view rest(line);

    size_t tab = rest.find('\t');
    if (tab == std::string_view::npos || tab + 1 >= rest.size())
        return false;
    std::string dateTime(rest.substr(0, tab));
    rest.remove_prefix(tab + 1);

    tab = rest.find('\t');
    if (tab == std::string_view::npos || tab + 1 >= rest.size())
        return false;
    std::string typeName(rest.substr(0, tab));
    rest.remove_prefix(tab + 1);

    tab = rest.find('\t');
    if (tab == std::string_view::npos)
        return false;
    std::string source(rest.substr(0, tab));
    rest.remove_prefix(tab + 1);

    // The text runs to the line end; a further TAB belongs to it.
    size_t end = rest.find_first_of("\r\n");
    record->dateTime = std::move(dateTime);
    record->typeName = std::move(typeName);
    // Records an older version wrote may hold an address with credentials; none is handed out.
    record->source = MaskUrlCredentials(source);
    record->text = MaskUrlCredentials(rest.substr(0, end));
    return true;
}
