#include "platform/UrlCache.h"

#include "platform/LineReader.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qs {

namespace {

constexpr std::string_view kMagic = "QSURLCACHE1 ";
constexpr std::size_t kMaxUrlBytes = 64 * 1024;
constexpr uint64_t kMegabyte = 1024 * 1024;
constexpr uint64_t kDefaultLimitMegabytes = 250;
constexpr long long kMaxLimitMegabytes = 1LL << 30; // keeps the byte count far from overflowing
constexpr std::string_view kEntrySuffix = ".entry";
constexpr std::size_t kHashChars = 64;
constexpr std::string_view kNewPrefix = "new-";
constexpr std::string_view kGonePrefix = "gone-";
// A work file nobody holds is still left this long: its writer may have made it a moment ago and
// not have taken its lock yet.
constexpr time_t kStaleWorkFileSeconds = 60 * 60;

bool PreadAll(int fd, char* p, std::size_t n, uint64_t offset, std::size_t& got)
{
    got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool EnsureFolder(const std::string& folder)
{
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return true;
    if (!std::filesystem::create_directories(folder, ec) && ec)
        return false;
    ::chmod(folder.c_str(), 0700); // cached pages are the user's own reading
    return true;
}

void SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct CloseOnExit
{
    int fd;
    ~CloseOnExit() { ::close(fd); }
};

timespec Now()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

bool Earlier(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Stamps the entry as used now, in its modification time. Set from the clock rather than left
// to the kernel, whose own stamps move by clock ticks: too coarse to order uses a moment apart.
void MarkUsed(int fd)
{
    const timespec times[2] = {{0, UTIME_OMIT}, Now()};
    ::futimens(fd, times);
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool IsEntryName(std::string_view name)
{
    return name.size() == kHashChars + kEntrySuffix.size() && name.substr(kHashChars) == kEntrySuffix &&
           std::all_of(name.begin(), name.begin() + kHashChars,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsWorkFileName(std::string_view name)
{
    return StartsWith(name, kNewPrefix) || StartsWith(name, kGonePrefix) ||
           (name.size() > 1 && name[0] == '.' && name != "..");
}

bool IsStale(const struct stat& st, time_t now)
{
    return now - st.st_mtim.tv_sec > kStaleWorkFileSeconds;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The type an entry file's header gives; none for a file that is not an entry of ours.
std::optional<CacheEntryType> EntryTypeOf(int fd)
{
    char head[kMagic.size() + 1];
    std::size_t got = 0;
    if (!PreadAll(fd, head, sizeof head, 0, got) || got != sizeof head ||
        std::string_view(head, kMagic.size()) != kMagic)
        return std::nullopt;
    return head[kMagic.size()] == '1' ? CacheEntryType::Sticky : CacheEntryType::Normal;
}

// A work file is removed only when nobody holds it (its writer holds it for as long as it
// writes) and it is old, judged again on the file held.
void RemoveLeftover(int dirFd, const char* name, time_t now)
{
    int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return; // removed by its writer or another trim meanwhile
    CloseOnExit closer{fd};
    struct stat held
    {
    };
    struct stat named
    {
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && IsStale(held, now) &&
        ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
        ::unlinkat(dirFd, name, 0);
}

enum class Removal
{
    Removed, // by this trim
    Gone,    // by someone else: replaced by a newer commit, deleted, or removed by another trim
    Kept
};

// Puts a newer entry that a removal had moved aside back under its name, unless a newer one
// still has come in meanwhile.
void PutBack(int dirFd, const char* aside, const char* name)
{
    if (::renameat2(dirFd, aside, dirFd, name, RENAME_NOREPLACE) == 0)
        return;
    // Without RENAME_NOREPLACE on this file system a link refuses an existing name as well.
    if (errno == EEXIST || ((errno == EINVAL || errno == ENOSYS) &&
                            (::linkat(dirFd, aside, dirFd, name, 0) == 0 || errno == EEXIST))) {
        ::unlinkat(dirFd, aside, 0);
        return;
    }
    ::renameat(dirFd, aside, dirFd, name);
}

Removal RemoveEntry(int dirFd, const std::string& folder, const std::string& name, const timespec& used)
{
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Removal::Gone : Removal::Kept;
    CloseOnExit closer{fd};
    // A stream reading it holds a shared lock; another trim at it, an exclusive one.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return Removal::Kept;
    struct stat held
    {
    };
    struct stat named
    {
    };
    if (::fstat(fd, &held) != 0)
        return Removal::Kept;
    if (held.st_nlink == 0)
        return Removal::Gone;
    if (Earlier(used, held.st_mtim) || EntryTypeOf(fd) != CacheEntryType::Normal)
        return Removal::Kept; // used since the folder was read, or now a sticky entry
    if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Removal::Gone : Removal::Kept;
    if (!SameFile(held, named))
        return Removal::Gone;
    // A commit may rename a newer entry over the name at any moment, and that one must stay: the
    // file is first moved to a name of this removal's own, and removed there only when it is the
    // one held.
    std::string aside = folder + "/" + std::string(kGonePrefix) + "XXXXXX";
    int placeholder = ::mkostemp(aside.data(), O_CLOEXEC);
    if (placeholder < 0)
        return Removal::Kept;
    ::close(placeholder);
    const std::string asideName = aside.substr(folder.size() + 1);
    if (::renameat(dirFd, name.c_str(), dirFd, asideName.c_str()) != 0) {
        const bool gone = errno == ENOENT;
        ::unlinkat(dirFd, asideName.c_str(), 0);
        return gone ? Removal::Gone : Removal::Kept;
    }
    struct stat moved
    {
    };
    if (::fstatat(dirFd, asideName.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, moved)) {
        ::unlinkat(dirFd, asideName.c_str(), 0);
        return Removal::Removed;
    }
    PutBack(dirFd, asideName.c_str(), name.c_str());
    return Removal::Gone;
}

} // namespace

CUrlCache::CUrlCache(std::string folder) : m_folder(std::move(folder)), m_limit(LimitFromEnvironment())
{
    while (m_folder.size() > 1 && m_folder.back() == '/')
        m_folder.pop_back();
}

std::string CUrlCache::FolderFor(const std::string& appDir)
{
    std::string dir = appDir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + "Cache/UrlCache";
}

uint64_t CUrlCache::LimitFromEnvironment()
{
    if (const char* text = std::getenv("QUILLSWEEP_URL_CACHE_MB")) {
        char* end = nullptr;
        long long megabytes = std::strtoll(text, &end, 10);
        if (end != text && *end == '\0' && megabytes > 0 && megabytes <= kMaxLimitMegabytes)
            return static_cast<uint64_t>(megabytes) * kMegabyte;
    }
    return kDefaultLimitMegabytes * kMegabyte;
}

void CUrlCache::Trim(const std::string& spareName)
{
    DIR* dir = ::opendir(m_folder.c_str());
    if (dir == nullptr)
        return;
    const int dirFd = ::dirfd(dir);
    struct Entry
    {
        std::string name;
        uint64_t size;
        timespec used;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    const time_t now = Now().tv_sec;
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        struct stat st
        {
        };
        if (::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (IsEntryName(name)) {
            entries.push_back({std::string(name), static_cast<uint64_t>(st.st_size), st.st_mtim});
            total += static_cast<uint64_t>(st.st_size);
        } else if (IsWorkFileName(name) && IsStale(st, now)) {
            RemoveLeftover(dirFd, d->d_name, now);
        }
    }
    if (total > m_limit) {
        // Only now, with the bound perhaps passed, are the headers read: sticky entries do not count.
        std::vector<Entry> ordinary;
        uint64_t ordinaryTotal = 0;
        for (Entry& e : entries) {
            int fd = ::openat(dirFd, e.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            const auto type = EntryTypeOf(fd);
            ::close(fd);
            if (type == CacheEntryType::Normal) {
                ordinaryTotal += e.size;
                ordinary.push_back(std::move(e));
            }
        }
        std::sort(ordinary.begin(), ordinary.end(), [](const Entry& a, const Entry& b) {
            return Earlier(a.used, b.used) || (!Earlier(b.used, a.used) && a.name < b.name);
        });
        for (const Entry& e : ordinary) {
            if (ordinaryTotal <= m_limit)
                break;
            // One that another trim removed counts as removed, so that two trims at once do not
            // both take the bound's worth.
            if (e.name != spareName && RemoveEntry(dirFd, m_folder, e.name, e.used) != Removal::Kept)
                ordinaryTotal -= e.size;
        }
    }
    ::closedir(dir);
}

std::string CUrlCache::EntryPath(const std::string& url) const
{
    QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha256);
    return m_folder + "/" + hash.toHex().toStdString() + ".entry";
}

std::unique_ptr<CUrlCacheWriter> CUrlCache::CreateEntry(const std::string& url)
{
    if (url.empty() || url.size() > kMaxUrlBytes) {
        m_lastError = kCacheIoError;
        return nullptr;
    }
    if (!EnsureFolder(m_folder)) {
        m_lastError = kCacheIoError;
        return nullptr;
    }
    std::string tmpl = m_folder + "/new-XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        m_lastError = kCacheIoError;
        return nullptr;
    }
    // Held until the commit's rename or the removal: a trim leaves a held temporary alone.
    ::flock(fd, LOCK_EX);
    std::unique_ptr<CUrlCacheWriter> writer(new CUrlCacheWriter(*this, url, tmpl, fd));
    // Header: magic, type digit (set on commit), URL length, LF, URL, LF.
    std::string header = std::string(kMagic) + "0 " + std::to_string(url.size()) + "\n" + url + "\n";
    writer->m_typeOffset = kMagic.size();
    if (!writer->Write(header)) {
        m_lastError = kCacheIoError;
        return nullptr;
    }
    m_lastError = kCacheOk;
    return writer;
}

bool CUrlCache::Store(const std::string& url, std::string_view body, CacheEntryType type)
{
    auto writer = CreateEntry(url);
    return writer && writer->Write(body) && writer->Commit(type);
}

std::unique_ptr<CUrlCacheStream> CUrlCache::RetrieveStream(const std::string& url)
{
    std::string path = EntryPath(url);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lastError = errno == ENOENT ? kCacheNotFound : kCacheIoError;
        return nullptr;
    }
    auto fail = [&](int error) -> std::unique_ptr<CUrlCacheStream> {
        ::close(fd);
        m_lastError = error;
        return nullptr;
    };
    // Shared for as long as the stream is open: a trim leaves the entry alone meanwhile. The wait is
    // at most a trim's removal or a commit's rename of this file.
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return fail(kCacheIoError);
    char head[64];
    std::size_t got = 0;
    if (!PreadAll(fd, head, sizeof head, 0, got))
        return fail(kCacheIoError);
    std::string_view h(head, got);
    auto lf = h.find('\n');
    if (lf == std::string_view::npos || h.substr(0, kMagic.size()) != kMagic || lf < kMagic.size() + 3)
        return fail(kCacheNotFound); // not an entry of ours: treated as absent
    char typeDigit = h[kMagic.size()];
    std::string lengthText(h.substr(kMagic.size() + 2, lf - kMagic.size() - 2));
    char* end = nullptr;
    unsigned long long urlLength = std::strtoull(lengthText.c_str(), &end, 10);
    if (lengthText.empty() || *end != '\0' || urlLength != url.size())
        return fail(kCacheNotFound);
    std::string stored(url.size() + 1, '\0');
    if (!PreadAll(fd, stored.data(), stored.size(), lf + 1, got))
        return fail(kCacheIoError);
    if (got != stored.size() || stored.compare(0, url.size(), url) != 0 || stored.back() != '\n')
        return fail(kCacheNotFound);
    uint64_t bodyOffset = lf + 1 + stored.size();
    if (static_cast<uint64_t>(st.st_size) < bodyOffset)
        return fail(kCacheNotFound);
    MarkUsed(fd);
    m_lastError = kCacheOk;
    auto type = typeDigit == '1' ? CacheEntryType::Sticky : CacheEntryType::Normal;
    return std::unique_ptr<CUrlCacheStream>(
        new CUrlCacheStream(fd, bodyOffset, static_cast<uint64_t>(st.st_size) - bodyOffset, type));
}

bool CUrlCache::Contains(const std::string& url)
{
    return RetrieveStream(url) != nullptr;
}

bool CUrlCache::DeleteEntry(const std::string& url)
{
    // Only an entry that really is url's is removed (a colliding file is left alone).
    if (!RetrieveStream(url))
        return false;
    if (::unlink(EntryPath(url).c_str()) != 0) {
        m_lastError = errno == ENOENT ? kCacheNotFound : kCacheIoError;
        return false;
    }
    m_lastError = kCacheOk;
    return true;
}

CUrlCacheWriter::CUrlCacheWriter(CUrlCache& cache, std::string url, std::string tempPath, int fd)
    : m_cache(cache), m_url(std::move(url)), m_tempPath(std::move(tempPath)), m_fd(fd)
{
}

CUrlCacheWriter::~CUrlCacheWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
}

bool CUrlCacheWriter::Write(std::string_view bytes)
{
    if (m_failed || m_fd < 0)
        return false;
    if (!WriteAll(m_fd, bytes)) {
        m_failed = true;
        m_cache.m_lastError = kCacheIoError;
    }
    return !m_failed;
}

bool CUrlCacheWriter::Commit(CacheEntryType type)
{
    if (m_failed || m_fd < 0)
        return false;
    char digit = type == CacheEntryType::Sticky ? '1' : '0';
    bool ok = ::pwrite(m_fd, &digit, 1, static_cast<off_t>(m_typeOffset)) == 1;
    MarkUsed(m_fd); // the commit is the entry's first use
    ok = ok && ::fsync(m_fd) == 0;
    const std::string path = m_cache.EntryPath(m_url);
    // Renamed while still held, so that no trim takes it for a leftover on its way; the fsync
    // above has already told whether the data is written.
    ok = ok && std::rename(m_tempPath.c_str(), path.c_str()) == 0;
    ::close(m_fd);
    m_fd = -1;
    if (!ok) {
        m_failed = true;
        m_cache.m_lastError = kCacheIoError;
        return false; // the destructor removes the temporary file
    }
    m_tempPath.clear();
    SyncFolder(m_cache.m_folder);
    m_cache.m_lastError = kCacheOk;
    m_cache.Trim(path.substr(m_cache.m_folder.size() + 1));
    return true;
}

CUrlCacheStream::~CUrlCacheStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<std::string> CUrlCacheStream::Read(uint64_t offset, std::size_t max)
{
    if (offset >= m_size)
        return std::string();
    std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(max, m_size - offset));
    std::string out(n, '\0');
    std::size_t got = 0;
    if (!PreadAll(m_fd, out.data(), n, m_bodyOffset + offset, got))
        return std::nullopt;
    out.resize(got);
    return out;
}

std::optional<std::string> CUrlCacheStream::ReadAll()
{
    auto all = Read(0, static_cast<std::size_t>(m_size));
    if (all && all->size() != m_size)
        return std::nullopt; // the file is shorter than it was when opened
    return all;
}

} // namespace qs
