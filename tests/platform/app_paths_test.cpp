/*
 * Tests how qs::HomeDirectory picks the application's home folder from QUILLSWEEP_HOME,
 * XDG_DATA_HOME and HOME, and that qs::EnsureCacheDirectory creates a Cache folder under it.
 * EnvScope changes variables for one case and restores them on destruction.
 */
#include "platform/AppPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one scope and puts them back after.
class EnvScope
{
public:
    // Saves the previous value, or its absence, before changing it; a null value unsets the
    // variable.
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        // Reverse order makes a name set more than once end with the value it had before the first
        // Set.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(AppPaths, HomeDirectoryFollowsTheEnvironment)
{
    struct Case
    {
        const char* quillsweepHome;
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/srv/qs", "/x/data", "/home/u", "/srv/qs/"},
        {"/srv/qs/", nullptr, "/home/u", "/srv/qs/"},
        {"", "/x/data", "/home/u", "/x/data/quillsweep/"},
        {nullptr, "/x/data/", "/home/u", "/x/data/quillsweep/"},
        {nullptr, "relative/data", "/home/u", "/home/u/.local/share/quillsweep/"}, // XDG ignores it
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/quillsweep/"},
        {nullptr, "", "/home/u/", "/home/u/.local/share/quillsweep/"},
    };
    for (const auto& c : cases) {
        EnvScope env;
        env.Set("QUILLSWEEP_HOME", c.quillsweepHome);
        env.Set("XDG_DATA_HOME", c.xdgDataHome);
        env.Set("HOME", c.home);
        EXPECT_EQ(qs::HomeDirectory(), c.expected) << c.expected;
    }
}

TEST(AppPaths, CacheFolderIsCreatedUnderTheHomeFolder)
{
    std::string tmpl = (fs::temp_directory_path() / "qs-home-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    EnvScope env;
    // The home lies two levels below a fresh folder, so a and b must be created along with Cache.
    env.Set("QUILLSWEEP_HOME", (tmpl + "/a/b").c_str());
    std::string error;
    ASSERT_TRUE(qs::EnsureCacheDirectory(&error)) << error;
    EXPECT_TRUE(fs::is_directory(tmpl + "/a/b/Cache"));
    EXPECT_TRUE(qs::EnsureCacheDirectory(&error)) << "a second call finds it there";

    // A file where the home folder should be is reported, not ignored.
    fs::remove_all(tmpl + "/a");
    {
        FILE* f = fopen((tmpl + "/a").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    EXPECT_FALSE(qs::EnsureCacheDirectory(&error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(tmpl);
}

} // namespace
