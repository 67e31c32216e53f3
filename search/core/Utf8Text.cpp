#include "search/core/Utf8Text.h"

namespace {

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Bytes of the sequence a lead byte starts; 1 for ASCII and for bytes that start none.
size_t SequenceLength(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

} // namespace

size_t Utf8Length(std::string_view text)
{
    size_t n = 0;
    for (unsigned char c : text)
        n += !IsContinuation(c);
    return n;
}

std::string Utf8Prefix(std::string_view text, size_t chars)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(static_cast<unsigned char>(text[i])))
            continue;
        if (n == chars)
            return std::string(text.substr(0, i));
        ++n;
    }
    return std::string(text);
}

size_t Utf8WholeLength(std::string_view text)
{
    size_t start = text.size();
    while (start > 0 && IsContinuation(static_cast<unsigned char>(text[start - 1])))
        --start;
    if (start == 0)
        return text.size(); // continuation bytes only: nothing to cut back to
    const size_t lead = start - 1;
    const size_t have = text.size() - lead;
    return have < SequenceLength(static_cast<unsigned char>(text[lead])) ? lead : text.size();
}
