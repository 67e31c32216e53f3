#include "platform/UrlCache.h"

#include "platform/LineReader.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qs {

namespace {

constexpr std::string_view kMagic = "QSURLCACHE1 ";
constexpr std::size_t kMaxUrlBytes = 64 * 1024;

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

} // namespace

CUrlCache::CUrlCache(std::string folder) : m_folder(std::move(folder))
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
    bool ok = ::pwrite(m_fd, &digit, 1, static_cast<off_t>(m_typeOffset)) == 1 && ::fsync(m_fd) == 0;
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    if (ok)
        ok = std::rename(m_tempPath.c_str(), m_cache.EntryPath(m_url).c_str()) == 0;
    if (!ok) {
        m_failed = true;
        m_cache.m_lastError = kCacheIoError;
        return false; // the destructor removes the temporary file
    }
    m_tempPath.clear();
    SyncFolder(m_cache.m_folder);
    m_cache.m_lastError = kCacheOk;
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
