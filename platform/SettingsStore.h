#pragma once
// The settings store: a tree of keys with typed, named values, kept in an SQLite database
// (settings.db in the home folder). It stands where a desktop registry would: every key path is
// relative to the program's root key "Software\Tessivane\Quillsweep", components separated by
// '\' (a leading '\' is ignored, so "\NNTPNews\Searches" and "NNTPNews\Searches" are one key).
//
// Names are compared exactly; subkeys and values enumerate in name order (byte order).
// Every call is safe from any thread. A write is durable once the call (or the enclosing
// transaction) returns; a crash never leaves a half-written value (SQLite WAL journal). The
// database and its journal files are made 0600. A lock another process holds is waited for at
// most half a second, so no caller (the UI thread least) is held up for long: the write then
// fails with SQLite's reason ("database is locked").

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qs {

enum class RegType : int
{
    None = 0,
    String = 1,
    Binary = 3,
    Dword = 4
};

struct RegValue
{
    RegType type = RegType::None;
    std::string data; // raw bytes: a string's bytes (no NUL), a DWORD as 4 little-endian bytes
};

class SettingsStore
{
public:
    // The process-wide store, settings.db in the home folder (HomeDirectory() at first use).
    static SettingsStore& Instance();

    // A store on a database file of its own (tests, tools).
    explicit SettingsStore(std::string dbPath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // What opening the file found. Open: read and written. InUse: another process holds it (its
    // lock outlasted the wait); nothing is wrong with the file. Unusable: the file cannot be read
    // or written (not a database, damaged, a folder, read-only); LastError() says why. A store
    // that is not open refuses every call.
    enum class State
    {
        Open,
        InUse,
        Unusable
    };
    State GetState() const;
    bool IsOpen() const;
    const std::string& Path() const;
    // The text of the last failure on this store (a copy: other threads may fail meanwhile).
    std::string LastError() const;

    // Closes the file and opens it again (after another process let go of it).
    bool Reopen();
    // An Unusable store's file, with the journal files beside it, is renamed to
    // "<path>.damaged-<local time>" (a name not yet taken: nothing is replaced, nothing deleted),
    // and a new store is opened on the path. *keptAs: the new name. False, with the reason, when
    // the file could not be renamed (it stays as it was) or the new store did not open.
    bool SetAsideAndStartNew(std::string* keptAs);

    // The root key's full name, "Software\Tessivane\Quillsweep".
    static const char* RootKeyName();

    // A key path whose components are empty (other than one leading or trailing '\') or hold a
    // control character is refused; "" names the root key itself.
    bool CreateKey(const std::string& keyPath); // creates every missing component
    bool KeyExists(const std::string& keyPath);
    bool DeleteKey(const std::string& keyPath); // with all subkeys and values; never the root
    std::vector<std::string> EnumSubkeys(const std::string& keyPath);
    std::vector<std::string> EnumValues(const std::string& keyPath);

    // Setting a value creates its key when missing. A value's name may be "" (the key's default).
    bool SetValue(const std::string& keyPath, const std::string& name, const RegValue& value);
    std::optional<RegValue> GetValue(const std::string& keyPath, const std::string& name);
    RegType QueryType(const std::string& keyPath, const std::string& name);
    bool DeleteValue(const std::string& keyPath, const std::string& name);

    // A protected value: `sealed` (the bytes DataProtection made) stored as a binary value. When
    // it replaces a value stored in the clear (an older version's string), the old bytes are gone
    // from every file of the store once the write (or its outermost transaction) committed: the
    // journal is checkpointed and truncated, and replaced bytes are overwritten in the database.
    bool SetProtectedValue(const std::string& keyPath, const std::string& name, const std::string& sealed);

    // Copies the write-ahead journal into the database file and empties it. A protected value
    // does this by itself. False inside a transaction or when the journal is in use.
    bool CheckpointJournal();

    // Groups writes into one all-or-nothing transaction. While it lives, other threads' calls
    // wait; calls on the owning thread join it (a Transaction made inside another one nests: its
    // writes are kept only when it and every enclosing one commit). Commit() makes the writes
    // durable and returns false when they were lost; a transaction destroyed without Commit()
    // rolls back.
    class Transaction
    {
    public:
        explicit Transaction(SettingsStore& store);
        ~Transaction();
        bool Commit();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        SettingsStore& m_store;
        std::unique_lock<std::recursive_mutex> m_lock;
        bool m_active = false;
        int m_depth = 0;
    };

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A handle on one key, as the registry value operations take it.
struct RegKey
{
    SettingsStore* store = nullptr;
    std::string path;
};

// Opens (creating when asked) the key; an empty optional when it cannot be had.
std::optional<RegKey> OpenRegKey(SettingsStore& store, const std::string& path, bool create);

// The three value operations of the search sets, plus binary ones for protected values.
// A write returns false when the store refused it (LastError() says why); reads give the caller's
// default when the value is missing, unreadable or of another type, so a number is never made of
// a string's bytes.
//
// Stores `value` up to its first NUL as a string value.
bool WriteRegString(const RegKey& key, const char* name, const std::string& value);
// out = the string value (up to its first NUL; a binary value's bytes count as text too), else
// defaultValue.
void ReadRegString(const RegKey& key, const char* name, const char* defaultValue, std::string& out);
// The number value, else defaultValue. A stored -1 reads as 0xFFFFFFFF.
uint32_t ReadRegDword(const RegKey& key, const char* name, uint32_t defaultValue);
bool WriteRegDword(const RegKey& key, const char* name, uint32_t value);
bool WriteRegBinary(const RegKey& key, const char* name, const std::string& bytes);
// Stores sealed bytes through SettingsStore::SetProtectedValue: every protected value is written so.
bool WriteRegProtected(const RegKey& key, const char* name, const std::string& sealed);
// True and the bytes when a binary value of that name exists; false (out untouched) otherwise.
bool ReadRegBinary(const RegKey& key, const char* name, std::string& out);
// The stored type of a value, RegType::None when it is missing.
RegType QueryRegType(const RegKey& key, const char* name);

} // namespace qs
