#pragma once
// The URL cache: fetched pages and articles kept as files, one per URL, in a folder of their own
// (the home folder's "Cache/UrlCache" in the program; tests pass a temporary folder).
//
// An entry is keyed by its exact URL and stored in a file named by the SHA-256 of the URL, never
// by the URL text. The file starts with a small header that repeats the URL (so a hash collision
// reads as a miss) and the entry type; the body follows. Entries are written to a temporary file
// and renamed into place on commit, so a reader sees a whole entry or none. An open stream keeps
// its entry's data readable even when the entry is replaced or deleted meanwhile (it holds the
// open file); closing the stream is the unlock.
//
// The ordinary entries together are kept within a bound (Limit()): after each commit the least
// recently used are removed until the rest fit; sticky entries are never removed so. An entry
// file's modification time is its last use: set at commit and again whenever a stream opens it,
// so every process sharing the folder sees the same order. An open stream holds a shared flock on
// its file, and trimming leaves an entry so held alone.
//
// Work files (an entry's temporary "new-*", a removal's "gone-*", a fetch's scratch file named
// with a leading '.') live beside the entries. Whoever writes one holds an exclusive flock on it
// for as long as it is written; one nobody holds that is older than an hour was left by a write
// that failed or was cut off, and trimming removes it.
//
// Several CUrlCache objects may work on one folder at once, from any threads and processes; one
// object (which keeps the last error) belongs to one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

enum class CacheEntryType : int
{
    Normal = 0,
    Sticky = 1
};

// Error numbers of failed cache calls (system error numbers, as the callers show them).
enum UrlCacheError : int
{
    kCacheOk = 0,
    kCacheNotFound = 2, // no entry for the URL
    kCacheIoError = 29, // a read or write of the cache files failed
};

class CUrlCacheStream;
class CUrlCacheWriter;

class CUrlCache
{
public:
    // The folder is created (with its parents) on first write when missing.
    explicit CUrlCache(std::string folder);

    // The cache folder of a program whose home folder is appDir (ending with '/').
    static std::string FolderFor(const std::string& appDir);

    // Starts a new entry for url; write its body through the writer, then Commit().
    // Empty when the temporary file cannot be made (error in LastError()).
    std::unique_ptr<CUrlCacheWriter> CreateEntry(const std::string& url);

    // CreateEntry + Write + Commit in one call.
    bool Store(const std::string& url, std::string_view body, CacheEntryType type);

    // Opens url's entry for reading. Empty, with LastError() 2, when the cache does not hold it.
    std::unique_ptr<CUrlCacheStream> RetrieveStream(const std::string& url);

    bool Contains(const std::string& url);

    // Removes url's entry. False (LastError() 2) when there is none.
    bool DeleteEntry(const std::string& url);

    int LastError() const { return m_lastError; }
    const std::string& Folder() const { return m_folder; }

    // The path of url's entry file (exposed for tests and diagnostics).
    std::string EntryPath(const std::string& url) const;

    // The bound on the ordinary entries together, in bytes: 250 MB, or $QUILLSWEEP_URL_CACHE_MB
    // megabytes (of 2^20 bytes) when that is a whole number above 0. Read when the object is made.
    static uint64_t LimitFromEnvironment();
    uint64_t Limit() const { return m_limit; }
    void SetLimit(uint64_t bytes) { m_limit = bytes; }

    // Removes the least recently used ordinary entries until the others fit within Limit(), and
    // the work files that failed or cut-off writes left. spareName (a file name in the folder, as
    // the commit that calls this gives it) is left, as is any entry a stream holds open. Another
    // cache trimming the same folder at once is no error.
    void Trim(const std::string& spareName = std::string());

private:
    friend class CUrlCacheWriter;
    std::string m_folder;
    uint64_t m_limit;
    int m_lastError = kCacheOk;
};

class CUrlCacheWriter
{
public:
    ~CUrlCacheWriter(); // an entry never committed is removed with its temporary file
    CUrlCacheWriter(const CUrlCacheWriter&) = delete;
    CUrlCacheWriter& operator=(const CUrlCacheWriter&) = delete;

    bool Write(std::string_view bytes);
    // Syncs the file and renames it over any older entry of the URL, then trims the cache (the
    // new entry stays).
    bool Commit(CacheEntryType type);

private:
    friend class CUrlCache;
    CUrlCacheWriter(CUrlCache& cache, std::string url, std::string tempPath, int fd);
    CUrlCache& m_cache;
    std::string m_url;
    std::string m_tempPath;
    int m_fd;
    std::size_t m_typeOffset = 0;
    bool m_failed = false;
};

class CUrlCacheStream
{
public:
    ~CUrlCacheStream(); // unlocks (closes) the entry
    CUrlCacheStream(const CUrlCacheStream&) = delete;
    CUrlCacheStream& operator=(const CUrlCacheStream&) = delete;

    uint64_t Size() const { return m_size; }
    CacheEntryType Type() const { return m_type; }
    // Reads up to max bytes of the body from offset; an empty string at the end. Empty optional
    // on a read error.
    std::optional<std::string> Read(uint64_t offset, std::size_t max);
    // The whole body.
    std::optional<std::string> ReadAll();

private:
    friend class CUrlCache;
    CUrlCacheStream(int fd, uint64_t bodyOffset, uint64_t size, CacheEntryType type)
        : m_fd(fd), m_bodyOffset(bodyOffset), m_size(size), m_type(type)
    {
    }
    int m_fd;
    uint64_t m_bodyOffset;
    uint64_t m_size;
    CacheEntryType m_type;
};

} // namespace qs
