#pragma once
// Counting and cutting UTF-8 text by characters. Limits given in characters (search names, the
// article pane, the reply wrap width) are applied here, so that a cut never splits a multi-byte
// sequence.

#include <cstddef>
#include <string>
#include <string_view>

// Characters of UTF-8 text: every byte that does not continue a sequence starts one.
size_t Utf8Length(std::string_view text);

// The first `chars` characters of the text (all of it when it is shorter).
std::string Utf8Prefix(std::string_view text, size_t chars);

// The length of the text without a multi-byte sequence that the end of the text cuts short, for
// text that was cut at a byte count.
size_t Utf8WholeLength(std::string_view text);

// The bytes of the character that starts at `at` with the combining marks that follow it: what
// takes one column of a line (a mark takes none of its own and is never parted from its
// character). A byte that starts no whole sequence counts as one character of its own.
size_t Utf8ColumnLength(std::string_view text, size_t at);
