/*
 * Checks, compares and derives search names, counting length in UTF-8 characters rather than
 * bytes, so the 127-character limit never splits a character.
 */
#include "search/core/SearchName.h"

#include "search/core/Utf8Text.h"

#include <QString>

#include <algorithm>

std::string CapSearchName(const std::string& name)
{
    return Utf8Prefix(name, kMaxSearchNameChars);
}

bool IsValidSearchName(const std::string& name)
{
    // all_of is true for an empty name too, so "" fails here.
    if (std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; }))
        return false; // empty or blanks only
    if (Utf8Length(name) > kMaxSearchNameChars)
        return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        return c == '\\' || c < 0x20 || c == 0x7f;
    });
}

bool SearchNamesEqual(const std::string& a, const std::string& b)
{
    // Comparing as QString lets case folding cover non-ASCII letters, not ASCII alone.
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

bool MakeCopyName(const std::string& name, const std::function<bool(const std::string&)>& taken,
                  std::string& out)
{
    auto fit = [&name](const std::string& prefix) {
        // The prefix stays whole and the name is shortened: "Copy {10} of " is 13 characters,
        // leaving 114 for the name.
        return prefix + Utf8Prefix(name, kMaxSearchNameChars - Utf8Length(prefix));
    };
    std::string candidate = fit("Copy of ");
    for (unsigned n = 2; taken(candidate); ++n) {
        if (n > 99)
            return false;
        candidate = fit("Copy {" + std::to_string(n) + "} of ");
    }
    out = candidate;
    return true;
}
