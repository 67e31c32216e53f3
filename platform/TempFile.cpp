/*
 * Owns one temporary file at a time: Create drops any earlier one and makes a new one by mkostemp;
 * Remove, also run by the destructor, closes and unlinks it.
 */
#include "platform/TempFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace qs {

CTempFile::~CTempFile()
{
    Remove();
}

bool CTempFile::Create(const std::string& dir, const std::string& prefix)
{
    Remove();
    std::string tmpl = dir;
    if (tmpl.empty() || tmpl.back() != '/')
        tmpl += '/';
    tmpl += prefix + "XXXXXX";
    // mkostemp rewrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
        return false;
    }
    m_path = name.data();
    m_error.clear();
    return true;
}

void CTempFile::Remove()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
}

} // namespace qs
