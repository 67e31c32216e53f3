#include "search/core/TextCodecs.h"
#include "TestLocale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string Encode(const std::string& in)
{
    std::vector<char> out(4 * ((in.size() + 2) / 3) + 1, '#');
    int n = Base64Encode(reinterpret_cast<const unsigned char*>(in.data()), unsigned(in.size()), out.data());
    EXPECT_EQ(out[n], '\0');
    return std::string(out.data(), n);
}

std::string Decode(const char* text, int outSize)
{
    std::vector<unsigned char> out(outSize + 8, 0xEE);
    int n = Base64Decode(text, out.data(), outSize);
    EXPECT_LE(n, outSize);
    EXPECT_EQ(out[outSize], 0xEE) << "wrote past outSize";
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(Encode(plain), encoded) << plain;
        EXPECT_EQ(Decode(encoded, 16), plain) << encoded;
    }
}

TEST(Base64, BinaryRoundTripOfEveryByteAndLength)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(255 - i);
    for (size_t len : {1u, 2u, 3u, 4u, 5u, 254u, 255u, 256u}) {
        std::string in = all.substr(0, len);
        std::string text = Encode(in);
        EXPECT_EQ(text.size(), 4 * ((len + 2) / 3));
        EXPECT_EQ(Decode(text.c_str(), int(len) + 4), in) << len;
    }
}

TEST(Base64, DecodeStopsAndSkipsAsDocumented)
{
    EXPECT_EQ(Decode(" \t Zm9vYmFy", 16), "foobar"); // leading blanks and tabs
    EXPECT_EQ(Decode("Zm9v\r\nYmFy", 16), "foo");    // a second line is not read
    EXPECT_EQ(Decode("Zm9vYmFy", 2), "fo");          // never more than outSize
    EXPECT_EQ(Decode("Zm9vYmFy", 0), "");
    EXPECT_EQ(Decode("Zm9vY", 16), "foo"); // a lone last character gives no byte
    EXPECT_EQ(Decode("Zm\x80"
                     "9v",
                     16),
              "f"); // a high byte ends the text
    EXPECT_EQ(Decode("", 16), "");
}

TEST(UrlUnescape, OnlyPercentWithTwoHexDigitsDecodes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a%2Fb%2fc", "a/b/c"},
        {"a+b", "a+b"},
        {"%41%62%7E", "Ab~"},
        {"100%", "100%"},
        {"x%4", "x%4"},
        {"%zz", "%zz"},
        {"%4g%g4", "%4g%g4"},
        {"%00end", "%00end"}, // a NUL would cut the text short
        {"%%41", "%A"},
        {"%E2%82%AC", "\xE2\x82\xAC"},
        {"", ""},
    };
    for (const auto& [in, expected] : cases) {
        std::string s = in;
        UrlUnescape(s);
        EXPECT_EQ(s, expected) << in;
        std::vector<char> buffer(in.begin(), in.end());
        buffer.push_back('\0');
        UrlUnescape(buffer.data());
        EXPECT_EQ(std::string(buffer.data()), expected) << in;
    }
}

TEST(MaskUrlCredentials, TheUserPartOfEveryUrlIsMaskedAndNothingElse)
{
    const struct
    {
        const char* text;
        const char* masked;
    } rows[] = {
        {"http://carol:S3cretD@proxy.example", "http://***@proxy.example"},
        {"http://dave:S3cretE@search.example/cgi?q=a@b", "http://***@search.example/cgi?q=a@b"},
        {"HTTPS://u%3Ax:S3cret%40@h.example:81/#f", "HTTPS://***@h.example:81/#f"},
        {"http://only-user@h.example", "http://***@h.example"},
        {"http://a@b:S3cret@h.example", "http://***@h.example"},
        {"fetch of ftp://eve:S3cret@f.example/x failed, http://plain.example/ too",
         "fetch of ftp://***@f.example/x failed, http://plain.example/ too"},
        {"<a href=\"http://x:S3cret@h.example\">", "<a href=\"http://***@h.example\">"},
        // A password holding '/', '?' or '#': the user part reaches to the '@' after it.
        {"http://bob:pa#ss@proxy/", "http://***@proxy/"},
        {"http://bob:pa/ss@proxy", "http://***@proxy"},
        {"via http://bob:p?a/s#s@proxy:3128/x?q=1 failed", "via http://***@proxy:3128/x?q=1 failed"},
        {"<a href=\"http://bob:pa/ss@h.example\">", "<a href=\"http://***@h.example\">"},
        {"http://bob:12)#U@proxy.example", "http://***@proxy.example"},
        // A password holding '@' and '/': up to the last '@' of the address.
        {"http://bob:pa/s@sH@proxy", "http://***@proxy"},
        // A password holding what RFC 3986 allows in a user part (''') or what no URL holds (a
        // blank, '"', '<'), typed into a URL field.
        {"http://bob:it'sI@proxy.example", "http://***@proxy.example"},
        {"Error fetching http://bob:pa ssJ@proxy.example/cgi", "Error fetching http://***@proxy.example/cgi"},
        {"via http://bob:pa\"ssK@proxy.example failed", "via http://***@proxy.example failed"},
        {"<a href=\"http://bob:pa<ssL@proxy.example\">", "<a href=\"http://***@proxy.example\">"},
        // A password of digits and '/' reads as a port and a path: masked all the same.
        {"nntp://alice:12/secretM@news.example", "nntp://***@news.example"},
        // An address without its scheme, as a whole value or inside a sentence.
        {"carol:S3cretF@proxy.example:8080", "***@proxy.example:8080"},
        {"carol:S3/cr?et#G@proxy.example:8080", "***@proxy.example:8080"},
        {"carol:it'sN@proxy.example", "***@proxy.example"},
        {"alice:12/secretO@news.example:119", "***@news.example:119"},
        {"login to carol:S3cretP@news.example:119 failed", "login to ***@news.example:119 failed"},
        {"NNTP News: carol:S3cretQ@news.example", "NNTP News: ***@news.example"},
        {"reply to a:b@c.example please", "reply to ***@c.example please"},
        {"server (carol:S3cretR@news.example) refused", "server (***@news.example) refused"},
        // What names no credentials stays as it is.
        {"proxy.example.test", "proxy.example.test"},
        {"quill@example.test", "quill@example.test"},
        {"mail to \"Alice\" <alice@example.test> at 12:30",
         "mail to \"Alice\" <alice@example.test> at 12:30"},
        {"article <abc@host> and <id:1@host> gone", "article <abc@host> and <id:1@host> gone"},
        {"news:abc@host news:<id:1@host> mailto:alice@example.test",
         "news:abc@host news:<id:1@host> mailto:alice@example.test"},
        {"news://news.example/<id:1@host>", "news://news.example/<id:1@host>"},
        {"note:x then bob@example.test", "note:x then bob@example.test"},
        {"'http://host:81' for bob@example.test", "'http://host:81' for bob@example.test"},
        {"http://news.example:119, mail to bob@example.test",
         "http://news.example:119, mail to bob@example.test"},
        {"http://[::1]:8080 then bob@example.test", "http://[::1]:8080 then bob@example.test"},
        {"http://host/x?u=(a:b@c)", "http://host/x?u=(a:b@c)"},
        // A port, a ':' after the path starts, an '@' past the URL's end.
        {"http://host:8080/x?u=a@b", "http://host:8080/x?u=a@b"},
        {"http://host/x?u=a:b@c", "http://host/x?u=a:b@c"},
        {"http://host:81#a:b@c", "http://host:81#a:b@c"},
        {"http://h.example/x:y then a@b", "http://h.example/x:y then a@b"},
        {"<a href=\"http://h.example/x:y\">a@b</a>", "<a href=\"http://h.example/x:y\">a@b</a>"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MaskUrlCredentials(row.text), row.masked) << row.text;
}

// A reply from a hostile server reaches the event log whole: its masking takes time in
// proportion to its length, whatever it holds. A search that went on from every place it might
// start takes minutes for these texts; one pass takes milliseconds.
TEST(MaskUrlCredentials, TimeGrowsWithTheTextNotItsSquare)
{
    for (const char* piece : {"://", "http://h:1/", "a'", "(a:b", "[a:b "}) {
        std::string text;
        while (text.size() < 256 * 1024)
            text += piece;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(MaskUrlCredentials(text).size(), text.size()) << piece;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << piece;
    }
}

TEST(Rfc822Date, SameTextForAnInstantWhateverTheZoneOrLocale)
{
    const char* savedTz = std::getenv("TZ");
    std::string tzBackup = savedTz ? savedTz : "";
    const std::pair<std::time_t, const char*> instants[] = {
        {884959509, "Fri, 16 Jan 1998 14:05:09 GMT"},
        {1709251199, "Thu, 29 Feb 2024 23:59:59 GMT"},
        {1783126923, "Sat, 04 Jul 2026 01:02:03 GMT"},
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
    };
    for (const char* tz : {"UTC", "America/New_York", "Europe/Berlin", "Asia/Kolkata", "Pacific/Chatham",
                           "EST5EDT,M3.2.0,M11.1.0", "<+14>-14"}) {
        setenv("TZ", tz, 1);
        tzset();
        for (auto [when, expected] : instants) {
            std::string text;
            FormatRfc822Date(text, when);
            EXPECT_EQ(text, expected) << "TZ=" << tz;
        }
    }
    // Names stay English under a German locale, compiled for the test when the system has none.
    const char* german = UseGermanLocale();
    ASSERT_NE(german, nullptr) << "no German locale could be had (Debian's locales package)";
    {
        std::string text;
        FormatRfc822Date(text, 884959509);
        char local[32];
        std::tm tm{};
        std::time_t when = 884959509;
        gmtime_r(&when, &tm);
        std::strftime(local, sizeof local, "%a %b", &tm);
        std::setlocale(LC_ALL, "C");
        EXPECT_STREQ(local, "Fr Jan") << "the German locale is in effect";
        EXPECT_EQ(text, "Fri, 16 Jan 1998 14:05:09 GMT") << german;
    }
    if (savedTz)
        setenv("TZ", tzBackup.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    std::string now;
    FormatRfc822Date(now);
    ASSERT_EQ(now.size(), 29u);
    EXPECT_EQ(now.substr(25), " GMT");
}
