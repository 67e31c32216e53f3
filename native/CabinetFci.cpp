/*
 * Writes a single cabinet file with MSZIP compression. addFile reads each file and appendData cuts
 * its bytes into 32 KiB blocks. Each full block goes to compressBlock, which deflates it, prefixes
 * "CK", adds a checksummed data header and appends the result to an unlinked spill file.
 * flushFolder closes the current folder's record, and flushCabinet writes the header, folder and
 * file tables, then copies the spill file after them into the output. Errors land in the caller's
 * FciErrorRecord; create comes first, then addFile and flushFolder in any mix, then flushCabinet
 * and destroy.
 */
#include "native/CabinetFci.h"

#include "native/FileServices.h"
#include "native/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace plexiwand {
namespace {

// appendData compresses a block as soon as it reaches this many uncompressed bytes.
constexpr std::size_t kBlockInput = 32768;
// Largest compressed block accepted. packed_ is 64 bytes larger, so deflate can overshoot and the
// check in compressBlock rejects it.
constexpr std::size_t kMaxBlockData = kBlockInput + 12 + 2;
// These sizes must match what flushCabinet emits: 24 bytes of fields, two version bytes and five
// 16-bit fields give 36; a folder has 4+2+2; a file has 16 bytes before its name.
constexpr std::size_t kHeaderBytes = 36;
constexpr std::size_t kFolderBytes = 8;
constexpr std::size_t kFileBytes = 16;
constexpr std::size_t kDataHeaderBytes = 8;
constexpr std::uint16_t kAttrReadOnly = 0x01;
constexpr std::uint16_t kAttrArchive = 0x20;
constexpr std::uint16_t kAttrNameIsUtf8 = 0x80;

// Appends the low 16 bits little-endian and drops the rest; 0x1234 is written as 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The CFDATA checksum: the data's little-endian words XORed together, the 1-3 trailing bytes
// folded in most significant first.
std::uint32_t cabChecksum(const std::uint8_t* p, std::size_t n, std::uint32_t seed)
{
    // The seed lets checksums chain; compressBlock sums the payload first, then feeds that sum in
    // while summing the 4 size bytes of the header.
    std::uint32_t sum = seed;
    std::size_t words = n / 4;
    for (std::size_t i = 0; i < words; ++i, p += 4)
        sum ^= p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
    std::uint32_t rest = 0;
    // With n=6 there is one word; case 2 then gives rest = p[4]<<8 | p[5].
    switch (n & 3) {
    case 3:
        rest |= std::uint32_t{*p++} << 16;
        [[fallthrough]];
    case 2:
        rest |= std::uint32_t{*p++} << 8;
        [[fallthrough]];
    case 1:
        rest |= *p;
        break;
    default:
        break;
    }
    return sum ^ rest;
}

// Loops over short writes and retries when interrupted. It stops on an error or a zero-byte write,
// leaving errno from that write for the caller.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Converts to local time. A failed conversion or a year before 1980 gives 1980-01-01 at 00:00.
void dosDateTime(std::time_t t, std::uint16_t& date, std::uint16_t& time)
{
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
        date = (1 << 5) | 1; // 1980-01-01, the earliest DOS date
        time = 0;
        return;
    }
    // The 7-bit year field is capped at 127. For 2001-03-04 10:20:31, year is 21, date is
    // 21<<9|3<<5|4, and seconds are stored as 31/2=15, because the field has two-second steps.
    const int year = std::min(tm.tm_year - 80, 127);
    date = static_cast<std::uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

} // namespace

// erf_ is a reference to the caller's record, so that record must outlive the context.
FciContext::FciContext(FciErrorRecord& erf, const CabinetParameters& params) : erf_(erf), params_(params) {}

// Releases whatever destroy has not already released.
FciContext::~FciContext()
{
    if (zsReady_)
        deflateEnd(&zs_);
    if (spill_ >= 0)
        ::close(spill_);
}

std::unique_ptr<FciContext> FciContext::create(FciErrorRecord& erf, const CabinetParameters& params)
{
    // Cleared so a reused record carries no old error.
    erf = FciErrorRecord{};
    std::unique_ptr<FciContext> ctx;
    try {
        ctx.reset(new FciContext(erf, params));
        ctx->block_.reserve(kBlockInput);
        ctx->packed_.resize(kMaxBlockData + 64);
    } catch (const std::bad_alloc&) {
        erf.erfOper = kFciErrAllocFail;
        erf.fError = true;
        return nullptr;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/plexiwand-cab.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        erf.erfOper = kFciErrTempFile;
        erf.erfType = errno;
        erf.fError = true;
        return nullptr;
    }
    ::unlink(name.data()); // gone when closed, whatever happens
    // spill_ is set before deflateInit2, so if that fails the context's destructor still closes
    // the file; zsReady_ stays false, so deflateEnd is skipped.
    ctx->spill_ = fd;
    // Raw deflate (no zlib header): MSZIP blocks carry bare RFC 1951 data after "CK".
    if (deflateInit2(&ctx->zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        erf.erfOper = kFciErrAllocFail;
        erf.fError = true;
        return nullptr;
    }
    ctx->zsReady_ = true;
    return ctx;
}

// Returns false so callers can write return fail(...). err lands in erfType.
bool FciContext::fail(int code, int err)
{
    erf_.erfOper = code;
    erf_.erfType = err;
    erf_.fError = true;
    return false;
}

bool FciContext::compressBlock()
{
    // A folder whose size is an exact multiple of 32768 gets no empty trailing block.
    if (block_.empty())
        return true;
    // Each block is a complete deflate stream whose window starts with the previous block.
    if (deflateReset(&zs_) != Z_OK)
        return fail(kFciErrCompression);
    // history_ is cleared by flushFolder, so the first block of each folder has no dictionary.
    if (!history_.empty() &&
        deflateSetDictionary(&zs_, history_.data(), static_cast<uInt>(history_.size())) != Z_OK)
        return fail(kFciErrCompression);
    packed_[0] = 'C';
    packed_[1] = 'K';
    zs_.next_in = block_.data();
    zs_.avail_in = static_cast<uInt>(block_.size());
    zs_.next_out = packed_.data() + 2;
    zs_.avail_out = static_cast<uInt>(packed_.size() - 2);
    // Anything but Z_STREAM_END, including output that does not fit packed_, fails the block.
    if (deflate(&zs_, Z_FINISH) != Z_STREAM_END)
        return fail(kFciErrCompression);
    // cbData counts the two "CK" bytes as well.
    const std::size_t cbData = packed_.size() - zs_.avail_out;
    // The folder's block count is a 16-bit field.
    if (cbData > kMaxBlockData || current_.blockCount == 0xFFFF)
        return fail(kFciErrCompression);

    std::vector<std::uint8_t> header;
    header.reserve(kDataHeaderBytes);
    // The checksum slot is written as zero, then filled after the sizes are known.
    put32(header, 0);
    put16(header, static_cast<std::uint32_t>(cbData));
    put16(header, static_cast<std::uint32_t>(block_.size()));
    const std::uint32_t sum = cabChecksum(&header[4], 4, cabChecksum(packed_.data(), cbData, 0));
    for (int i = 0; i < 4; ++i)
        header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum >> (8 * i));
    if (!writeAll(spill_, header.data(), header.size()) || !writeAll(spill_, packed_.data(), cbData))
        return fail(kFciErrTempFile, errno);
    spillSize_ += header.size() + cbData;
    ++current_.blockCount;
    // Swapping keeps the just-compressed bytes as the next dictionary and reuses the old buffer
    // for the next block.
    history_.swap(block_);
    block_.clear();
    return true;
}

bool FciContext::appendData(const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        // With 30000 bytes waiting and 5000 coming, 2768 complete the block and are compressed;
        // the other 2232 wait.
        std::size_t take = std::min(count, kBlockInput - block_.size());
        block_.insert(block_.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (block_.size() == kBlockInput && !compressBlock())
            return false;
    }
    return true;
}

bool FciContext::addFile(const std::string& sourcePath, const std::string& nameInCabinet, bool,
                         int compression)
{
    // The bool argument is ignored; only MSZIP is accepted.
    if (compression != kCompressionMszip)
        return fail(kFciErrBadCompressionType);
    // File and folder counts are written as 16-bit fields.
    if (files_.size() >= 0xFFFF || folders_.size() >= 0xFFFF)
        return fail(kFciErrCabinetFile);
    int fd;
    do {
        fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(kFciErrOpenSource, errno);
    struct stat st
    {
    };
    // Directories and other non-regular files are rejected and reported with EISDIR.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(kFciErrOpenSource, EISDIR);
    }
    FileRecord record;
    record.name = nameInCabinet;
    // This is the index the current folder will get when flushFolder pushes it.
    record.folder = static_cast<std::uint16_t>(folders_.size());
    // This is the uncompressed offset of the file within its folder.
    record.folderOffset = static_cast<std::uint32_t>(folderBytes_);
    dosDateTime(st.st_mtime, record.date, record.time);
    // The file is marked read-only when the owner write bit is clear.
    record.attributes = kAttrArchive | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly);
    for (unsigned char c : nameInCabinet)
        if (c >= 0x80)
            record.attributes |= kAttrNameIsUtf8;

    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail(kFciErrReadSource, err);
        }
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        // A folder's uncompressed offsets are 32-bit, and the library keeps cabinets below 2 GB.
        if (folderBytes_ + total > 0x7FFF8000u) {
            ::close(fd);
            return fail(kFciErrReadSource, EFBIG);
        }
        if (!appendData(buffer.data(), static_cast<std::size_t>(n))) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    // The record is added only after the whole file has been read; the limit checked above keeps
    // total within 32 bits.
    record.size = static_cast<std::uint32_t>(total);
    folderBytes_ += total;
    folderHasFiles_ = true;
    try {
        files_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        return fail(kFciErrAllocFail);
    }
    return true;
}

bool FciContext::flushFolder()
{
    // A folder without files (a "+" first or twice in a row) is no folder at all.
    if (!folderHasFiles_)
        return true;
    // Compresses the partly filled last block of the folder.
    if (!compressBlock())
        return false;
    folders_.push_back(current_);
    current_ = FolderRecord{};
    // The next folder's data starts where the spill file now ends.
    current_.dataOffset = spillSize_;
    folderBytes_ = 0;
    folderHasFiles_ = false;
    history_.clear();
    return true;
}

bool FciContext::flushCabinet(bool)
{
    if (!flushFolder())
        return false;
    // Each file entry is 16 bytes plus its name and a zero byte. With one folder and one file
    // "a\b", the total is 20 and dataStart is 36+8+20=64.
    std::size_t filesBytes = 0;
    for (const auto& f : files_)
        filesBytes += kFileBytes + f.name.size() + 1;
    const std::uint64_t dataStart = kHeaderBytes + kFolderBytes * folders_.size() + filesBytes;
    const std::uint64_t total = dataStart + spillSize_;
    if (total > params_.cb || total > 0x7FFFFFFFu)
        return fail(kFciErrCabinetFile, EFBIG);

    std::vector<std::uint8_t> head;
    head.reserve(static_cast<std::size_t>(dataStart));
    head.insert(head.end(), {'M', 'S', 'C', 'F'});
    put32(head, 0);
    put32(head, static_cast<std::uint32_t>(total));
    put32(head, 0);
    put32(head, static_cast<std::uint32_t>(kHeaderBytes + kFolderBytes * folders_.size())); // coffFiles
    put32(head, 0);
    head.push_back(3); // version 1.3
    head.push_back(1);
    put16(head, static_cast<std::uint32_t>(folders_.size()));
    put16(head, static_cast<std::uint32_t>(files_.size()));
    put16(head, 0); // no reserve, no previous or next cabinet
    put16(head, params_.setID);
    // The cabinet index is iCab minus one, so the default iCab of 1 is stored as 0.
    put16(head, static_cast<std::uint32_t>(params_.iCab > 0 ? params_.iCab - 1 : 0));
    for (const auto& folder : folders_) {
        // Spill offsets are relative to the spill file, so each one is shifted by the size of the
        // tables written before the data.
        put32(head, static_cast<std::uint32_t>(dataStart + folder.dataOffset));
        put16(head, folder.blockCount);
        put16(head, kCompressionMszip);
    }
    for (const auto& f : files_) {
        put32(head, f.size);
        put32(head, f.folderOffset);
        put16(head, f.folder);
        put16(head, f.date);
        put16(head, f.time);
        put16(head, f.attributes);
        head.insert(head.end(), f.name.begin(), f.name.end());
        head.push_back(0);
    }

    OutputFile out;
    if (!out.create(params_.szCabPath + params_.szCab, true))
        return fail(kFciErrCabinetFile, errno);
    out.write(head.data(), head.size());
    // The spill is read back from its start; it ends exactly at spillSize_.
    if (::lseek(spill_, 0, SEEK_SET) != 0)
        return fail(kFciErrTempFile, errno);
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t copied = 0;
    while (copied < spillSize_) {
        ssize_t n = ::read(spill_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // If the spill ends before spillSize_ bytes have been copied, the copy fails rather than
        // writing a short cabinet.
        if (n <= 0)
            return fail(kFciErrTempFile, errno);
        out.write(buffer.data(), static_cast<std::size_t>(n));
        copied += static_cast<std::uint64_t>(n);
    }
    if (!out.commit())
        return fail(kFciErrCabinetFile, EIO);
    return true;
}

// Can be called more than once: each resource is released once and marked, so the destructor skips
// it. It always returns true.
bool FciContext::destroy()
{
    if (zsReady_) {
        deflateEnd(&zs_);
        zsReady_ = false;
    }
    if (spill_ >= 0) {
        ::close(spill_);
        spill_ = -1;
    }
    return true;
}

} // namespace plexiwand
