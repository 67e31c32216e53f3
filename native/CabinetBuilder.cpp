/*
 * Builds a cabinet by driving one FciContext in a fixed order: create it from the parameters, then
 * for each name either close the current folder ("+") or check the name and add the file, then
 * flush the cabinet and destroy the context. Each context call reports failure through the
 * FciErrorRecord it was created with, and printFailure reads that same record. Every failure path
 * calls destroy before returning, so the compressor and the spill file are released at once.
 */
#include "native/CabinetBuilder.h"

#include <cstdio>

namespace plexiwand {
namespace {

// The line is flushed straight away so it is not held in the stdout buffer.
void printFailure(const char* operation, const FciErrorRecord& erf)
{
    std::printf("%s() failed: code %d [%s]\n", operation, erf.erfOper, fciErrorText(erf.erfOper));
    std::fflush(stdout);
}

// Empty stays empty; "out" becomes "out/" and "out/" is returned unchanged. The output path is
// formed by plain concatenation with the cabinet name, so the separator must be present.
std::string withSeparator(const std::string& directory)
{
    if (directory.empty() || directory.back() == '/')
        return directory;
    return directory + '/';
}

} // namespace

const char* fciErrorText(int code)
{
    // The table is indexed by error code, so entry order must match the kFciErr constants. For
    // example, code 3 gives "Insufficient memory in FCI".
    static const char* const texts[] = {
        "No error",
        "Failure opening file to be stored in cabinet",
        "Failure reading file to be stored in cabinet",
        "Insufficient memory in FCI",
        "Could not create a temporary file",
        "Unknown compression type",
        "Could not create cabinet file",
        "Client requested abort",
        "Failure compressing data",
    };
    // Negative codes and codes past the table's end get a fixed text instead of being read out of
    // bounds.
    if (code < 0 || code >= static_cast<int>(sizeof texts / sizeof texts[0]))
        return "Unknown error";
    return texts[code];
}

void setCabinetParameters(CabinetParameters& params, const std::string& directory,
                          const std::string& cabinetName)
{
    // The parameters are reset first so nothing from an earlier use survives.
    params = CabinetParameters{};
    // With these limits a cabinet is never split into several.
    params.cb = 0x7FFFFFFF;
    params.cbFolderThresh = 0x7FFFFFFF;
    params.iCab = 1;
    params.iDisk = 0;
    params.setID = 12345;
    params.szCab = cabinetName;
    params.szCabPath = withSeparator(directory);
}

std::unique_ptr<FciContext> bindCabinetApi(FciErrorRecord& erf, const CabinetParameters& params)
{
    return FciContext::create(erf, params);
}

// Builds the stored name one part at a time; endPart closes a part at each separator and once more
// after the loop for the last part. For example, "./a//b\\c" becomes "a\b\c"; "a/../b" fails on
// its ".." part, and "/" or "." fails because nothing is stored.
bool cabinetNameFor(const std::string& name, std::string& stored)
{
    stored.clear();
    std::string part;
    auto endPart = [&] {
        if (part == "..")
            return false;
        if (!part.empty() && part != ".") {
            if (!stored.empty())
                stored += '\\';
            stored += part;
        }
        part.clear();
        return true;
    };
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!endPart())
                return false;
        } else {
            part += c;
        }
    }
    return endPart() && !stored.empty();
}

bool buildCabinet(const std::vector<std::string>& names, const std::string& directory,
                  const std::string& cabinetName)
{
    CabinetParameters params;
    setCabinetParameters(params, directory, cabinetName);
    FciErrorRecord erf;
    std::unique_ptr<FciContext> fci = bindCabinetApi(erf, params);
    if (!fci) {
        printFailure("FCICreate", erf);
        return false;
    }
    const std::string base = withSeparator(directory);
    for (const std::string& name : names) {
        // "+" only closes a folder; no name check or file read happens for it.
        if (name == "+") {
            if (!fci->flushFolder()) {
                printFailure("FCIFlushFolder", erf);
                fci->destroy();
                return false;
            }
            continue;
        }
        std::string stored;
        if (!cabinetNameFor(name, stored)) {
            // A name that would extract outside the target folder is not stored.
            erf.erfOper = kFciErrOpenSource;
            erf.fError = true;
            printFailure("FCIAddFile", erf);
            fci->destroy();
            return false;
        }
        // Absolute names are opened as given, others under base. The stored name still comes from
        // the full name, so "/home/x/a" is stored as "home\x\a".
        const std::string source = !name.empty() && name[0] == '/' ? name : base + name;
        if (!fci->addFile(source, stored, false, kCompressionMszip)) {
            printFailure("FCIAddFile", erf);
            fci->destroy();
            return false;
        }
    }
    if (!fci->flushCabinet(false)) {
        printFailure("FCIFlushCabinet", erf);
        fci->destroy();
        return false;
    }
    if (!fci->destroy()) {
        printFailure("FCIDestroy", erf);
        return false;
    }
    return true;
}

} // namespace plexiwand
