/*
 * Exercises the exported native entry points through RniString views built over test-owned
 * strings. The string layer is checked first: the version number, UTF-8 validation, character
 * counting, and the difference between path and text conversion. Then come the argument checks for
 * the JPEG export, the GIF transparency export keeping its source when writing fails, and showFile
 * passing one path to xdg-open. FakeOpener puts a recording script first on PATH for that. The
 * clipboard export is run without a display, and the cabinet export is given string arrays with
 * and without a null entry.
 */
#include "native/PlexiwandExports.h"
#include "tests/native/NativeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace plexiwand;
using namespace nativetest;

namespace {

// The string must outlive the view: literals use the overload below.
RniString str(const std::string& s)
{
    return RniString{s.data(), s.size()};
}

// strlen stops at the first NUL, so strings with embedded NULs must go through the std::string
// overload.
RniString str(const char* literal)
{
    return RniString{literal, std::strlen(literal)};
}

// Puts a recording xdg-open first on PATH for the life of the object.
class FakeOpener
{
public:
    // The script appends the argument count and then each argument, one per line, to record_. One
    // call with one argument therefore records "1\n<arg>\n". It exits with exitCode, and owner_all
    // makes it executable. An unset PATH is saved as empty.
    explicit FakeOpener(const ScratchDir& dir, int exitCode = 0) : record_(dir.file("opened"))
    {
        std::filesystem::create_directory(dir.file("bin"));
        writeFile(dir.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> " + quote(record_) +
                                                "\nexit " + std::to_string(exitCode) + "\n");
        std::filesystem::permissions(dir.file("bin/xdg-open"), std::filesystem::perms::owner_all);
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (dir.file("bin") + ":" + oldPath_).c_str(), 1);
    }
    ~FakeOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }
    // Removing the record after reading means each check sees only the calls made since the
    // previous one.
    std::string calls() const
    {
        auto bytes = readFile(record_);
        std::filesystem::remove(record_);
        return {bytes.begin(), bytes.end()};
    }

private:
    std::string record_;
    std::string oldPath_;
};

} // namespace

TEST(Exports, StringLayer)
{
    EXPECT_EQ(RNIGetCompatibleVersion(), 0x00020000u);
    // Six characters of one or two bytes plus one four-byte character. The length of 7 shows that
    // each encoded character counts once, whatever its byte length.
    const std::string greeting = "Gr\xC3\xBC\xC3\x9F"
                                 "e \xF0\x9F\x98\x80";
    RniString s = str(greeting);
    EXPECT_EQ(javaStringLength(&s), 7);
    std::string out;
    ASSERT_TRUE(javaString2CString(&s, out));
    EXPECT_EQ(out, greeting);

    const std::string longPath = "/" + std::string(300, 'p') + "/" + std::string(300, 'q');
    RniString l = str(longPath);
    ASSERT_TRUE(javaString2CString(&l, out));
    EXPECT_EQ(out.size(), longPath.size()); // never cut

    // Each entry is malformed UTF-8 of a different kind. The length reports -1 and the conversion
    // fails for all of them.
    const std::string bad[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"};
    for (const auto& b : bad) {
        RniString r = str(b);
        EXPECT_EQ(javaStringLength(&r), -1);
        EXPECT_FALSE(javaString2CString(&r, out));
    }
    // Built as a std::string because the embedded NUL would end a literal at "a". The conversion
    // refuses a NUL by default and allows it when the third argument is true.
    const std::string withNul("a\0b", 3);
    RniString n = str(withNul);
    EXPECT_FALSE(javaString2CString(&n, out));      // a path
    EXPECT_TRUE(javaString2CString(&n, out, true)); // a text
    EXPECT_EQ(out, withNul);
    EXPECT_FALSE(javaString2CString(nullptr, out));
}

TEST(Exports, SaveJpegChecksItsArguments)
{
    ScratchDir dir;
    const std::string path = dir.file("p.jpg");
    RniString p = str(path);
    std::vector<std::int32_t> pixels(6, static_cast<std::int32_t>(0xFF00FF00));
    RniIntArray six{0, 6, pixels.data()};
    struct Case
    {
        std::int32_t width, height;
        const RniIntArray* array;
        int result;
    };
    // The export succeeds only when both sides are positive and width * height fits in the six
    // values. 2x2 uses four and passes, while 4x2 needs eight and fails. 65500 * 65500 = 4 290 250
    // 000, which is past the 32-bit signed range, and that case must still fail.
    const Case cases[] = {
        {3, 2, &six, 1},     {2, 3, &six, 1},         {2, 2, &six, 1}, // more values than needed is fine
        {4, 2, &six, 0},     {0, 1, &six, 0},         {1, 0, &six, 0},    {-3, -2, &six, 0},
        {65501, 1, &six, 0}, {65500, 65500, &six, 0}, {3, 2, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Removing the file first means the existence check reflects only this call.
        std::filesystem::remove(path);
        EXPECT_EQ(Plexiwand_saveJPEG(nullptr, &p, c.array, c.width, c.height), c.result);
        EXPECT_EQ(std::filesystem::exists(path), c.result == 1);
    }
}

TEST(Exports, MakeTransparentKeepsTheSourceOnFailure)
{
    ScratchDir dir;
    const std::string gif = dir.file("picture.gif");
    // A noisy 200x200 picture from Pillow, its top-left pixel index 7, no transparency.
    ASSERT_EQ(run(std::string(python()) +
                  " -c \"import sys, random; from PIL import Image; r = random.Random(3); im = "
                  "Image.new('P', (200, 200)); "
                  "im.putpalette([r.randrange(256) for i in range(768)]); "
                  "im.putdata([7] + [r.randrange(256) for i in range(39999)]); im.save(sys.argv[1], "
                  "optimize=False)\" " +
                  quote(gif))
                  .status,
              0);
    const auto before = readFile(gif);
    RniString g = str(gif);
    // The new file cannot be written whole: the export says so and the source stays as it was.
    EXPECT_EQ(
        withFileSizeLimit(before.size() / 2, [&] { return Plexiwand_makeTransparent(nullptr, &g) == 1; }), 0);
    EXPECT_TRUE(readFile(gif) == before);
    // Only the source remains, so no temporary file was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    EXPECT_EQ(Plexiwand_makeTransparent(nullptr, &g), 1);
    auto r = run(std::string(python()) +
                 " -c \"import sys; from PIL import Image; "
                 "print(Image.open(sys.argv[1]).info.get('transparency'))\" " +
                 quote(gif));
    EXPECT_EQ(r.output, "7\n");
    const auto after = readFile(gif);
    EXPECT_EQ(Plexiwand_makeTransparent(nullptr, &g), 1); // already transparent: untouched
    EXPECT_TRUE(readFile(gif) == after);
}

TEST(Exports, ShowFileHandsOnePathToXdgOpen)
{
    ScratchDir dir;
    const auto cwd = std::filesystem::current_path();
    {
        FakeOpener opener(dir);
        struct Case
        {
            std::string directory, file, argument;
        };
        // The directory and name are joined with one slash unless the directory already ends in
        // one. An empty directory keeps the name relative, and a name starting with "-" gets "./"
        // in front so it cannot be read as an option. An absolute name ignores the directory, and
        // a 400-character name arrives whole.
        const Case cases[] = {
            {"/data/dir", "a file.txt", "/data/dir/a file.txt"},
            {"/data/dir/", "b.txt", "/data/dir/b.txt"},
            {"", "relative.txt", "relative.txt"},
            {"", "-n.txt", "./-n.txt"},
            {"/data", "/elsewhere/c.txt", "/elsewhere/c.txt"},
            {"/d", std::string(400, 'x'), "/d/" + std::string(400, 'x')},
        };
        for (const auto& c : cases) {
            RniString d = str(c.directory), f = str(c.file);
            EXPECT_EQ(Plexiwand_showFile(nullptr, &d, &f), 1) << c.file;
            EXPECT_EQ(opener.calls(), "1\n" + c.argument + "\n");
        }
        RniString d = str("/d"), bad = str("\xFF.txt"), empty = str("");
        EXPECT_EQ(Plexiwand_showFile(nullptr, &d, &bad), 0);
        EXPECT_EQ(Plexiwand_showFile(nullptr, &d, &empty), 0);
        EXPECT_EQ(opener.calls(), ""); // nothing was started
    }
    {
        // The opener exits with status 3, and the export turns that into 0.
        FakeOpener failing(dir, 3);
        RniString d = str("/d"), f = str("x.txt");
        EXPECT_EQ(Plexiwand_showFile(nullptr, &d, &f), 0);
    }
    EXPECT_EQ(std::filesystem::current_path(), cwd);
}

TEST(Exports, ClipboardWithoutDisplayAndCabinetArrays)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    RniString text = str("hello");
    // With neither DISPLAY nor WAYLAND_DISPLAY set the copy returns 0. Only DISPLAY is restored
    // afterwards.
    EXPECT_EQ(Plexiwand_copyToClipboard(nullptr, &text), 0);
    if (display)
        ::setenv("DISPLAY", saved.c_str(), 1);

    ScratchDir dir;
    writeFile(dir.file("a.txt"), std::string("a"));
    const std::string dirText = dir.path().string();
    RniString d = str(dirText), cab = str("x.cab"), a = str("a.txt");
    const RniString* withNull[] = {&a, nullptr};
    RniStringArray broken{0, 2, withNull};
    // A null element makes the whole array fail.
    EXPECT_EQ(Plexiwand_makeCab(nullptr, &broken, &d, &cab), 0);
    const RniString* good[] = {&a};
    RniStringArray one{0, 1, good};
    EXPECT_EQ(Plexiwand_makeCab(nullptr, &one, &d, &cab), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("x.cab")));
}
