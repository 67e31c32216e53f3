/*
 * Checks that strings handed over as byte runs are well-formed UTF-8, and from them counts code
 * points or copies the bytes into a std::string. Both callers reject a null record, or a null
 * pointer with a non-zero length, before validating.
 */
#include "native/RniLayer.h"

#include <cstring>

namespace plexiwand {

bool isValidUtf8(const char* bytes, std::size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    while (i < length) {
        unsigned c = p[i];
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte needs extra continuation bytes after it: for E2 82 at the end (length 2,
        // extra 2) only one follows, so 2 <= 2 fails.
        if (length - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 (RFC 3629).
        static const std::uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::int32_t javaStringLength(const RniString* s)
{
    if (s == nullptr || (s->utf8 == nullptr && s->length > 0) || !isValidUtf8(s->utf8, s->length))
        return -1;
    std::int64_t count = 0;
    for (std::size_t i = 0; i < s->length; ++i)
        count += (static_cast<unsigned char>(s->utf8[i]) & 0xC0) != 0x80;
    return count > INT32_MAX ? -1 : static_cast<std::int32_t>(count);
}

bool javaString2CString(const RniString* s, std::string& out, bool allowNul)
{
    out.clear();
    if (s == nullptr || (s->utf8 == nullptr && s->length > 0) || !isValidUtf8(s->utf8, s->length))
        return false;
    if (!allowNul && s->length > 0 && std::memchr(s->utf8, '\0', s->length) != nullptr)
        return false;
    // The copy keeps the full byte length, including any NUL let through by allowNul.
    out.assign(s->utf8, s->length);
    return true;
}

} // namespace plexiwand
