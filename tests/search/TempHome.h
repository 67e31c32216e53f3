#pragma once
// A private home folder for one test: $QUILLSWEEP_HOME points at a fresh temporary folder (with
// its Cache/NNTPNews folder) for the guard's lifetime, and the folder is removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempHome
{
public:
    TempHome()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qs-home-XXXXXX").string();
        if (::mkdtemp(tmpl.data()))
            dir = tmpl + "/";
        std::filesystem::create_directories(dir + "Cache/NNTPNews");
        if (const char* old = std::getenv("QUILLSWEEP_HOME"))
            m_previous = old, m_hadPrevious = true;
        ::setenv("QUILLSWEEP_HOME", dir.c_str(), 1);
    }
    ~TempHome()
    {
        if (m_hadPrevious)
            ::setenv("QUILLSWEEP_HOME", m_previous.c_str(), 1);
        else
            ::unsetenv("QUILLSWEEP_HOME");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void Write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string dir; // ends with '/'

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};
