/*
 * Seals and opens secrets with XChaCha20-Poly1305 under a 32-byte per-user key kept in a file. A
 * DataProtector loads its key lazily under its mutex: Protect reads the key file or makes it, and
 * Unprotect only reads it. A loaded key stays in the object until it is destroyed, when it is
 * zeroed. A new key is written to a temporary file and hard-linked to the key path, so creators
 * racing each other settle on whichever link came first. ForCurrentUser keeps one protector per
 * key path, and the free Protect and Unprotect functions go through it.
 */
#include "platform/DataProtection.h"

#include "platform/AppPaths.h"
#include "platform/LineReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qs {

namespace {

// Blob layout: format byte, nonce, ciphertext with its tag. The format byte is bound in as
// associated data, so it cannot be changed either.
constexpr unsigned char kFormat = 1;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// With these sizes (24-byte nonce, 16-byte tag), a 5-byte secret seals to 1 + 24 + 5 + 16 = 46
// bytes.
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The key arrays are fixed at 32 bytes, so the build stops if the library's key size is ever
// different.
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == 32);

bool SodiumReady()
{
    // sodium_init runs once, on the first call; every later call reuses that result, so a failure
    // there is permanent.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A null pointer means the caller does not want the text.
void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

std::string Errno(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Owns one descriptor and closes it when it leaves scope, so every early return in the key
// functions releases it; a negative value has nothing to close.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Examples: "a/b/key" gives "a/b", "/key" gives "/", and "key" gives ".".
std::string Folder(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
                                      : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

// Syncs the directory so that the entry of a newly linked key file is durable; if the folder
// cannot be opened, nothing happens.
void SyncFolder(const std::string& folder)
{
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        fsync(dir.get());
}

// 1 read, 0 missing, -1 unusable.
int ReadKeyFile(const std::string& path, std::array<unsigned char, 32>& key, std::string* error)
{
    // O_NOFOLLOW refuses a symbolic link at the key path; only ENOENT from this open counts as a
    // missing key.
    Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return 0;
        SetError(error, Errno("cannot open key file " + path));
        return -1;
    }
    struct stat st
    {
    };
    // Only a regular file owned by the effective user is accepted.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        SetError(error, "key file " + path + " is not a file of this user");
        return -1;
    }
    // Any group or other permission bit (mask 077) is dropped, e.g. 0644 becomes 0600, and the key
    // is still used.
    if ((st.st_mode & 077) != 0)
        fchmod(fd.get(), 0600); // never leave the key readable by others
    // The file must hold exactly 32 bytes; a shorter or longer file is unusable, not truncated or
    // padded.
    if (st.st_size != static_cast<off_t>(key.size())) {
        SetError(error, "key file " + path + " has the wrong size");
        return -1;
    }
    size_t got = 0;
    // Partial reads continue where they stopped, EINTR is retried, and a zero read (the file
    // shrank) fails.
    while (got < key.size()) {
        ssize_t r = read(fd.get(), key.data() + got, key.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            SetError(error, Errno("cannot read key file " + path));
            return -1;
        }
        got += static_cast<size_t>(r);
    }
    return 1;
}

// Writes a new key to a private temporary file and links it into place: the key file appears
// whole or not at all, and when another thread or process got there first its key wins.
int CreateKeyFile(const std::string& path, std::array<unsigned char, 32>& key, std::string* error)
{
    std::string folder = Folder(path);
    if (!MakeDirectories(folder, 0700, error))
        return -1;
    std::string tmpl = folder + "/.protection-XXXXXX";
    // mkstemp rewrites the X's in tmpl in place, so tmpl then names the temporary file for the
    // unlinks below.
    int raw = mkstemp(tmpl.data()); // mode 0600
    if (raw < 0) {
        SetError(error, Errno("cannot create a file in " + folder));
        return -1;
    }
    Fd fd(raw);
    std::array<unsigned char, 32> fresh{};
    crypto_aead_xchacha20poly1305_ietf_keygen(fresh.data());
    // The sync comes before the link so the key path never names a file whose bytes are not yet on
    // disk.
    bool written =
        WriteAll(fd.get(), std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size())) &&
        fsync(fd.get()) == 0;
    if (!written) {
        SetError(error, Errno("cannot write key file " + tmpl));
        unlink(tmpl.c_str());
        sodium_memzero(fresh.data(), fresh.size());
        return -1;
    }
    // link fails with EEXIST when the path already exists, unlike rename, which would replace it;
    // this is what lets the first key win.
    int rc = link(tmpl.c_str(), path.c_str());
    // errno is saved here because the unlink below may overwrite it.
    int linkErrno = errno;
    // The temporary name goes in every case; on success the key stays reachable under path.
    unlink(tmpl.c_str());
    if (rc == 0) {
        SyncFolder(folder);
        key = fresh;
        sodium_memzero(fresh.data(), fresh.size());
        return 1;
    }
    sodium_memzero(fresh.data(), fresh.size());
    // Another creator linked first: its key is read, so every user of the file shares one key.
    if (linkErrno == EEXIST)
        return ReadKeyFile(path, key, error);
    errno = linkErrno;
    SetError(error, Errno("cannot create key file " + path));
    return -1;
}

} // namespace

DataProtector::DataProtector(std::string keyFilePath) : m_path(std::move(keyFilePath)) {}

DataProtector::~DataProtector()
{
    sodium_memzero(m_key.data(), m_key.size());
}

bool DataProtector::LoadKey(bool create, std::string* error)
{
    // A loaded key is never reloaded; a failed load leaves m_haveKey false, so the next call tries
    // again.
    if (m_haveKey)
        return true;
    if (!SodiumReady()) {
        SetError(error, "the crypto library could not start");
        return false;
    }
    int rc = ReadKeyFile(m_path, m_key, error);
    // A key is made only when the file is missing; an unusable file (-1) is left as it is and
    // reported.
    if (rc == 0 && create)
        rc = CreateKeyFile(m_path, m_key, error);
    else if (rc == 0)
        SetError(error, "no key file " + m_path);
    m_haveKey = rc == 1;
    return m_haveKey;
}

std::optional<std::string> DataProtector::Protect(const std::string& plain, std::string* error)
{
    std::lock_guard lock(m_mutex);
    // Sealing may create the key file on first use.
    if (!LoadKey(true, error))
        return std::nullopt;
    // Sized for the largest output, e.g. 1 + 24 + 5 + 16 = 46 bytes for a 5-byte secret, then
    // trimmed to the length the library reports.
    std::string blob(1 + kNonceBytes + plain.size() + kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = kFormat;
    // Each call draws a fresh random nonce and stores it in the blob, so sealing the same secret
    // twice gives different bytes.
    randombytes_buf(out + 1, kNonceBytes);
    unsigned long long sealed = 0;
    // The ciphertext goes after the nonce; out[0] (the format byte, length 1) is the associated
    // data, and out + 1 is the nonce.
    crypto_aead_xchacha20poly1305_ietf_encrypt(out + 1 + kNonceBytes, &sealed,
                                               reinterpret_cast<const unsigned char*>(plain.data()),
                                               plain.size(), out, 1, nullptr, out + 1, m_key.data());
    blob.resize(1 + kNonceBytes + sealed);
    return blob;
}

bool LooksProtected(const std::string& blob)
{
    // An empty secret seals to exactly 41 bytes, the smallest blob accepted here.
    return blob.size() >= 1 + kNonceBytes + kTagBytes && static_cast<unsigned char>(blob[0]) == kFormat;
}

std::optional<std::string> DataProtector::Unprotect(const std::string& blob, std::string* error)
{
    std::lock_guard lock(m_mutex);
    const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
    // The form is checked before the key, so a malformed blob fails without touching the key file.
    if (!LooksProtected(blob)) {
        SetError(error, "not a protected value");
        return std::nullopt;
    }
    // Unprotect never creates a key, because a new key could not open any existing blob.
    if (!LoadKey(false, error))
        return std::nullopt;
    // The plain length is the blob size minus 41, e.g. 46 gives 5.
    std::string plain(blob.size() - 1 - kNonceBytes - kTagBytes, '\0');
    unsigned long long opened = 0;
    // Decryption checks the tag over the ciphertext and the format byte; any changed byte or
    // another key makes it fail, and no plain text is returned.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &opened, nullptr, in + 1 + kNonceBytes,
            blob.size() - 1 - kNonceBytes, in, 1, in + 1, m_key.data()) != 0) {
        SetError(error, "the protected value does not open with this user's key");
        return std::nullopt;
    }
    plain.resize(opened);
    return plain;
}

DataProtector& DataProtector::ForCurrentUser()
{
    // One protector per home folder, so that a changed $QUILLSWEEP_HOME (tests) takes effect.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<DataProtector>> protectors;
    std::string path = HomeDirectory() + "protection.key";
    std::lock_guard lock(mutex);
    // operator[] inserts an empty slot the first time a path is seen; entries are never removed,
    // so a returned reference stays valid for the program's life.
    auto& slot = protectors[path];
    if (!slot)
        slot = std::make_unique<DataProtector>(path);
    return *slot;
}

std::optional<std::string> Protect(const std::string& plain, std::string* error)
{
    return DataProtector::ForCurrentUser().Protect(plain, error);
}

std::optional<std::string> Unprotect(const std::string& blob, std::string* error)
{
    return DataProtector::ForCurrentUser().Unprotect(blob, error);
}

} // namespace qs
