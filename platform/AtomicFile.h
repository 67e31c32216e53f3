#pragma once
// Replacing a file as a whole without ever leaving it half written: the new contents go to a
// temporary file (mkstemp) in the target's folder, are flushed and synced, and the temporary
// file is renamed over the target, after which the folder is synced too. Until Commit()
// succeeds the old file stays exactly as it was; a writer destroyed without a successful
// Commit() removes its temporary file.

#include <string>
#include <string_view>

namespace qs {

class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(std::string targetPath);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False when the temporary file could not be created (LastError() says why).
    bool IsOpen() const { return m_fd >= 0; }

    // Buffered; false once any write failed (later calls keep failing).
    bool Write(std::string_view data);

    // Flush, fsync, rename over the target, fsync the folder. The replaced file's permission
    // bits are kept; a new file gets 0600.
    bool Commit();

    // Gives up: removes the temporary file, the target is left alone.
    void Discard();

    const std::string& LastError() const { return m_error; }
    const std::string& TargetPath() const { return m_target; }

private:
    bool FlushBuffer();
    void Fail(const char* what);

    std::string m_target;
    std::string m_tempPath;
    std::string m_buffer;
    std::string m_error;
    int m_fd = -1;
    bool m_failed = false;
};

// Replaces path's contents with content in one step; false (old file untouched) on failure.
bool ReplaceFileContents(const std::string& path, std::string_view content, std::string* error = nullptr);

// fsync on the folder that holds path, so a rename or a new name in it survives a crash.
bool SyncParentDirectory(const std::string& path);

// Removes the temporary files that writers for targetPath left behind when their process died
// before Commit() or Discard(): regular files in its folder named targetPath + "." + six letters
// or digits, and nothing else. Only for a target that no writer is replacing now. The number of
// files removed.
int RemoveAbandonedTempFiles(const std::string& targetPath);

} // namespace qs
