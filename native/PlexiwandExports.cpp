/*
 * Each export converts its Rni arguments to std::string values through javaString2CString and
 * passes them to the matching native routine. When any string is null or malformed, or any array
 * is null or inconsistent, it returns 0 without calling that routine. The leading void* argument
 * is never read.
 */
#include "native/PlexiwandExports.h"

#include "native/NativeMethods.h"

#include <cstring>
#include <string>
#include <vector>

using namespace plexiwand;

extern "C" {

std::uint32_t RNIGetCompatibleVersion(void)
{
    return kRniCompatibleVersion;
}

std::int32_t Plexiwand_copyToClipboard(void*, const RniString* text)
{
    std::string value;
    // Clipboard text may contain NUL characters, so it is converted with allowNul true; the path
    // arguments of the other exports are not.
    if (!javaString2CString(text, value, true))
        return 0;
    return nativeCopyToClipboard(value);
}

std::int32_t Plexiwand_showFile(void*, const RniString* directory, const RniString* file)
{
    std::string dir, name;
    if (!javaString2CString(directory, dir) || !javaString2CString(file, name))
        return 0;
    return nativeShowFile(dir, name);
}

std::int32_t Plexiwand_makeCab(void*, const RniStringArray* files, const RniString* directory,
                               const RniString* cabinetName)
{
    std::string dir, cab;
    // An array is accepted only with a non-negative count and, when that count is above zero, an
    // element pointer; an empty file list still reaches nativeMakeCab.
    if (files == nullptr || files->length < 0 || (files->length > 0 && files->elements == nullptr) ||
        !javaString2CString(directory, dir) || !javaString2CString(cabinetName, cab))
        return 0;
    std::vector<std::string> names(static_cast<std::size_t>(files->length));
    for (std::int32_t i = 0; i < files->length; ++i)
        if (!javaString2CString(files->elements[i], names[static_cast<std::size_t>(i)]))
            return 0;
    return nativeMakeCab(names, dir, cab);
}

std::int32_t Plexiwand_makeTransparent(void*, const RniString* gifPath)
{
    std::string path;
    if (!javaString2CString(gifPath, path))
        return 0;
    return nativeMakeTransparent(path);
}

std::int32_t Plexiwand_saveJPEG(void*, const RniString* path, const RniIntArray* argb, std::int32_t width,
                                std::int32_t height)
{
    std::string target;
    if (!javaString2CString(path, target) || argb == nullptr || argb->length < 0 ||
        (argb->length > 0 && argb->elements == nullptr))
        return 0;
    const std::int64_t length = argb->length;
    // The pixels are not copied up front: nativeSaveJpeg pulls them through this reader, which
    // refuses any request outside 0..length, e.g. with length 100, offset 96 and count 8 fail
    // because 104 > 100.
    auto reader = [argb, length](std::int64_t offset, std::int32_t count, std::int32_t* out) {
        if (offset < 0 || count < 0 || offset + count > length)
            return false;
        std::memcpy(out, argb->elements + offset, static_cast<std::size_t>(count) * sizeof(std::int32_t));
        return true;
    };
    return nativeSaveJpeg(target, reader, length, width, height);
}

std::int32_t Plexiwand_wav2au(void*, const RniString* wavPath, const RniString* auPath)
{
    std::string wav, au;
    if (!javaString2CString(wavPath, wav) || !javaString2CString(auPath, au))
        return 0;
    return nativeWav2Au(wav, au);
}
}
