// Encoded words in header values (RFC 2047, with the examples of its section 8) decoded to
// UTF-8, and the Content-Type and Content-Disposition parameters the article pane reads, in both
// their forms (RFC 2045 section 5.1, RFC 2231).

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
        {"text/plain; charset*=us-ascii'en'KOI8-R", "text/plain", "KOI8-R"},
        {"text/plain; charset=utf-8; charset*0=koi; charset*1=8-r", "text/plain", "koi8-r"},
        {"", "", ""},
    };
    for (const Row& r : rows) {
        const ContentType t = ParseContentType(r.value);
        EXPECT_EQ(t.mediaType, r.type) << r.value;
        EXPECT_EQ(t.charset, r.charset) << r.value;
    }
}

// Each value is read as Python's email package reads it (get_filename under the compat32 and the
// default policy) where both policies agree, except where a comment says why not; where they
// disagree the comment gives their answers.
TEST(HeaderParameters, BothFormsReadAsRfc2231Says)
{
    struct Row
    {
        const char* value;
        std::string read; // the filename parameter, UTF-8
    } rows[] = {
        // The plain form as before.
        {"attachment; filename=\"a b.txt\"", "a b.txt"},
        {"attachment; Filename = report.pdf ", "report.pdf"},
        {"attachment", ""},
        // A set, a language (dropped) and percent-encoded bytes; hexadecimal in either case.
        {"attachment; filename*=UTF-8''%D0%9E%D1%82%D1%87%D1%91%D1%82%202026.pdf",
         "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 2026.pdf"},
        {"attachment; filename*=utf-8'ru'%D0%9E", "\xD0\x9E"},
        {"attachment; FILENAME*=ISO-8859-1''Gr%fc%DFe", "Gr\xC3\xBC\xC3\x9F"
                                                        "e"},
        {"attachment; filename*=KOI8-R''%E4%CF%C2%D2%D9%CA",
         "\xD0\x94\xD0\xBE\xD0\xB1\xD1\x80\xD1\x8B\xD0\xB9"},
        {"attachment; filename*=''abc", "abc"},
        {"attachment; filename*='en'abc", "abc"},
        {"attachment; filename*=\"UTF-8''%C3%A9\"", "\xC3\xA9"},
        // Continuations: joined in the order of their numbers, a character split between two
        // segments whole, plain segments as they are (blanks inside quotes kept), leading zeros.
        {"attachment; filename*0*=UTF-8''%E2%82; filename*1*=%AC; filename*2=\" 5.txt\"",
         "\xE2\x82\xAC 5.txt"},
        {"attachment; filename*1=\" b\"; filename*0=\"a \"", "a  b"},
        {"attachment; filename*00=a; filename*01=b", "ab"},
        {"attachment; filename*0*=UTF-8''a; filename*1=%41", "a%41"},
        // The apostrophes are read before the percent-decoding.
        {"attachment; filename*0*=utf-8'en'%27x", "'x"},
        // Only this parameter's segments count, comments left out (compat32 keeps the comment).
        {"attachment; filename**=x; filename*1a=y; filenamex*=z; filename*-1=w", ""},
        {"attachment; filename*0*=UTF-8''a; other*1=b; filename*1=c (d; filename*2=e)", "ac"},
        // Both forms: the RFC 2231 one holds. Python takes the plain one when it comes first
        // (compat32 whatever the order); RFC 6266 section 4.3 picks "filename*", as mail
        // programs that write both mean.
        {"attachment; filename=\"plain.pdf\"; filename*=UTF-8''%C3%A9.pdf", "\xC3\xA9.pdf"},
        {"attachment; filename*=UTF-8''%C3%A9.pdf; filename=\"plain.pdf\"", "\xC3\xA9.pdf"},
        // "name*" is segment 0, and a number given twice counts once, the first (the default
        // policy's answers; compat32 fails on the first two and joins the third to "ab").
        {"attachment; filename*=UTF-8''a; filename*0=b", "a"},
        {"attachment; filename*0=b; filename*=UTF-8''a", "b"},
        {"attachment; filename*0=\"a\"; filename*0=\"b\"", "a"},
        // Gaps closed (compat32; the default policy stops at the gap: "a", and "").
        {"attachment; filename*0=\"a\"; filename*2=\"c\"", "ac"},
        {"attachment; filename*1=\"b\"", "b"},
        // A set no decoder knows: the bytes as they came, which the pane reads as UTF-8 when they
        // are, else Latin-1 (compat32 reads both as Latin-1; the default policy the first with a
        // stand-in for the byte E9, the second as UTF-8).
        {"attachment; filename*=x-no-such''caf%E9", "caf\xE9"},
        {"attachment; filename*=x-no-such''caf%C3%A9", "caf\xC3\xA9"},
        // Bytes not valid in their set, one cut short at the end among them: U+FFFD.
        {"attachment; filename*=UTF-8''caf%E9", "caf\xEF\xBF\xBD"},
        {"attachment; filename*=us-ascii''caf%E9", "caf\xEF\xBF\xBD"},
        {"attachment; filename*=UTF-8''caf%C3", "caf\xEF\xBF\xBD"},
        // A '%' without two hexadecimal digits stays as it came.
        {"attachment; filename*=UTF-8''100%.txt", "100%.txt"},
        {"attachment; filename*=UTF-8''%zz%4", "%zz%4"},
        {"attachment; filename*=UTF-8''%2", "%2"},
        // Without both apostrophes no set is named: the text is all value, its bytes as they
        // came (compat32 reads them as US-ASCII, two U+FFFD; the default policy drops the first
        // and reads the second as here); an apostrophe past the second is the value's
        // (compat32; the default policy: "a").
        {"attachment; filename*=UTF-8'%C3%A9", "UTF-8'\xC3\xA9"},
        {"attachment; filename*=%C3%A9.txt", "\xC3\xA9.txt"},
        {"attachment; filename*=UTF-8'en'a'b", "a'b"},
        // One line: a CR, LF or NUL becomes a blank, as in a decoded encoded word (Python keeps
        // them, which would let a name add lines to the pane).
        {"attachment; filename*=UTF-8''a%0D%0Ab%00c", "a  b c"},
        // Segment numbers past the bound are not read (Python: "ax", "a").
        {"attachment; filename*99999999999999999999=x; filename*0=a", "a"},
        {"attachment; filename*1000=x; filename*999=z; filename*0=a", "az"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(HeaderParameter(r.value, "filename"), r.read) << r.value;

    // Very many segments, a very long one: read as far as the bounds go (Python reads all), a
    // character cut by the bound dropped.
    std::string many = "attachment";
    for (int i = 0; i < 1500; ++i)
        many += "; filename*" + std::to_string(i) + "=\"x\"";
    EXPECT_EQ(HeaderParameter(many, "filename"), std::string(1000, 'x'));
    std::string longValue = "attachment; filename*=UTF-8''a", longRead = "a";
    for (int i = 0; i < 9000; ++i) {
        longValue += "%C3%A9";
        if (i < 8191)
            longRead += "\xC3\xA9";
    }
    EXPECT_EQ(HeaderParameter(longValue, "filename"), longRead);
    EXPECT_EQ(HeaderParameter("attachment; filename*=" + std::string(100000, 'x'), "filename").size(),
              16384u);
}

} // namespace
