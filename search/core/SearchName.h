#pragma once
// The names of searches, one rule for both search kinds. A name becomes a settings key
// ("AVNews\<name>", "NNTPNews\Searches\<name>") and the label of a tree item; the user interface
// checks and compares names only through these functions.

#include <cstddef>
#include <functional>
#include <string>

inline constexpr size_t kMaxSearchNameChars = 127;

// A name as the sets store it: its first 127 characters, never splitting a UTF-8 sequence.
std::string CapSearchName(const std::string& name);

// A name a search may have: at most 127 characters, not empty and not blanks only, with no "\"
// (the key separator) and no control character. "/" is allowed: keys are split at "\" only.
bool IsValidSearchName(const std::string& name);

// Two search names name the same search for the user when they differ only in case; a new or
// renamed search may not take such a name.
bool SearchNamesEqual(const std::string& a, const std::string& b);

// The name of a copy: "Copy of " + name, else "Copy {N} of " + name for N = 2..99, the first
// that `taken` does not report. The whole name stays within 127 characters: the search's name is
// shortened, never split inside a character. False when all 99 names are taken.
bool MakeCopyName(const std::string& name, const std::function<bool(const std::string&)>& taken,
                  std::string& out);
