#pragma once
// The small string and array layer through which the native-method exports receive Java
// values from a host: strings as UTF-8 bytes with their length, arrays as a count and a
// pointer to the elements.

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

struct RniString
{
    const char* utf8;   // not NUL-terminated necessarily
    std::size_t length; // bytes
};

struct RniStringArray
{
    std::int32_t reserved;
    std::int32_t length;
    const RniString* const* elements;
};

struct RniIntArray
{
    std::int32_t reserved;
    std::int32_t length;
    const std::int32_t* elements;
};
}

namespace plexiwand {

// Length in characters (Unicode code points); -1 for a null or malformed string.
std::int32_t javaStringLength(const RniString* s);

// The whole string, never cut. False for a null string, malformed UTF-8 or, when the text is
// to become a path (allowNul false), an embedded NUL.
bool javaString2CString(const RniString* s, std::string& out, bool allowNul = false);

bool isValidUtf8(const char* bytes, std::size_t length);

} // namespace plexiwand
