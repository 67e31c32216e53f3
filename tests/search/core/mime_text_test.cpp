// Encoded words in header values (RFC 2047, with the examples of its section 8) decoded to
// UTF-8, and the Content-Type parameters the article pane reads.

#include "search/core/MimeText.h"

#include <gtest/gtest.h>

namespace {

TEST(EncodedWords, DecodedAsRfc2047SaysAndLeftAloneWhenTheyCannotBe)
{
    struct Row
    {
        const char* raw;
        const char* shown;
    } rows[] = {
        // Q: '_' is a blank, hexadecimal in either case.
        {"=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.test>",
         "J\xC3\xBCrgen M\xC3\xBCller <juergen@example.test>"},
        {"=?utf-8?q?J=c3=bcrgen?=", "J\xC3\xBCrgen"},
        // B: padded, padded once, and without its padding as some encoders write it.
        {"=?UTF-8?B?SsO8cmdlbg==?=", "J\xC3\xBCrgen"},
        {"=?UTF-8?b?SsO8cmc=?=", "J\xC3\xBCrg"},
        {"=?UTF-8?B?SsO8cmdlbg?=", "J\xC3\xBCrgen"},
        // The character sets beyond UTF-8.
        {"=?ISO-8859-1?Q?Gr=FC=DFe?=", "Gr\xC3\xBC\xC3\x9F"
                                       "e"},
        {"=?ISO-8859-15?Q?5_=A4?=", "5 \xE2\x82\xAC"},
        {"=?windows-1252?Q?5_=80?=", "5 \xE2\x82\xAC"},
        {"=?KOI8-R?B?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        // A language after the set (RFC 2231 section 5).
        {"=?UTF-8*de?Q?Gr=C3=BC=C3=9Fe?=", "Gr\xC3\xBC\xC3\x9F"
                                           "e"},
        // White space between adjacent words goes, also a fold; next to text it stays.
        {"(=?ISO-8859-1?Q?a?=)", "(a)"},
        {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
        {"Re: =?UTF-8?Q?a?= x =?UTF-8?Q?b?=", "Re: a x b"},
        // A character split between two words comes out whole, in Q and in B.
        {"=?UTF-8?Q?J=C3?= =?UTF-8?Q?=BCrgen?=", "J\xC3\xBCrgen"},
        {"=?UTF-8?B?SsM=?= =?utf-8?B?vHJnZW4=?=", "J\xC3\xBCrgen"},
        // Unknown sets and malformed words stay as they are, with the blanks around them.
        {"=?x-no-such-set?Q?abc?=", "=?x-no-such-set?Q?abc?="},
        {"=?x-no-such-set?Q?a?= =?UTF-8?Q?b?=", "=?x-no-such-set?Q?a?= b"},
        {"=?UTF-8?Q?a=ZZ?=", "=?UTF-8?Q?a=ZZ?="},
        {"=?UTF-8?Q?a=C?=", "=?UTF-8?Q?a=C?="},
        {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
        {"=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?="},
        {"=?UTF-8?Q?abc", "=?UTF-8?Q?abc"},
        {"=??Q?abc?=", "=??Q?abc?="},
        {"=?UTF-8?B?SsO8c?=", "=?UTF-8?B?SsO8c?="},
        {"=?UTF-8?B?SsO8cmdlbg=?=", "=?UTF-8?B?SsO8cmdlbg=?="},
        {"=?UTF-8?B?SsO8c!dl?=", "=?UTF-8?B?SsO8c!dl?="},
        // Bytes not valid in their set: that word alone stays, its neighbours decode.
        {"=?UTF-8?Q?=FF?=", "=?UTF-8?Q?=FF?="},
        {"=?UTF-8?Q?a?= =?UTF-8?Q?=FF?= =?UTF-8?Q?b?=", "a =?UTF-8?Q?=FF?= b"},
        {"=?UTF-8?Q?J=C3?=", "=?UTF-8?Q?J=C3?="},
        // A decoded value stays one line.
        {"=?UTF-8?Q?a=0D=0Ab=00?=", "a  b "},
        // Text outside words is kept byte for byte.
        {"caf\xE9 =?UTF-8?Q?a?= =? x", "caf\xE9 a =? x"},
        {"=?=?UTF-8?Q?a?=", "=?a"},
        {"", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DecodeHeaderText(r.raw), r.shown) << r.raw;
}

TEST(ContentTypes, TypeAndCharsetOfAValue)
{
    struct Row
    {
        const char* value;
        const char* type;
        const char* charset;
    } rows[] = {
        {" text/plain; charset=windows-1252", "text/plain", "windows-1252"},
        {"TEXT/Plain; Format=flowed;\tCHARSET=\"KOI8-R\" ", "text/plain", "KOI8-R"},
        {"text/plain (a comment; charset=no) ; charset=\"utf\\-8\"", "text/plain", "utf-8"},
        {"multipart/mixed; boundary=\"a;charset=b\"", "multipart/mixed", ""},
        {"text/plain", "text/plain", ""},
        {"", "", ""},
    };
    for (const Row& r : rows) {
        const ContentType t = ParseContentType(r.value);
        EXPECT_EQ(t.mediaType, r.type) << r.value;
        EXPECT_EQ(t.charset, r.charset) << r.value;
    }
}

} // namespace
