#pragma once
// Per-user data protection for stored secrets (news-server passwords, proxy credentials).
//
// Secrets are sealed with authenticated encryption (XChaCha20-Poly1305) under a random key kept
// in a file of mode 0600 in the home folder, made atomically on first use. A blob that was
// altered, cut short or sealed under another key does not open: callers read it as an empty
// value, log a warning, and keep the stored blob as it is. Sealed values go to the settings store
// through SettingsStore::SetProtectedValue (qs::WriteRegProtected), which leaves no copy of a
// value an older version stored in the clear in any of the store's files.

#include <array>
#include <mutex>
#include <optional>
#include <string>

namespace qs {

class DataProtector
{
public:
    // The key lives in `keyFilePath`; it is read (or made) on first use.
    explicit DataProtector(std::string keyFilePath);
    ~DataProtector();
    DataProtector(const DataProtector&) = delete;
    DataProtector& operator=(const DataProtector&) = delete;

    // The sealed form of `plain`; empty optional (reason in *error) when no key could be had.
    std::optional<std::string> Protect(const std::string& plain, std::string* error = nullptr);
    // The plain bytes; empty optional when the blob does not open (or there is no key yet).
    std::optional<std::string> Unprotect(const std::string& blob, std::string* error = nullptr);

    // The protector of the current home folder (its key file "protection.key").
    static DataProtector& ForCurrentUser();

private:
    bool LoadKey(bool create, std::string* error);

    std::string m_path;
    std::mutex m_mutex;
    bool m_haveKey = false;
    std::array<unsigned char, 32> m_key{};
};

// True when the bytes have the form of a sealed value (whether or not they open with this user's
// key), so that code listing stored values can leave secrets out without opening them.
bool LooksProtected(const std::string& blob);

// Shorthands for DataProtector::ForCurrentUser().
std::optional<std::string> Protect(const std::string& plain, std::string* error = nullptr);
std::optional<std::string> Unprotect(const std::string& blob, std::string* error = nullptr);

} // namespace qs
