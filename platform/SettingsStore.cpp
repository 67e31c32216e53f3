#include "platform/SettingsStore.h"

#include "platform/AppPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qs {

namespace {

constexpr const char* kRootComponents[] = {"Software", "Tessivane", "Quillsweep"};
constexpr int kSchemaVersion = 1;
// Another process's lock is waited for this long: short enough that a caller on the UI thread,
// also one that first waits for a worker's call to give up, is never held up for a second.
constexpr int kBusyTimeoutMs = 500;

// One prepared statement, finalized on every path out.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (db)
            m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_stmt && m_rc == SQLITE_OK; }
    void Bind(int i, int64_t v) { Track(sqlite3_bind_int64(m_stmt, i, v)); }
    void BindText(int i, const std::string& v)
    {
        Track(sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    void BindBlob(int i, const std::string& v)
    {
        // A zero-length blob must still be a blob, never NULL.
        Track(v.empty()
                  ? sqlite3_bind_zeroblob(m_stmt, i, 0)
                  : sqlite3_bind_blob(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step()
    {
        if (!Ok())
            return m_rc == SQLITE_OK ? SQLITE_MISUSE : m_rc;
        return sqlite3_step(m_stmt);
    }
    int64_t Int(int col) const { return sqlite3_column_int64(m_stmt, col); }
    std::string Bytes(int col) const
    {
        const void* p = sqlite3_column_blob(m_stmt, col);
        int n = sqlite3_column_bytes(m_stmt, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

private:
    void Track(int rc)
    {
        if (rc != SQLITE_OK && m_rc == SQLITE_OK)
            m_rc = rc;
    }
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

// Splits "A\B\C" into its components. A single leading and trailing '\' are ignored; an empty
// component or a control character makes the path invalid.
bool SplitKeyPath(const std::string& path, std::vector<std::string>& parts)
{
    parts.clear();
    size_t begin = 0, end = path.size();
    if (begin < end && path[begin] == '\\')
        ++begin;
    if (end > begin && path[end - 1] == '\\')
        --end;
    if (begin >= end)
        return true; // the root
    std::string current;
    for (size_t i = begin; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c == '\\') {
            if (current.empty())
                return false;
            parts.push_back(std::move(current));
            current.clear();
        } else if (c < 0x20 || c == 0x7f) {
            return false;
        } else {
            current += static_cast<char>(c);
        }
    }
    if (current.empty())
        return false;
    parts.push_back(std::move(current));
    return true;
}

// The database and the journal files SQLite makes beside it get the mode of the database file:
// it is made 0600 before SQLite opens it, whatever the umask. Files an older version made with
// a wider mode are narrowed.
void PrepareDatabaseFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        struct stat st;
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(file.c_str(), st.st_mode & 0700);
    }
}

// Renames without replacing: fails with EEXIST when `to` is taken.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Moves the store at `path` and its journal files to "<path>.damaged-<local time>" (with "-2",
// "-3", ... when that name is taken). A journal that cannot follow puts everything back: a new
// store beside the old one's write-ahead log would take that log up.
bool SetAside(const std::string& path, std::string& kept, std::string& error)
{
    char stamp[32];
    const time_t now = ::time(nullptr);
    struct tm local
    {
    };
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".damaged-" + stamp;
    constexpr int kNames = 100;
    for (int n = 1;; ++n) {
        kept = n == 1 ? base : base + "-" + std::to_string(n);
        if (RenameNoReplace(path, kept))
            break;
        if (errno != EEXIST || n == kNames) {
            error = errno == EEXIST ? "every name beside it is taken" : std::strerror(errno);
            return false;
        }
    }
    std::vector<std::string> moved;
    for (const char* suffix : {"-wal", "-shm"}) {
        struct stat st;
        if (::lstat((path + suffix).c_str(), &st) != 0)
            continue;
        if (!RenameNoReplace(path + suffix, kept + suffix)) {
            error = std::string(std::strerror(errno)) + " (" + path + suffix + ")";
            for (const std::string& done : moved)
                RenameNoReplace(kept + done, path + done);
            RenameNoReplace(kept, path);
            return false;
        }
        moved.push_back(suffix);
    }
    return true;
}

std::string DwordBytes(uint32_t v)
{
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
}

} // namespace

struct SettingsStore::Impl
{
    std::string path;
    State state = State::Unusable;
    sqlite3* db = nullptr;
    std::recursive_mutex mutex;
    std::string lastError;
    int lastCode = SQLITE_OK; // SQLite's primary result code of that failure
    int64_t rootId = 0;
    int depth = 0;         // open Transaction objects (nesting)
    bool txLost = false;   // the open transaction could not begin, or SQLite rolled it back itself
    std::string txFailure; // why: what every later call of the batch reports
    // A value stored in the clear was replaced by a protected one: in the open transaction, and
    // committed but still in the journal (its checkpoint failed; retried after later commits).
    bool clearReplacedInTransaction = false;
    bool clearReplacedInJournal = false;

    ~Impl() { Close(); }

    void Close()
    {
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
        rootId = 0;
        txLost = false;
        txFailure.clear();
        clearReplacedInTransaction = clearReplacedInJournal = false;
    }

    // SQLite's reason, with the system's where a file could not be had.
    std::string Reason() const
    {
        std::string reason = sqlite3_errmsg(db);
        const int code = sqlite3_errcode(db) & 0xff;
        if ((code == SQLITE_CANTOPEN || code == SQLITE_IOERR) && sqlite3_system_errno(db) != 0)
            reason += std::string(" (") + std::strerror(sqlite3_system_errno(db)) + ")";
        return reason;
    }

    // `what` may be empty: the reason alone.
    bool Fail(const std::string& what)
    {
        lastCode = db ? sqlite3_errcode(db) & 0xff : SQLITE_ERROR;
        const std::string reason = db ? Reason() : std::string();
        lastError = what.empty() ? reason : reason.empty() ? what : what + ": " + reason;
        return false;
    }

    bool Exec(const char* sql)
    {
        char* msg = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
        if (rc != SQLITE_OK) {
            lastCode = rc & 0xff;
            lastError = std::string(sql) + ": " + (msg ? msg : sqlite3_errstr(rc));
            sqlite3_free(msg);
            return false;
        }
        return true;
    }

    // Begins a write transaction; a failure's text is SQLite's reason alone ("database is
    // locked"), as the user is told it.
    bool Begin()
    {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        return Fail("");
    }

    // The first failure's text and code, kept across the clean-up statements after it.
    struct KeepFailure
    {
        Impl& impl;
        std::string text = impl.lastError;
        int code = impl.lastCode;
        ~KeepFailure()
        {
            impl.lastError = text;
            impl.lastCode = code;
        }
    };

    // The batch's transaction is lost; every later call of it reports why.
    void LoseTransaction()
    {
        txLost = true;
        txFailure = lastError;
    }

    // A transaction that could not begin, or that SQLite ended by itself (after an I/O error),
    // must not let later writes of the same batch be committed one by one.
    bool CheckTransactionAlive()
    {
        if (depth > 0 && !txLost && sqlite3_get_autocommit(db))
            LoseTransaction();
        if (txLost) {
            lastError =
                txFailure.empty() ? "the transaction was rolled back after an earlier failure" : txFailure;
            return false;
        }
        return true;
    }

    // Copies the journal into the database file and truncates it. lastError is left alone: a
    // failure here does not undo the write that asked for it.
    bool CheckpointAndTruncate()
    {
        return sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
               SQLITE_OK;
    }

    // After the outermost transaction ended: when it replaced a value stored in the clear by a
    // protected one, the journal (which still holds the old page) is checkpointed and truncated,
    // so that the old bytes are in no file (secure_delete has zeroed them in the database's
    // pages). A checkpoint that fails (another connection reads) is tried again after the next
    // commit, and SQLite makes one when the last connection closes.
    void EndOfOutermostTransaction(bool committed)
    {
        if (committed && clearReplacedInTransaction)
            clearReplacedInJournal = true;
        clearReplacedInTransaction = false;
        if (clearReplacedInJournal && CheckpointAndTruncate())
            clearReplacedInJournal = false;
    }

    // Runs `body` as one atomic step: its own transaction outside a Transaction, a savepoint
    // inside one.
    template <typename F> bool Atomically(F&& body)
    {
        if (!db)
            return false;
        if (depth == 0) {
            if (!Begin())
                return false;
            if (!body()) {
                KeepFailure keep{*this};
                Exec("ROLLBACK");
                EndOfOutermostTransaction(false);
                return false;
            }
            if (!Exec("COMMIT")) {
                KeepFailure keep{*this};
                if (!sqlite3_get_autocommit(db))
                    Exec("ROLLBACK");
                EndOfOutermostTransaction(false);
                return false;
            }
            EndOfOutermostTransaction(true);
            return true;
        }
        if (!CheckTransactionAlive() || !Exec("SAVEPOINT op"))
            return false;
        if (!body()) {
            KeepFailure keep{*this};
            if (CheckTransactionAlive()) {
                Exec("ROLLBACK TO op");
                Exec("RELEASE op");
            }
            return false;
        }
        return Exec("RELEASE op");
    }

    // The id of the child `name` of `parent`, 0 when missing (or -1 on a database failure).
    int64_t FindChild(int64_t parent, const std::string& name)
    {
        Statement st(db, "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
        st.Bind(1, parent);
        st.BindText(2, name);
        int rc = st.Step();
        if (rc == SQLITE_ROW)
            return st.Int(0);
        if (rc == SQLITE_DONE)
            return 0;
        Fail("looking up key " + name);
        return -1;
    }

    int64_t AddChild(int64_t parent, const std::string& name)
    {
        Statement st(db, "INSERT INTO reg_keys(parent, name) VALUES(?1, ?2)");
        st.Bind(1, parent);
        st.BindText(2, name);
        if (st.Step() != SQLITE_DONE) {
            Fail("creating key " + name);
            return -1;
        }
        return sqlite3_last_insert_rowid(db);
    }

    // The key id of `path`; 0 when it does not exist (and create is false), -1 on failure.
    int64_t Resolve(const std::string& path, bool create)
    {
        std::vector<std::string> parts;
        if (!SplitKeyPath(path, parts)) {
            lastError = "invalid key name: " + path;
            return -1;
        }
        int64_t id = rootId;
        for (const auto& part : parts) {
            int64_t child = FindChild(id, part);
            if (child < 0)
                return -1;
            if (child == 0) {
                if (!create)
                    return 0;
                child = AddChild(id, part);
                if (child < 0)
                    return -1;
            }
            id = child;
        }
        return id;
    }

    // Opens the store at `path` (an empty one when there is no file) and sets `state`; a store
    // that did not open is closed, with the reason in lastError.
    void OpenStore()
    {
        state = State::Unusable;
        const std::string wal = path + "-wal", shm = path + "-shm";
        const bool hadWal = ::access(wal.c_str(), F_OK) == 0, hadShm = ::access(shm.c_str(), F_OK) == 0;
        if (CheckFile() && Open()) {
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
            state = State::Open;
            return;
        }
        if (lastCode == SQLITE_BUSY || lastCode == SQLITE_LOCKED)
            state = State::InUse;
        Close();
        // The empty journal and the index the failed open made go again: a store that cannot be
        // used is left as it was. (A journal with content is never this open's.)
        if (state == State::Unusable) {
            struct stat st;
            if (!hadWal && ::lstat(wal.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
                ::unlink(wal.c_str());
            if (!hadShm && ::lstat(shm.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ::unlink(shm.c_str());
        }
    }

    bool Unusable(const std::string& reason)
    {
        lastError = reason;
        lastCode = SQLITE_CANTOPEN;
        return false;
    }

    // What the file system can tell before SQLite touches the file. A file SQLite could only
    // read would be opened read-only, and its journal files left behind.
    bool CheckFile()
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return true; // a new store, or SQLite says why it cannot be made
        if (S_ISDIR(st.st_mode))
            return Unusable("it is a folder, not a file");
        if (!S_ISREG(st.st_mode))
            return Unusable("it is not a regular file");
        if (::access(path.c_str(), R_OK) != 0)
            return Unusable(std::string("the file cannot be read (") + std::strerror(errno) + ")");
        if (::access(path.c_str(), W_OK) != 0)
            return Unusable(std::string("the file cannot be written (") + std::strerror(errno) + ")");
        return true;
    }

    bool Open()
    {
        PrepareDatabaseFile(path);
        int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            return Fail("");
        // Until the store proved readable, closing it neither copies a journal into the file nor
        // deletes the journal: a damaged store's last writes may be in there.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        // WAL: a crash leaves the last committed state; FULL: a returned commit survives power loss.
        // The first read: a file that is not a database, or a damaged one, fails here.
        {
            Statement wal(db, "PRAGMA journal_mode=WAL");
            if (wal.Step() != SQLITE_ROW)
                return Fail("");
            if (wal.Bytes(0) != "wal")
                return Fail("cannot switch to WAL mode");
        }
        if (!Exec("PRAGMA synchronous=FULL"))
            return false;
        // Replaced and deleted values are overwritten with zeros, so that a secret once stored in
        // the clear (an older password value) does not linger in the file's free space.
        if (!Exec("PRAGMA secure_delete=ON"))
            return false;
        bool ok = Atomically([&] {
            return Exec("CREATE TABLE IF NOT EXISTS reg_keys("
                        " id INTEGER PRIMARY KEY,"
                        " parent INTEGER NOT NULL,"
                        " name TEXT NOT NULL,"
                        " UNIQUE(parent, name))") &&
                   Exec("CREATE TABLE IF NOT EXISTS reg_values("
                        " key INTEGER NOT NULL,"
                        " name TEXT NOT NULL,"
                        " type INTEGER NOT NULL,"
                        " data BLOB NOT NULL,"
                        " PRIMARY KEY(key, name)) WITHOUT ROWID") &&
                   Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        });
        if (!ok)
            return false;
        // The root chain is made once; later opens find it.
        return Atomically([&] {
            int64_t id = 0;
            for (const char* part : kRootComponents) {
                int64_t child = FindChild(id, part);
                if (child == 0)
                    child = AddChild(id, part);
                if (child < 0)
                    return false;
                id = child;
            }
            rootId = id;
            return true;
        });
    }

    bool WriteRow(int64_t key, const std::string& name, const RegValue& value)
    {
        Statement st(db, "INSERT OR REPLACE INTO reg_values(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
        st.Bind(1, key);
        st.BindText(2, name);
        st.Bind(3, static_cast<int>(value.type));
        st.BindBlob(4, value.data);
        if (st.Step() != SQLITE_DONE)
            return Fail("writing value " + name);
        return true;
    }

    bool DeleteSubtree(int64_t id)
    {
        Statement vals(db, "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                           " SELECT k.id FROM reg_keys k JOIN sub ON k.parent = sub.id)"
                           " DELETE FROM reg_values WHERE key IN sub");
        vals.Bind(1, id);
        if (vals.Step() != SQLITE_DONE)
            return Fail("deleting values");
        Statement keys(db, "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                           " SELECT k.id FROM reg_keys k JOIN sub ON k.parent = sub.id)"
                           " DELETE FROM reg_keys WHERE id IN sub");
        keys.Bind(1, id);
        if (keys.Step() != SQLITE_DONE)
            return Fail("deleting keys");
        return true;
    }

    std::vector<std::string> Names(const char* sql, int64_t id)
    {
        std::vector<std::string> names;
        Statement st(db, sql);
        st.Bind(1, id);
        int rc;
        while ((rc = st.Step()) == SQLITE_ROW)
            names.push_back(st.Bytes(0));
        if (rc != SQLITE_DONE)
            Fail("enumerating");
        return names;
    }
};

SettingsStore& SettingsStore::Instance()
{
    static SettingsStore store([] {
        std::string error;
        EnsureHomeDirectory(&error); // a failure shows as a store that is not open
        return HomeDirectory() + "settings.db";
    }());
    return store;
}

SettingsStore::SettingsStore(std::string dbPath) : m_impl(std::make_unique<Impl>())
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->path = std::move(dbPath);
    m_impl->OpenStore();
}

SettingsStore::~SettingsStore() = default;

const char* SettingsStore::RootKeyName()
{
    return "Software\\Tessivane\\Quillsweep";
}

bool SettingsStore::IsOpen() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->db != nullptr;
}

SettingsStore::State SettingsStore::GetState() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->state;
}

const std::string& SettingsStore::Path() const
{
    return m_impl->path; // set once by the constructor
}

bool SettingsStore::Reopen()
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->depth > 0) {
        m_impl->lastError = "a transaction is open";
        return false;
    }
    m_impl->Close();
    m_impl->OpenStore();
    return m_impl->state == State::Open;
}

bool SettingsStore::SetAsideAndStartNew(std::string* keptAs)
{
    std::lock_guard lock(m_impl->mutex);
    Impl& impl = *m_impl;
    if (impl.state != State::Unusable) {
        impl.lastError = "only a store that cannot be used is set aside";
        return false;
    }
    std::string kept;
    if (!SetAside(impl.path, kept, impl.lastError))
        return false;
    if (keptAs)
        *keptAs = kept;
    impl.OpenStore();
    return impl.state == State::Open;
}

std::string SettingsStore::LastError() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->lastError;
}

bool SettingsStore::CreateKey(const std::string& keyPath)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->Atomically([&] { return m_impl->Resolve(keyPath, true) > 0; });
}

bool SettingsStore::CheckpointJournal()
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->db || m_impl->depth > 0 || !sqlite3_get_autocommit(m_impl->db))
        return false;
    if (!m_impl->CheckpointAndTruncate())
        return m_impl->Fail("checkpointing the journal");
    return true;
}

bool SettingsStore::KeyExists(const std::string& keyPath)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->db && m_impl->Resolve(keyPath, false) > 0;
}

bool SettingsStore::DeleteKey(const std::string& keyPath)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->Atomically([&] {
        int64_t id = m_impl->Resolve(keyPath, false);
        if (id <= 0) {
            if (id == 0)
                m_impl->lastError = "no such key: " + keyPath;
            return false;
        }
        if (id == m_impl->rootId) {
            m_impl->lastError = "the root key cannot be deleted";
            return false;
        }
        return m_impl->DeleteSubtree(id);
    });
}

std::vector<std::string> SettingsStore::EnumSubkeys(const std::string& keyPath)
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->db)
        return {};
    int64_t id = m_impl->Resolve(keyPath, false);
    if (id <= 0)
        return {};
    return m_impl->Names("SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY name", id);
}

std::vector<std::string> SettingsStore::EnumValues(const std::string& keyPath)
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->db)
        return {};
    int64_t id = m_impl->Resolve(keyPath, false);
    if (id <= 0)
        return {};
    return m_impl->Names("SELECT name FROM reg_values WHERE key = ?1 ORDER BY name", id);
}

bool SettingsStore::SetValue(const std::string& keyPath, const std::string& name, const RegValue& value)
{
    if (value.type == RegType::None)
        return false;
    std::lock_guard lock(m_impl->mutex);
    return m_impl->Atomically([&] {
        int64_t id = m_impl->Resolve(keyPath, true);
        return id > 0 && m_impl->WriteRow(id, name, value);
    });
}

bool SettingsStore::SetProtectedValue(const std::string& keyPath, const std::string& name,
                                      const std::string& sealed)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->Atomically([&] {
        int64_t id = m_impl->Resolve(keyPath, true);
        if (id <= 0)
            return false;
        Statement old(m_impl->db, "SELECT type FROM reg_values WHERE key = ?1 AND name = ?2");
        old.Bind(1, id);
        old.BindText(2, name);
        int rc = old.Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return m_impl->Fail("reading value " + name);
        const bool replacesClear = rc == SQLITE_ROW && old.Int(0) != static_cast<int>(RegType::Binary);
        if (!m_impl->WriteRow(id, name, RegValue{RegType::Binary, sealed}))
            return false;
        if (replacesClear)
            m_impl->clearReplacedInTransaction = true;
        return true;
    });
}

std::optional<RegValue> SettingsStore::GetValue(const std::string& keyPath, const std::string& name)
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->db)
        return std::nullopt;
    int64_t id = m_impl->Resolve(keyPath, false);
    if (id <= 0)
        return std::nullopt;
    Statement st(m_impl->db, "SELECT type, data FROM reg_values WHERE key = ?1 AND name = ?2");
    st.Bind(1, id);
    st.BindText(2, name);
    int rc = st.Step();
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            m_impl->Fail("reading value " + name);
        return std::nullopt;
    }
    RegValue v;
    switch (st.Int(0)) {
    case static_cast<int>(RegType::String):
        v.type = RegType::String;
        break;
    case static_cast<int>(RegType::Binary):
        v.type = RegType::Binary;
        break;
    case static_cast<int>(RegType::Dword):
        v.type = RegType::Dword;
        break;
    default:
        return std::nullopt; // a type this program never writes
    }
    v.data = st.Bytes(1);
    return v;
}

RegType SettingsStore::QueryType(const std::string& keyPath, const std::string& name)
{
    auto v = GetValue(keyPath, name);
    return v ? v->type : RegType::None;
}

bool SettingsStore::DeleteValue(const std::string& keyPath, const std::string& name)
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->Atomically([&] {
        int64_t id = m_impl->Resolve(keyPath, false);
        if (id <= 0)
            return false;
        Statement st(m_impl->db, "DELETE FROM reg_values WHERE key = ?1 AND name = ?2");
        st.Bind(1, id);
        st.BindText(2, name);
        if (st.Step() != SQLITE_DONE)
            return m_impl->Fail("deleting value " + name);
        return sqlite3_changes(m_impl->db) > 0;
    });
}

SettingsStore::Transaction::Transaction(SettingsStore& store) : m_store(store), m_lock(store.m_impl->mutex)
{
    Impl& impl = *m_store.m_impl;
    if (!impl.db)
        return;
    // Counted even when it cannot begin: the writes made under it must then fail as a whole
    // rather than be committed one by one.
    m_active = true;
    m_depth = ++impl.depth;
    if (m_depth == 1) {
        if (!impl.Begin())
            impl.LoseTransaction();
    } else if (impl.CheckTransactionAlive() &&
               !impl.Exec(("SAVEPOINT tx" + std::to_string(m_depth - 1)).c_str())) {
        impl.LoseTransaction();
    }
}

SettingsStore::Transaction::~Transaction()
{
    if (!m_active)
        return;
    Impl& impl = *m_store.m_impl;
    --impl.depth;
    if (impl.depth == 0) {
        if (!sqlite3_get_autocommit(impl.db))
            impl.Exec("ROLLBACK");
        impl.txLost = false;
        impl.txFailure.clear();
        impl.EndOfOutermostTransaction(false);
    } else if (impl.CheckTransactionAlive()) {
        std::string sp = "tx" + std::to_string(impl.depth);
        impl.Exec(("ROLLBACK TO " + sp).c_str());
        impl.Exec(("RELEASE " + sp).c_str());
    }
}

bool SettingsStore::Transaction::Commit()
{
    if (!m_active)
        return false;
    Impl& impl = *m_store.m_impl;
    if (m_depth != impl.depth) {
        impl.lastError = "an inner transaction is still open";
        return false;
    }
    m_active = false;
    --impl.depth;
    if (impl.depth == 0) {
        bool lost = impl.txLost || sqlite3_get_autocommit(impl.db);
        const std::string failure = impl.txFailure;
        impl.txLost = false;
        impl.txFailure.clear();
        if (lost) {
            if (!sqlite3_get_autocommit(impl.db))
                impl.Exec("ROLLBACK");
            impl.lastError = failure.empty()
                                 ? "the transaction could not begin or was rolled back after a failure"
                                 : failure;
            impl.EndOfOutermostTransaction(false);
            return false;
        }
        if (impl.Exec("COMMIT")) {
            impl.EndOfOutermostTransaction(true);
            return true;
        }
        Impl::KeepFailure keep{impl};
        if (!sqlite3_get_autocommit(impl.db))
            impl.Exec("ROLLBACK");
        impl.EndOfOutermostTransaction(false);
        return false;
    }
    if (!impl.CheckTransactionAlive())
        return false;
    return impl.Exec(("RELEASE tx" + std::to_string(impl.depth)).c_str());
}

std::optional<RegKey> OpenRegKey(SettingsStore& store, const std::string& path, bool create)
{
    bool ok = create ? store.CreateKey(path) : store.KeyExists(path);
    if (!ok)
        return std::nullopt;
    return RegKey{&store, path};
}

namespace {

std::optional<RegValue> ReadValue(const RegKey& key, const char* name)
{
    if (!key.store || !name)
        return std::nullopt;
    return key.store->GetValue(key.path, name);
}

bool WriteValue(const RegKey& key, const char* name, RegType type, std::string data)
{
    if (!key.store || !name)
        return false;
    return key.store->SetValue(key.path, name, RegValue{type, std::move(data)});
}

} // namespace

bool WriteRegString(const RegKey& key, const char* name, const std::string& value)
{
    return WriteValue(key, name, RegType::String, std::string(value.c_str()));
}

void ReadRegString(const RegKey& key, const char* name, const char* defaultValue, std::string& out)
{
    auto v = ReadValue(key, name);
    if (v && (v->type == RegType::String || v->type == RegType::Binary)) {
        out.assign(v->data.c_str());
        return;
    }
    out = defaultValue ? defaultValue : "";
}

uint32_t ReadRegDword(const RegKey& key, const char* name, uint32_t defaultValue)
{
    auto v = ReadValue(key, name);
    if (!v || v->type != RegType::Dword || v->data.size() != 4)
        return defaultValue;
    uint32_t r = 0;
    for (int i = 3; i >= 0; --i)
        r = (r << 8) | static_cast<unsigned char>(v->data[i]);
    return r;
}

bool WriteRegDword(const RegKey& key, const char* name, uint32_t value)
{
    return WriteValue(key, name, RegType::Dword, DwordBytes(value));
}

bool WriteRegBinary(const RegKey& key, const char* name, const std::string& bytes)
{
    return WriteValue(key, name, RegType::Binary, bytes);
}

bool WriteRegProtected(const RegKey& key, const char* name, const std::string& sealed)
{
    return key.store && name && key.store->SetProtectedValue(key.path, name, sealed);
}

bool ReadRegBinary(const RegKey& key, const char* name, std::string& out)
{
    auto v = ReadValue(key, name);
    if (!v || v->type != RegType::Binary)
        return false;
    out = std::move(v->data);
    return true;
}

RegType QueryRegType(const RegKey& key, const char* name)
{
    auto v = ReadValue(key, name);
    return v ? v->type : RegType::None;
}

} // namespace qs
