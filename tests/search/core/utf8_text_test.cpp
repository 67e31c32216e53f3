// Counting and cutting UTF-8 text by characters.

#include "search/core/Utf8Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8TextTest, CountPrefixAndWholeLength)
{
    const std::string text = "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80z"; // a, ä, €, an emoji, z
    EXPECT_EQ(Utf8Length(text), 5u);
    EXPECT_EQ(Utf8Prefix(text, 0), "");
    EXPECT_EQ(Utf8Prefix(text, 2), "a\xc3\xa4");
    EXPECT_EQ(Utf8Prefix(text, 4), text.substr(0, 10));
    EXPECT_EQ(Utf8Prefix(text, 9), text);

    // Cut at every byte count: the whole length never ends inside a character.
    const size_t boundaries[] = {0, 1, 3, 6, 10, 11};
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        size_t expected = 0;
        for (size_t b : boundaries)
            if (b <= cut)
                expected = b;
        EXPECT_EQ(Utf8WholeLength(std::string_view(text).substr(0, cut)), expected) << cut;
    }
}

} // namespace
