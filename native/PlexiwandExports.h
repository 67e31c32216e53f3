#pragma once
// The native-method exports of Plexiwand by their own names, for a host that hands Java values
// over through the RniLayer structures. Every method's first argument is the Java object or
// class reference, which the library ignores.

#include "native/RniLayer.h"

#include <cstdint>

#define PLEXIWAND_EXPORT __attribute__((visibility("default")))

extern "C" {

PLEXIWAND_EXPORT std::uint32_t RNIGetCompatibleVersion(void);
PLEXIWAND_EXPORT std::int32_t Plexiwand_copyToClipboard(void* self, const RniString* text);
PLEXIWAND_EXPORT std::int32_t Plexiwand_showFile(void* self, const RniString* directory,
                                                 const RniString* file);
PLEXIWAND_EXPORT std::int32_t Plexiwand_makeCab(void* self, const RniStringArray* files,
                                                const RniString* directory, const RniString* cabinetName);
PLEXIWAND_EXPORT std::int32_t Plexiwand_makeTransparent(void* self, const RniString* gifPath);
PLEXIWAND_EXPORT std::int32_t Plexiwand_saveJPEG(void* self, const RniString* path, const RniIntArray* argb,
                                                 std::int32_t width, std::int32_t height);
PLEXIWAND_EXPORT std::int32_t Plexiwand_wav2au(void* self, const RniString* wavPath, const RniString* auPath);
}
