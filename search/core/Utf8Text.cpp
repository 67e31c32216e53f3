#include "search/core/Utf8Text.h"

#include <QChar>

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

// The length of the whole sequence at `at` and its code point; 1 and code point 0 for a byte
// that starts none.
size_t SequenceAt(std::string_view text, size_t at, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = SequenceLength(lead);
    codePoint = lead < 0x80 ? lead : 0;
    if (length == 1 || text.size() - at < length)
        return 1;
    char32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuation(c))
            return 1;
        value = (value << 6) | (c & 0x3F);
    }
    codePoint = value;
    return length;
}

bool IsCombiningMark(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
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

size_t Utf8ColumnLength(std::string_view text, size_t at)
{
    char32_t codePoint = 0;
    size_t end = at + SequenceAt(text, at, codePoint);
    while (end < text.size()) {
        const size_t length = SequenceAt(text, end, codePoint);
        if (codePoint == 0 || !IsCombiningMark(codePoint))
            break;
        end += length;
    }
    return end - at;
}
