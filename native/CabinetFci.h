#pragma once
// Our stand-in for the file compression interface of a cabinet library: create a context, add
// files, close folders, write the one cabinet, destroy. It writes the Microsoft cabinet format
// (CFHEADER, one CFFOLDER per folder, one CFFILE per file, CFDATA blocks) with MSZIP
// compression: each data block holds at most 32 KB of input as "CK" and raw deflate data.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

namespace plexiwand {

// Operation codes of the error record, the same numbers the cabinet library uses.
enum FciErrorCode
{
    kFciErrNone = 0,
    kFciErrOpenSource = 1,
    kFciErrReadSource = 2,
    kFciErrAllocFail = 3,
    kFciErrTempFile = 4,
    kFciErrBadCompressionType = 5,
    kFciErrCabinetFile = 6,
    kFciErrUserAbort = 7,
    kFciErrCompression = 8,
};

struct FciErrorRecord
{
    int erfOper = 0; // FciErrorCode
    int erfType = 0; // errno where one applies
    bool fError = false;
};

struct CabinetParameters
{
    std::uint32_t cb = 0;             // largest cabinet
    std::uint32_t cbFolderThresh = 0; // largest folder
    std::uint16_t cbReserveCFHeader = 0;
    std::uint8_t cbReserveCFFolder = 0;
    std::uint8_t cbReserveCFData = 0;
    int iCab = 0;
    int iDisk = 0;
    std::uint16_t setID = 0;
    std::string szDisk;
    std::string szCab;
    std::string szCabPath;
};

constexpr int kCompressionMszip = 1;

class FciContext
{
public:
    // FCICreate: null (with the error record filled) when the workspace cannot be had.
    static std::unique_ptr<FciContext> create(FciErrorRecord& erf, const CabinetParameters& params);
    ~FciContext();
    FciContext(const FciContext&) = delete;
    FciContext& operator=(const FciContext&) = delete;

    // Adds the file at sourcePath under nameInCabinet (already in cabinet form: relative, "\").
    bool addFile(const std::string& sourcePath, const std::string& nameInCabinet, bool execute,
                 int compression);
    bool flushFolder();
    // Writes the cabinet to szCabPath + szCab through a temporary file renamed on success.
    bool flushCabinet(bool getNextCabinet);
    bool destroy();

private:
    explicit FciContext(FciErrorRecord& erf, const CabinetParameters& params);
    bool fail(int code, int err = 0);
    bool appendData(const std::uint8_t* bytes, std::size_t count);
    bool compressBlock();

    struct FolderRecord
    {
        std::uint64_t dataOffset = 0; // in the data spill file
        std::uint16_t blockCount = 0;
    };
    struct FileRecord
    {
        std::uint32_t size = 0;
        std::uint32_t folderOffset = 0;
        std::uint16_t folder = 0;
        std::uint16_t date = 0;
        std::uint16_t time = 0;
        std::uint16_t attributes = 0;
        std::string name;
    };

    FciErrorRecord& erf_;
    CabinetParameters params_;
    int spill_ = -1; // compressed data blocks, an unlinked mkstemp file
    std::uint64_t spillSize_ = 0;
    z_stream zs_{};
    bool zsReady_ = false;
    std::vector<FolderRecord> folders_;
    std::vector<FileRecord> files_;
    FolderRecord current_;
    std::uint64_t folderBytes_ = 0; // uncompressed bytes in the open folder
    bool folderHasFiles_ = false;
    std::vector<std::uint8_t> block_;   // uncompressed input of the block being filled
    std::vector<std::uint8_t> history_; // the previous block of this folder (MSZIP window)
    std::vector<std::uint8_t> packed_;
};

} // namespace plexiwand
