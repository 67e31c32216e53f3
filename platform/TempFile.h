#pragma once
// A temporary file of the program's own: made by mkostemp (mode 0600, a name nobody else can have
// taken) in a folder the caller chooses, open for reading and writing, and removed when the
// object goes. Lets a job write data of unknown size to disk and hand it on in pieces.

#include <string>

namespace qs {

class CTempFile
{
public:
    CTempFile() = default;
    ~CTempFile(); // closes and removes the file
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    // Creates dir + "/" + prefix + six random characters (a file made earlier by this object is
    // removed first). False, with the reason in LastError(), when it cannot be made.
    bool Create(const std::string& dir, const std::string& prefix);

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    int Fd() const { return m_fd; }
    const std::string& LastError() const { return m_error; }

    // Closes and removes the file now.
    void Remove();

private:
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
};

} // namespace qs
