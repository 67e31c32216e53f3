#pragma once
// The program's event log: one text line per record in Cache/eventlog below the home folder,
//   date "%y/%m/%d %H:%M" TAB type name (7 chars) TAB source TAB text CR LF
// appended by any thread, read back by the UI thread, trimmed to the newest records once the
// file holds more than twice the configured maximum.
//
// The file stays open for appending between records, so that a record needs no new handle: when
// the process has none left ("Too many open files"), what happens then (a run's failure, its end)
// is still written. It is opened again when the file at the path is another one (a trim renamed
// a new file over it, or it was removed).

#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CEventRecord
{
public:
    std::string dateTime;
    std::string typeName;
    std::string source;
    std::string text;
};

class CEventLog
{
public:
    enum Type
    {
        None = 0,
        Error = 1,
        Warning = 2,
        Info = 3
    };

    // appDirectory is the home folder (a missing trailing '/' is added); the file is
    // appDirectory + "Cache/eventlog". Counts the lines of an existing file.
    CEventLog(int level, int maximum, const std::string& appDirectory);
    ~CEventLog();
    CEventLog(const CEventLog&) = delete;
    CEventLog& operator=(const CEventLog&) = delete;

    // Appends one record when type (clamped into 1..3) is not above the level. Any thread.
    void AddEvent(int type, const char* source, const char* text);
    // The same for texts that may hold any byte (a NUL among them becomes a blank).
    void AddEvent(int type, std::string_view source, std::string_view text);

    // Loads the file; ReadNext then hands out its newest `maximum` well-formed records, oldest
    // first. UI thread only.
    void BeginRead();
    bool ReadNext(CEventRecord* record);

    void ClearLog();

    // The EventLevel and MaxEvents settings; may be changed while workers append.
    void SetLevel(int level) { m_level.store(level); }
    int GetLevel() const { return m_level.load(); }
    void SetMaximum(int maximum) { m_maximum.store(maximum); }
    int GetMaximum() const { return m_maximum.load(); }

    unsigned GetLineCount() const;
    const std::string& GetPath() const { return m_path; }

    // Where "now" comes from; tests fix it.
    void SetClock(std::function<std::time_t()> clock);

    static void FormatRecord(const CEventRecord& record, std::string& line);
    static bool ParseRecord(const char* line, CEventRecord* record);

private:
    void TrimLog(); // m_lock held
    // The descriptor to append to, (re)opened when it no longer names the file at the path; -1
    // when the file cannot be opened. m_lock held.
    int AppendDescriptorLocked();
    void CloseAppendDescriptorLocked();
    // MaxEvents is a DWORD setting: a negative int means a very large unsigned value.
    uint64_t MaximumUnsigned() const { return static_cast<uint32_t>(m_maximum.load()); }

    std::atomic<int> m_level;
    std::atomic<int> m_maximum;
    std::vector<CEventRecord> m_readList;
    size_t m_readCursor = 0;
    bool m_reading = false;
    unsigned m_lineCount = 0;
    int m_appendFd = -1; // m_lock
    std::string m_path;
    mutable std::mutex m_lock;
    std::function<std::time_t()> m_clock;
};
