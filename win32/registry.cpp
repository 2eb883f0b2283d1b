/*
 * Implements the Windows registry functions over text hive files kept in the machine's state
 * directory, one file each for the machine, current-user and users hives. A handle stands for a
 * KeyRef, which is a hive plus a path, rather than a pointer into a tree, so every read or change
 * walks that path again in the hive's current tree. Trees are cached per file and parsed again
 * only when the file's stat stamp changes. Reads hold a shared flock on a side lock file, changes
 * hold an exclusive one, and a changed tree is written back before the lock is released. Every
 * public call runs under one process-wide recursive mutex and leaves the thread's last error
 * untouched. Rights are fixed when a handle is opened, and each call checks them again against the
 * rights it needs.
 */
#include "win32/registry.h"

#include "win32/environment.h"
#include "win32/error.h"
#include "win32/handles.h"
#include "win32/hive.h"
#include "win32/internal/machine.h"
#include "win32/internal/security.h"
#include "win32/registry_store.h"
#include "win32/text.h"
#include "win32/token.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32 {

namespace {

using hive::Key;

// The enumerators index kHives through info(), so their order must match the rows of that table.
enum class HiveId { Machine, User, Users };

// The file name inside the registry state directory, and the name of the single root key that file
// must hold.
struct HiveInfo {
    const char* file;
    const wchar_t* root;
};

const HiveInfo kHives[] = {
    {"HKLM.reg", L"HKEY_LOCAL_MACHINE"},
    {"HKCU.reg", L"HKEY_CURRENT_USER"},
    {"HKU.reg", L"HKEY_USERS"},
};

// Machine is row 0, User row 1 and Users row 2 of kHives.
const HiveInfo& info(HiveId id) {
    return kHives[static_cast<int>(id)];
}

// The rights that change a key or its values.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// A key is named by its hive and path rather than by a pointer, so a handle stays usable across
// reloads of the cached tree and finds its key again on each use.
struct KeyRef {
    HiveId hive = HiveId::Machine;
    std::vector<std::wstring> path; // below the hive's root, as spelt in the hive
};

// The object a key handle stands for in the process handle table.
class KeyObject : public Object {
public:
    KeyRef ref;
    // Fixed by grant() when the handle is opened and checked by use_key() on each call; nothing
    // widens it afterwards.
    REGSAM granted = 0;
};

// Keeps the thread's last error as it was: registry functions report through their result.
class KeepLastError {
public:
    // The error is captured on construction and put back when the object goes out of scope.
    KeepLastError() : saved_(GetLastError()) {}
    ~KeepLastError() { SetLastError(saved_); }

private:
    DWORD saved_;
};

// ---------------------------------------------------------------------------------------
// Hive files: cached per process, re-read when the file changed, locked across every
// read-modify-write so that writers in other processes never lose each other's changes.

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};
    // Any difference in device, inode, size or either timestamp counts as a change. A file
    // replaced under the same name has a new inode, so it is read again even when its size and
    // times match.
    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// Fails when stat fails, for example when the file is absent; `out` is then left as it was.
bool stamp_of(const fs::path& p, Stamp& out) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return false;
    out = Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return true;
}

// One entry per hive file path. `root` is null until the file has been parsed, and again after a
// load fails. `corrupt` together with a matching stamp refuses the same file again without parsing
// or reporting it a second time.
struct Cached {
    Stamp stamp;
    std::unique_ptr<Key> root;
    bool corrupt = false; // the file of `stamp` was refused (reported once)
};

std::recursive_mutex g_mutex; // one registry operation at a time in this process
// The map is allocated once and never freed, so it is never destroyed during static destruction.
std::map<std::string, Cached>& cache() {
    static auto* c = new std::map<std::string, Cached>;
    return *c;
}
// When set, every hive counts as writable and RegSaveKeyW and RegRestoreKeyW skip their privilege
// checks.
bool g_bypass_security = false;
// Holds the last text given to report_hive_error; registry::last_hive_error reads it.
std::string g_last_hive_error;

// What every registry function does first: it reports through its result, so the thread's
// last error stays as it was, and it runs alone among the registry calls of this process.
class RegistryCall {
    // keep_ is declared before lock_, so the last error is saved before the mutex is taken and
    // restored only after the mutex is released.
    KeepLastError keep_;
    std::lock_guard<std::recursive_mutex> lock_{g_mutex};
};

// An advisory flock on a separate `<hive>.lock` file that is created on demand and never written.
// Readers take it shared and writers take it exclusive.
class HiveLock {
public:
    HiveLock(const fs::path& hive_file, bool exclusive) {
        fs::path lock_file = hive_file;
        lock_file += ".lock";
        // O_CREAT lets the first user create the lock file, and O_CLOEXEC keeps the descriptor out
        // of child processes.
        fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        // An interrupted flock is retried. Any other failure closes the descriptor and records
        // errno, which callers read through error().
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~HiveLock() {
        if (fd_ >= 0)
            ::close(fd_); // closing the descriptor releases the lock
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    // Zero when the lock is held; otherwise the errno of the failed open or flock.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// The path is the hive's file name inside the machine's "registry" state directory.
fs::path hive_file(HiveId id) {
    return Machine::current().state_dir("registry") / info(id).file;
}

// Steps from `root` through `parts`, calling add at each level, and returns the deepest key.
Key& make_path(Key& root, std::initializer_list<const wchar_t*> parts) {
    Key* k = &root;
    for (const wchar_t* p : parts)
        k = &k->add(p);
    return *k;
}

// Stores `text` as UTF-16LE followed by a two-byte terminator. For example, L"OS" becomes 4 bytes
// of text plus 2, giving 6 bytes.
void set_string(Key& k, const wchar_t* name, DWORD type, std::wstring_view text) {
    hive::Value v{name, type, {}};
    append_utf16le(v.data, text);
    v.data.append(2, '\0');
    k.set_value(std::move(v));
}

// The four bytes are copied in host byte order.
void set_dword(Key& k, const wchar_t* name, DWORD d) {
    hive::Value v{name, REG_DWORD, std::string(4, '\0')};
    std::memcpy(v.data.data(), &d, 4);
    k.set_value(std::move(v));
}

// The keys a fresh Windows has where programs look.
std::unique_ptr<Key> default_hive(HiveId id) {
    const Machine& m = Machine::current();
    auto root = std::make_unique<Key>(info(id).root);
    if (id == HiveId::Machine) {
        Key& cv = make_path(*root, {L"SOFTWARE", L"Microsoft", L"Windows", L"CurrentVersion"});
        set_string(cv, L"ProgramFilesDir", REG_SZ, m.shell_folder(CSIDL_PROGRAM_FILES));
        set_string(cv, L"CommonFilesDir", REG_SZ, m.shell_folder(CSIDL_PROGRAM_FILES_COMMON));
        set_string(cv, L"ProgramFilesPath", REG_EXPAND_SZ, L"%ProgramFiles%");
        cv.add(L"App Paths");
        cv.add(L"Uninstall");
        Key& nt = make_path(*root, {L"SOFTWARE", L"Microsoft", L"Windows NT", L"CurrentVersion"});
        // The version strings come from the machine's settings, with defaults of 10 and 0.
        std::wstring major = from_utf8(m.setting("windows", "major", "10"));
        std::wstring minor = from_utf8(m.setting("windows", "minor", "0"));
        set_string(nt, L"SystemRoot", REG_SZ, m.windows_dir());
        set_string(nt, L"CurrentBuild", REG_SZ, from_utf8(m.setting("windows", "build", "19045")));
        set_dword(nt, L"CurrentMajorVersionNumber", m.setting_number("windows", "major", 10));
        set_dword(nt, L"CurrentMinorVersionNumber", m.setting_number("windows", "minor", 0));
        // A major version of "10" is reported as "6.3"; any other major is written as major.minor,
        // so 6 and 1 give "6.1".
        set_string(nt, L"CurrentVersion", REG_SZ, major == L"10" ? L"6.3" : major + L"." + minor);
        set_string(nt, L"ProductName", REG_SZ, L"Windows");
        make_path(*root, {L"SOFTWARE", L"Classes"});
        Key& env = make_path(*root, {L"SYSTEM", L"CurrentControlSet", L"Control",
                                     L"Session Manager", L"Environment"});
        set_string(env, L"OS", REG_SZ, L"Windows_NT");
        set_string(env, L"TEMP", REG_EXPAND_SZ, L"%SystemRoot%\\TEMP");
        set_string(env, L"TMP", REG_EXPAND_SZ, L"%SystemRoot%\\TEMP");
        Key& known = make_path(
            *root, {L"SYSTEM", L"CurrentControlSet", L"Control", L"Session Manager", L"KnownDLLs"});
        set_string(known, L"advapi32", REG_SZ, L"advapi32.dll");
        set_string(known, L"kernel32", REG_SZ, L"kernel32.dll");
    } else if (id == HiveId::User) {
        make_path(*root, {L"Software", L"Microsoft", L"Windows", L"CurrentVersion", L"Run"});
        make_path(*root, {L"Software", L"Classes"});
        Key& env = make_path(*root, {L"Environment"});
        set_string(env, L"TEMP", REG_EXPAND_SZ, L"%USERPROFILE%\\AppData\\Local\\Temp");
        set_string(env, L"TMP", REG_EXPAND_SZ, L"%USERPROFILE%\\AppData\\Local\\Temp");
        Key& intl = make_path(*root, {L"Control Panel", L"International"});
        wchar_t lcid[16];
        // The locale is written as eight uppercase hex digits, so the default 0x0409 becomes
        // "00000409".
        std::swprintf(lcid, 16, L"%08X", m.setting_number("user", "lcid", 0x0409));
        set_string(intl, L"Locale", REG_SZ, lcid);
    } else {
        // The users hive starts with only an empty .DEFAULT key.
        root->add(L".DEFAULT");
    }
    return root;
}

// Every call both records the text for last_hive_error and prints it to stderr.
void report_hive_error(const std::string& text) {
    g_last_hive_error = text;
    std::fprintf(stderr, "registry: %s\n", text.c_str());
}

// Brings the cached tree of `id` up to date; the caller holds the hive's lock.
DWORD load_locked(HiveId id, const fs::path& file, Key*& out) {
    Stamp stamp;
    // operator[] creates an empty entry the first time a file is seen.
    Cached& c = cache()[file.string()];
    // A missing file drops any cached tree, but the entry keeps its old stamp.
    if (!stamp_of(file, stamp)) {
        c.root.reset();
        return ERROR_FILE_NOT_FOUND;
    }
    // The fast path: the file is unchanged since it was last parsed or saved.
    if (c.root && c.stamp == stamp) {
        out = c.root.get();
        return ERROR_SUCCESS;
    }
    // A file that was already refused stays refused without a new parse until its stamp changes,
    // so each version of a bad file is reported only once.
    if (c.corrupt && c.stamp == stamp)
        return ERROR_REGISTRY_CORRUPT;
    c.root.reset();
    c.corrupt = false;
    // The stamp is taken before the read. A failed read leaves `root` null and `corrupt` false, so
    // the next call reads the file again.
    c.stamp = stamp;
    std::string bytes;
    if (!read_whole_file(file, bytes))
        return error_from_errno(errno);
    hive::Document doc;
    hive::ParseError err;
    if (!hive::parse(bytes, file.string(), doc, err)) {
        report_hive_error(err.text());
        c.corrupt = true;
        return ERROR_REGISTRY_CORRUPT;
    }
    const std::wstring root_name = info(id).root;
    Key* root = doc.top.find(root_name);
    // The document must hold exactly one top-level key, the hive's own root. For example, an HKCU
    // file that holds HKEY_LOCAL_MACHINE is refused.
    if (!root || doc.top.subkeys().size() != 1) {
        report_hive_error(file.string() + ":1: the hive must hold " + to_utf8(root_name) +
                          " and nothing else");
        c.corrupt = true;
        return ERROR_REGISTRY_CORRUPT;
    }
    // The tree is moved out of the parsed document into a fresh root owned by the cache, because
    // `doc` is destroyed on return.
    c.root = std::make_unique<Key>(root_name);
    c.root->replace_content(std::move(*root));
    out = c.root.get();
    return ERROR_SUCCESS;
}

// The caller holds the hive's exclusive lock.
DWORD save_locked(HiveId id, const fs::path& file, Key& root) {
    int e = 0;
    if (!write_file_atomic(file, hive::serialize(root, info(id).root), &e)) {
        cache().erase(file.string()); // the file still holds what it held: read it again
        return error_from_errno(e);
    }
    // Records the stamp of the file just written, so the cached tree, which already matches it, is
    // not parsed again. If stat fails, the entry is dropped and the next load reads the file.
    Stamp stamp;
    if (stamp_of(file, stamp))
        cache()[file.string()].stamp = stamp;
    else
        cache().erase(file.string());
    return ERROR_SUCCESS;
}

// Writes default_hive to the file when the file is absent. The existence test is repeated under
// the exclusive lock, so when two processes race to create the file only one of them writes the
// defaults.
DWORD ensure_hive(HiveId id, const fs::path& file) {
    if (::access(file.c_str(), F_OK) == 0)
        return ERROR_SUCCESS;
    HiveLock lock(file, true);
    if (lock.error())
        return error_from_errno(lock.error());
    if (::access(file.c_str(), F_OK) == 0)
        return ERROR_SUCCESS;
    auto root = default_hive(id);
    return save_locked(id, file, *root);
}

// Runs `f` on the current tree under a shared lock. The tree is passed as const, so `f` cannot
// change it.
template <class F> DWORD read_hive(HiveId id, F&& f) {
    fs::path file = hive_file(id);
    if (DWORD e = ensure_hive(id, file))
        return e;
    HiveLock lock(file, false);
    if (lock.error())
        return error_from_errno(lock.error());
    Key* root = nullptr;
    if (DWORD e = load_locked(id, file, root))
        return e;
    return f(static_cast<const Key&>(*root));
}

// `f(root, changed)` returns an error code and sets `changed` when the tree must be saved.
template <class F> DWORD write_hive(HiveId id, F&& f) {
    fs::path file = hive_file(id);
    if (DWORD e = ensure_hive(id, file))
        return e;
    HiveLock lock(file, true);
    if (lock.error())
        return error_from_errno(lock.error());
    Key* root = nullptr;
    if (DWORD e = load_locked(id, file, root))
        return e;
    bool changed = false;
    // If `f` fails after setting `changed`, the cached tree may be partly changed. The entry is
    // dropped so the tree is read again from the file, which still holds the old content.
    if (DWORD e = f(*root, changed)) {
        if (changed)
            cache().erase(file.string());
        return e;
    }
    return changed ? save_locked(id, file, *root) : ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Keys and paths.

bool hive_writable(HiveId id) {
    // The current-user hive is always writable. The machine and users hives need an administrator
    // caller unless security is bypassed.
    return g_bypass_security || id == HiveId::User || caller_is_administrator();
}

// Turns the generic rights into key rights and removes the WOW64 view flags. For example,
// GENERIC_READ | KEY_WOW64_64KEY becomes KEY_READ.
REGSAM map_generic(REGSAM desired) {
    REGSAM r = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL |
                           KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (desired & (GENERIC_READ | GENERIC_EXECUTE))
        r |= KEY_READ;
    if (desired & GENERIC_WRITE)
        r |= KEY_WRITE;
    if (desired & GENERIC_ALL)
        r |= KEY_ALL_ACCESS;
    return r;
}

// What a handle to a key of `hive` may do, or ERROR_ACCESS_DENIED.
DWORD grant(HiveId hive, REGSAM desired, REGSAM& granted) {
    REGSAM want = map_generic(desired);
    bool writable = hive_writable(hive);
    // MAXIMUM_ALLOWED grants everything the hive allows, plus any other rights asked for. If those
    // extra rights include write rights on a hive the caller may not write, the request is still
    // refused.
    if (want & MAXIMUM_ALLOWED) {
        granted = (want & ~MAXIMUM_ALLOWED) | (writable ? KEY_ALL_ACCESS : KEY_READ);
        if (!writable && (granted & kWriteRights))
            return ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    }
    if (!writable && (want & kWriteRights))
        return ERROR_ACCESS_DENIED;
    granted = want;
    return ERROR_SUCCESS;
}

// Maps the four predefined roots to a KeyRef; any other handle returns false.
bool predefined(HKEY key, KeyRef& ref) {
    if (key == HKEY_LOCAL_MACHINE) {
        ref = {HiveId::Machine, {}};
    } else if (key == HKEY_CURRENT_USER) {
        ref = {HiveId::User, {}};
    } else if (key == HKEY_USERS) {
        ref = {HiveId::Users, {}};
    } else if (key == HKEY_CLASSES_ROOT) {
        // The merged view of Windows is reduced to the machine's classes.
        ref = {HiveId::Machine, {L"SOFTWARE", L"Classes"}};
    } else {
        return false;
    }
    return true;
}

DWORD resolve(HKEY key, KeyRef& ref, REGSAM& granted) {
    // A predefined root is granted what hive_writable allows at the moment of the call, while an
    // opened handle keeps the rights it received at open.
    if (predefined(key, ref)) {
        granted = hive_writable(ref.hive) ? KEY_ALL_ACCESS : KEY_READ;
        return ERROR_SUCCESS;
    }
    auto obj = lookup_handle_as<KeyObject>(reinterpret_cast<HANDLE>(key));
    // This covers a handle that is not a live key handle in the table.
    if (!obj)
        return ERROR_INVALID_HANDLE;
    ref = obj->ref;
    granted = obj->granted;
    return ERROR_SUCCESS;
}

// Splits a sub-key argument into names; a leading backslash or an empty name in the middle is
// refused as Windows refuses it, a trailing backslash is ignored.
DWORD split_sub_key(LPCWSTR sub_key, std::vector<std::wstring>& out) {
    out.clear();
    // A null or empty sub key names the base key itself.
    if (!sub_key || !*sub_key)
        return ERROR_SUCCESS;
    std::wstring_view s(sub_key);
    if (s.front() == L'\\')
        return ERROR_BAD_PATHNAME;
    if (s.back() == L'\\')
        s.remove_suffix(1);
    // For example, L"Software\\Vendor\\" gives {Software, Vendor}, while L"A\\\\B" fails at the
    // empty name between the two separators.
    std::size_t pos = 0;
    while (true) {
        auto sep = s.find(L'\\', pos);
        std::wstring_view part = s.substr(pos, sep == s.npos ? s.npos : sep - pos);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        // A name that is too long gives ERROR_INVALID_PARAMETER rather than ERROR_BAD_PATHNAME.
        if (part.size() > hive::kMaxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        out.emplace_back(part);
        if (sep == s.npos)
            break;
        pos = sep + 1;
    }
    return ERROR_SUCCESS;
}

// The key at `path`, with `spelt` receiving the names as the hive spells them.
const Key* walk(const Key& root, const std::vector<std::wstring>& path,
                std::vector<std::wstring>* spelt = nullptr) {
    const Key* k = &root;
    for (const auto& p : path) {
        // The walk stops at the first missing name, and `spelt` may then hold only part of the
        // path.
        k = k->find(p);
        if (!k)
            return nullptr;
        if (spelt)
            spelt->push_back(k->name());
    }
    return k;
}

Key* walk(Key& root, const std::vector<std::wstring>& path) {
    // The const_cast is sound here, because the caller's `root` is itself non-const.
    return const_cast<Key*>(walk(static_cast<const Key&>(root), path));
}

// For example, the User hive with the path {Software, Classes} gives
// L"HKEY_CURRENT_USER\\Software\\Classes".
std::wstring full_name(const KeyRef& ref) {
    std::wstring name = info(ref.hive).root;
    for (const auto& p : ref.path)
        name += L"\\" + p;
    return name;
}

// Program text (wchar_t) to the UTF-16LE bytes Windows stores, `size` counted as Windows
// counts it. At most size / 2 characters are read from `text`.
std::string string_bytes_from_program(const BYTE* data, DWORD size) {
    const auto* text = reinterpret_cast<const wchar_t*>(data);
    std::string out;
    std::size_t units = size / 2;
    // Encodes one wchar_t at a time until `units` UTF-16 units are filled. A character outside the
    // BMP takes two units, and an odd trailing byte of `size` is dropped: a size of 5 keeps 2
    // units, or 4 bytes.
    for (std::size_t i = 0; out.size() < units * 2; ++i)
        append_utf16le(out, std::wstring_view(text + i, 1));
    out.resize(units * 2); // a pair cut by the size keeps its first half, as on Windows
    return out;
}

// Stored UTF-16LE bytes back to program text; writes at most bytes / 2 characters.
void string_bytes_to_program(const std::string& bytes, BYTE* data) {
    // An odd trailing byte is dropped before decoding.
    std::wstring text = from_utf16le(bytes.data(), bytes.size() & ~std::size_t{1});
    std::memcpy(data, text.data(), text.size() * sizeof(wchar_t));
}

bool is_string_type(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Copies a value out as RegQueryValueExW does: size query, ERROR_MORE_DATA, or the data.
LSTATUS copy_out(DWORD type, const std::string& bytes, DWORD* type_out, BYTE* data, DWORD* size) {
    // A buffer given without a size is refused.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    if (type_out)
        *type_out = type;
    auto needed = static_cast<DWORD>(bytes.size());
    // Without `size`, only the type is reported.
    if (!size)
        return ERROR_SUCCESS;
    // With a buffer that is too small, the size needed is returned with ERROR_MORE_DATA. For
    // example, a 6-byte REG_SZ with *size 4 sets *size to 6. Without a buffer, the size alone is
    // reported and the call succeeds.
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    *size = needed;
    if (data) {
        if (is_string_type(type))
            string_bytes_to_program(bytes, data);
        else if (!bytes.empty())
            std::memcpy(data, bytes.data(), bytes.size());
    }
    return ERROR_SUCCESS;
}

// The rights of the new handle come only from grant(). The path is returned in the spelling stored
// in the hive.
LSTATUS open_key(HKEY key, LPCWSTR sub_key, REGSAM desired, KeyRef& out, REGSAM& granted) {
    KeyRef base;
    REGSAM base_granted = 0;
    if (DWORD e = resolve(key, base, base_granted))
        return static_cast<LSTATUS>(e);
    std::vector<std::wstring> sub;
    if (DWORD e = split_sub_key(sub_key, sub))
        return static_cast<LSTATUS>(e);
    out.hive = base.hive;
    out.path.clear();
    DWORD e = read_hive(base.hive, [&](const Key& root) -> DWORD {
        std::vector<std::wstring> full = base.path;
        full.insert(full.end(), sub.begin(), sub.end());
        // ERROR_KEY_DELETED separates a base key removed since it was opened from a sub key that
        // never existed.
        if (!walk(root, base.path))
            return ERROR_KEY_DELETED;
        if (!walk(root, full, &out.path))
            return ERROR_FILE_NOT_FOUND;
        return ERROR_SUCCESS;
    });
    if (e)
        return static_cast<LSTATUS>(e);
    return static_cast<LSTATUS>(grant(out.hive, desired, granted));
}

// The handle table keeps the object, and the HANDLE it returns is handed out as the HKEY.
HKEY insert_key(const KeyRef& ref, REGSAM granted) {
    auto obj = std::make_shared<KeyObject>();
    obj->ref = ref;
    obj->granted = granted;
    return reinterpret_cast<HKEY>(insert_handle(std::move(obj)));
}

// The key behind a handle, when the handle carries the rights `needed` (KEY_QUERY_VALUE to
// read values, KEY_SET_VALUE to change them, ...); a change also needs a hive the caller may
// write. Predefined roots carry what the caller's token allows.
DWORD use_key(HKEY key, REGSAM needed, KeyRef& ref) {
    REGSAM granted = 0;
    if (DWORD e = resolve(key, ref, granted))
        return e;
    if ((granted & needed) != needed)
        return ERROR_ACCESS_DENIED;
    // Write rights also need a hive the caller may write at the time of the call, even when the
    // handle already carries those rights.
    if ((needed & kWriteRights) && !hive_writable(ref.hive))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// `f(const Key&)` on the key `ref` names, in the current tree of its hive; ERROR_KEY_DELETED
// when a delete or restore removed the key since the handle was opened.
template <class F> DWORD read_key(const KeyRef& ref, F&& f) {
    return read_hive(ref.hive, [&](const Key& root) -> DWORD {
        const Key* k = walk(root, ref.path);
        return k ? f(*k) : ERROR_KEY_DELETED;
    });
}

// `f(Key&, bool& changed)` on the key `ref` names; the hive is saved when `changed` is set.
template <class F> DWORD change_key(const KeyRef& ref, F&& f) {
    return write_hive(ref.hive, [&](Key& root, bool& changed) -> DWORD {
        Key* k = walk(root, ref.path);
        return k ? f(*k, changed) : ERROR_KEY_DELETED;
    });
}

// The whole file a mapped path names, read beneath its drive.
DWORD read_beneath(const HostPath& hp, std::string& out) {
    UniqueFd fd(open_beneath(hp, O_RDONLY));
    if (!fd)
        return error_from_errno(errno);
    out.clear();
    // The file is read in 64 KiB chunks, and an interrupted read is retried.
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error_from_errno(errno);
        if (n == 0)
            return ERROR_SUCCESS;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Maps a Windows file path for the save and restore functions.
DWORD map_file(LPCWSTR file, HostPath& hp) {
    if (!file || !*file)
        return ERROR_INVALID_PARAMETER;
    return Machine::current().map(file, hp);
}

// Shared by RegDeleteKeyW, which deletes only a key with no sub keys, and SHDeleteKeyW, which
// deletes a whole tree.
DWORD delete_key(HKEY key, LPCWSTR sub_key, bool whole_tree) {
    KeyRef base;
    REGSAM granted = 0;
    if (DWORD e = resolve(key, base, granted))
        return e;
    // A null sub key is refused without whole_tree. With whole_tree it deletes the handle's own
    // key, unless that key is a root.
    if (!sub_key && !whole_tree)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::wstring> sub;
    if (DWORD e = split_sub_key(sub_key, sub))
        return e;
    std::vector<std::wstring> full = base.path;
    full.insert(full.end(), sub.begin(), sub.end());
    if (full.empty())
        return ERROR_ACCESS_DENIED; // a root stays
    // Only the hive's writability is checked here; the handle's granted rights are not consulted.
    if (!hive_writable(base.hive))
        return ERROR_ACCESS_DENIED;
    return write_hive(base.hive, [&](Key& root, bool& changed) -> DWORD {
        if (!walk(root, base.path))
            return ERROR_KEY_DELETED;
        Key* target = walk(root, full);
        if (!target)
            return ERROR_FILE_NOT_FOUND;
        // Without whole_tree, a key that still has sub keys is refused.
        if (!whole_tree && !target->subkeys().empty())
            return ERROR_ACCESS_DENIED;
        // The parent exists, because the walk to the target passed through it.
        Key* parent = walk(root, std::vector<std::wstring>(full.begin(), full.end() - 1));
        parent->remove(full.back());
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

// ---------------------------------------------------------------------------------------

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD /*options*/, REGSAM desired, PHKEY result) {
    RegistryCall call;
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    REGSAM granted = 0;
    if (LSTATUS e = open_key(key, sub_key, desired, ref, granted))
        return e;
    *result = insert_key(ref, granted);
    return ERROR_SUCCESS;
}

// Opens the named key, creating any missing keys along its path, and reports in `disposition`
// whether any key was made.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD /*reserved*/, LPWSTR /*class_name*/,
                        DWORD options, REGSAM desired, const SECURITY_ATTRIBUTES* /*security*/,
                        PHKEY result, DWORD* disposition) {
    RegistryCall call;
    // Unlike the open call, a null sub key is refused here.
    if (!result || !sub_key)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Volatile keys would need a store that forgets them at the next start of Windows; the
    // machine has no such moment, so they are refused rather than silently kept.
    if (options & ~REG_OPTION_BACKUP_RESTORE)
        return ERROR_INVALID_PARAMETER;
    KeyRef base;
    REGSAM base_granted = 0;
    if (DWORD e = resolve(key, base, base_granted))
        return static_cast<LSTATUS>(e);
    std::vector<std::wstring> sub;
    if (DWORD e = split_sub_key(sub_key, sub))
        return static_cast<LSTATUS>(e);
    // Every name is checked before anything is created, so a bad name later in the path leaves the
    // hive untouched.
    for (const auto& name : sub)
        if (!hive::storable_key_name(name))
            return ERROR_INVALID_PARAMETER;
    if (base.path.size() + sub.size() > hive::kMaxDepth)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref{base.hive, {}};
    bool created = false;
    // The first pass runs under a shared lock. If the whole path already exists, the key is opened
    // without the exclusive lock and without needing create rights.
    DWORD e = read_hive(base.hive, [&](const Key& root) -> DWORD {
        std::vector<std::wstring> full = base.path;
        full.insert(full.end(), sub.begin(), sub.end());
        if (!walk(root, base.path))
            return ERROR_KEY_DELETED;
        return walk(root, full, &ref.path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    // Creating keys needs a writable hive and KEY_CREATE_SUB_KEY on the base handle.
    if (e == ERROR_FILE_NOT_FOUND) {
        if (!hive_writable(base.hive) || !(base_granted & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // The read pass may have left part of a path in `ref.path`, so it is cleared here.
        ref.path.clear();
        // Another process may create some of the keys between the two passes, so each name is
        // looked up again and only the missing ones are added. `created` reports only the keys
        // this call added.
        e = write_hive(base.hive, [&](Key& root, bool& changed) -> DWORD {
            Key* k = walk(root, base.path);
            if (!k)
                return ERROR_KEY_DELETED;
            ref.path = base.path;
            for (const auto& name : sub) {
                Key* next = k->find(name);
                if (!next) {
                    next = &k->add(name);
                    changed = created = true;
                }
                k = next;
                ref.path.push_back(k->name());
            }
            return ERROR_SUCCESS;
        });
    }
    if (e)
        return static_cast<LSTATUS>(e);
    REGSAM granted = 0;
    // Rights are granted only after the keys exist, so a refused `desired` leaves any keys this
    // call created in place.
    if (DWORD g = grant(ref.hive, desired, granted))
        return static_cast<LSTATUS>(g);
    *result = insert_key(ref, granted);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Closing a predefined root does nothing and succeeds. This call keeps the last error but does not
// take the registry mutex.
LSTATUS RegCloseKey(HKEY key) {
    KeepLastError keep;
    KeyRef ref;
    if (predefined(key, ref))
        return ERROR_SUCCESS;
    auto obj = lookup_handle_as<KeyObject>(reinterpret_cast<HANDLE>(key));
    if (!obj || !remove_handle(reinterpret_cast<HANDLE>(key)))
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD /*reserved*/, DWORD type,
                       const BYTE* data, DWORD size) {
    RegistryCall call;
    KeyRef ref;
    if (DWORD e = use_key(key, KEY_SET_VALUE, ref))
        return static_cast<LSTATUS>(e);
    // A null value name means the key's default value, stored under the empty name.
    std::wstring name = value_name ? value_name : L"";
    if (!hive::storable_value_name(name))
        return ERROR_INVALID_PARAMETER;
    // A null buffer with a nonzero size fails with ERROR_NOACCESS.
    if (!data && size)
        return ERROR_NOACCESS;
    hive::Value v{name, type, {}};
    // A size of zero stores empty data, even for a string type. For example, L"ab" with size 6
    // stores six UTF-16LE bytes, terminator included.
    if (size) {
        if (is_string_type(type))
            v.data = string_bytes_from_program(data, size);
        else
            v.data.assign(reinterpret_cast<const char*>(data), size);
    }
    return static_cast<LSTATUS>(change_key(ref, [&](Key& k, bool& changed) -> DWORD {
        k.set_value(std::move(v));
        changed = true;
        return ERROR_SUCCESS;
    }));
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                         DWORD* size) {
    RegistryCall call;
    KeyRef ref;
    if (DWORD e = use_key(key, KEY_QUERY_VALUE, ref))
        return static_cast<LSTATUS>(e);
    // A null value name reads the default value.
    std::wstring name = value_name ? value_name : L"";
    return static_cast<LSTATUS>(read_key(ref, [&](const Key& k) -> DWORD {
        const hive::Value* v = k.value(name);
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        return static_cast<DWORD>(copy_out(v->type, v->data, type, data, size));
    }));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name) {
    RegistryCall call;
    KeyRef ref;
    if (DWORD e = use_key(key, KEY_SET_VALUE, ref))
        return static_cast<LSTATUS>(e);
    std::wstring name = value_name ? value_name : L"";
    // A missing value gives ERROR_FILE_NOT_FOUND, and nothing is saved.
    return static_cast<LSTATUS>(change_key(ref, [&](Key& k, bool& changed) -> DWORD {
        if (!k.remove_value(name))
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    }));
}

// Deletes a key only when it has no sub keys.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
    RegistryCall call;
    return static_cast<LSTATUS>(delete_key(key, sub_key, false));
}

// Deletes a key together with all of its sub keys.
LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR sub_key) {
    RegistryCall call;
    return static_cast<LSTATUS>(delete_key(key, sub_key, true));
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_chars, DWORD* /*reserved*/,
                      LPWSTR class_name, DWORD* class_chars, FILETIME* last_write) {
    RegistryCall call;
    if (!name || !name_chars)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (DWORD e = use_key(key, KEY_ENUMERATE_SUB_KEYS, ref))
        return static_cast<LSTATUS>(e);
    return static_cast<LSTATUS>(read_key(ref, [&](const Key& k) -> DWORD {
        // Any index at or past the count gives ERROR_NO_MORE_ITEMS, which is how callers end the
        // enumeration.
        if (index >= k.subkeys().size())
            return ERROR_NO_MORE_ITEMS;
        // Keys come in the iteration order of subkeys(), and reaching an index takes linear time.
        auto it = k.subkeys().begin();
        std::advance(it, index);
        const std::wstring& n = it->second->name();
        // On input *name_chars counts the terminator, and on output it does not, so the name "Run"
        // needs at least 4 and returns 3.
        if (*name_chars < n.size() + 1)
            return ERROR_MORE_DATA;
        std::memcpy(name, n.c_str(), (n.size() + 1) * sizeof(wchar_t));
        *name_chars = static_cast<DWORD>(n.size());
        // Class names are always empty and last-write times always zero.
        if (class_name && class_chars && *class_chars > 0)
            class_name[0] = 0;
        if (class_chars)
            *class_chars = 0;
        if (last_write)
            *last_write = FILETIME{0, 0};
        return ERROR_SUCCESS;
    }));
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* name_chars, DWORD* /*reserved*/,
                      DWORD* type, BYTE* data, DWORD* size) {
    RegistryCall call;
    if (!name || !name_chars)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (DWORD e = use_key(key, KEY_QUERY_VALUE, ref))
        return static_cast<LSTATUS>(e);
    return static_cast<LSTATUS>(read_key(ref, [&](const Key& k) -> DWORD {
        if (index >= k.values().size())
            return ERROR_NO_MORE_ITEMS;
        const hive::Value& v = k.values()[index];
        // The value's name is written before its data, so an ERROR_MORE_DATA from copy_out still
        // leaves the name in place.
        if (*name_chars < v.name.size() + 1)
            return ERROR_MORE_DATA;
        std::memcpy(name, v.name.c_str(), (v.name.size() + 1) * sizeof(wchar_t));
        *name_chars = static_cast<DWORD>(v.name.size());
        return static_cast<DWORD>(copy_out(v.type, v.data, type, data, size));
    }));
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR class_name, DWORD* class_chars, DWORD* /*reserved*/,
                         DWORD* sub_keys, DWORD* max_sub_key_len, DWORD* max_class_len,
                         DWORD* values, DWORD* max_value_name_len, DWORD* max_value_len,
                         DWORD* security_descriptor_size, FILETIME* last_write) {
    RegistryCall call;
    KeyRef ref;
    // Returns counts and longest lengths for the key; names are measured in characters and data in
    // stored bytes.
    if (DWORD e = use_key(key, KEY_QUERY_VALUE, ref))
        return static_cast<LSTATUS>(e);
    return static_cast<LSTATUS>(read_key(ref, [&](const Key& k) -> DWORD {
        DWORD max_key = 0, max_name = 0, max_data = 0;
        for (const auto& [u, sub] : k.subkeys())
            max_key = std::max(max_key, static_cast<DWORD>(sub->name().size()));
        for (const auto& v : k.values()) {
            max_name = std::max(max_name, static_cast<DWORD>(v.name.size()));
            max_data = std::max(max_data, static_cast<DWORD>(v.data.size()));
        }
        if (class_name && class_chars && *class_chars > 0)
            class_name[0] = 0;
        if (class_chars)
            *class_chars = 0;
        if (sub_keys)
            *sub_keys = static_cast<DWORD>(k.subkeys().size());
        if (max_sub_key_len)
            *max_sub_key_len = max_key;
        if (max_class_len)
            *max_class_len = 0;
        if (values)
            *values = static_cast<DWORD>(k.values().size());
        if (max_value_name_len)
            *max_value_name_len = max_name;
        if (max_value_len)
            *max_value_len = max_data;
        if (security_descriptor_size)
            *security_descriptor_size = 0;
        if (last_write)
            *last_write = FILETIME{0, 0};
        return ERROR_SUCCESS;
    }));
}

LSTATUS RegSaveKeyW(HKEY key, LPCWSTR file, const SECURITY_ATTRIBUTES* /*security*/) {
    RegistryCall call;
    // Saving needs SeBackupPrivilege enabled in the effective token, unless security is bypassed.
    if (!g_bypass_security && !token_privilege_enabled(*effective_token(), L"SeBackupPrivilege"))
        return ERROR_PRIVILEGE_NOT_HELD;
    KeyRef ref;
    // A need of 0 checks only that the handle is valid.
    if (DWORD e = use_key(key, 0, ref))
        return static_cast<LSTATUS>(e);
    HostPath hp;
    if (DWORD e = map_file(file, hp))
        return static_cast<LSTATUS>(e);
    // An existing target is refused, and so is a dangling link or a missing parent directory.
    if (hp.exists)
        return ERROR_ALREADY_EXISTS;
    if (hp.dangling_link)
        return ERROR_ACCESS_DENIED; // nothing is made through a link
    if (!hp.parent_exists)
        return ERROR_PATH_NOT_FOUND;
    std::string text;
    // The key's subtree is serialized under its full name while only the shared lock is held,
    // before any file is made.
    DWORD e = read_key(ref, [&](const Key& k) -> DWORD {
        text = hive::serialize(k, full_name(ref));
        return ERROR_SUCCESS;
    });
    if (e)
        return static_cast<LSTATUS>(e);
    // Made beneath the drive under the name given, never through a link.
    int fd = open_beneath(hp, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return static_cast<LSTATUS>(errno == EEXIST ? ERROR_ALREADY_EXISTS
                                                    : error_from_errno(errno, true));
    // The identity of the new file is kept so that cleanup can recognize it later.
    struct stat made {};
    ::fstat(fd, &made);
    std::size_t done = 0;
    int werr = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            werr = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the file counts as saved, and inherited security is applied only
    // after a complete write.
    if (!werr && ::fsync(fd) != 0)
        werr = errno;
    if (!werr)
        apply_inherited_security(hp, fd, false);
    if (::close(fd) != 0 && !werr)
        werr = errno;
    if (werr) {
        // No half-written copy is left behind, and nothing that took the name meanwhile goes.
        std::string leaf;
        UniqueFd parent(open_parent_beneath(hp, leaf));
        struct stat now {};
        // AT_SYMLINK_NOFOLLOW together with the device and inode check removes only the file this
        // call made.
        if (parent && ::fstatat(parent.get(), leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == made.st_dev && now.st_ino == made.st_ino)
            ::unlinkat(parent.get(), leaf.c_str(), 0);
        return static_cast<LSTATUS>(error_from_errno(werr));
    }
    return ERROR_SUCCESS;
}

// Replaces the content of the handle's key with a key saved earlier to a file.
LSTATUS RegRestoreKeyW(HKEY key, LPCWSTR file, DWORD flags) {
    RegistryCall call;
    // Restoring needs SeRestorePrivilege enabled in the effective token, unless security is
    // bypassed.
    if (!g_bypass_security && !token_privilege_enabled(*effective_token(), L"SeRestorePrivilege"))
        return ERROR_PRIVILEGE_NOT_HELD;
    if (flags & REG_WHOLE_HIVE_VOLATILE)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (DWORD e = use_key(key, 0, ref))
        return static_cast<LSTATUS>(e);
    HostPath hp;
    if (DWORD e = map_file(file, hp))
        return static_cast<LSTATUS>(e);
    // A missing file gives ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when its directory is
    // also missing.
    if (!hp.exists)
        return static_cast<LSTATUS>(hp.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    std::string bytes;
    if (DWORD e = read_beneath(hp, bytes))
        return static_cast<LSTATUS>(e);
    hive::Document doc;
    hive::ParseError err;
    if (!hive::parse(bytes, to_utf8(hp.full), doc, err)) {
        report_hive_error(err.text());
        return ERROR_REGISTRY_CORRUPT;
    }
    // The file must hold nothing outside the first key it names.
    if (!doc.all_under_first) {
        report_hive_error(to_utf8(hp.full) + ": keys outside the saved key");
        return ERROR_REGISTRY_CORRUPT;
    }
    Key* saved = &doc.top;
    // Walks down from the document's top to that first key.
    for (const auto& p : doc.first_section)
        saved = saved->find(p);
    // The depth is checked against the restoring key's position, so the restored tree cannot grow
    // the hive past kMaxDepth.
    if (ref.path.size() + saved->depth() > hive::kMaxDepth)
        return ERROR_INVALID_PARAMETER;
    return static_cast<LSTATUS>(change_key(ref, [&](Key& k, bool& changed) -> DWORD {
        // The handle's key keeps its place in the tree, while its values and sub keys become those
        // in the file.
        k.replace_content(std::move(*saved));
        changed = true;
        return ERROR_SUCCESS;
    }));
}

// Reads one value below a key without leaving an open handle behind.
LSTATUS SHGetValueW(HKEY key, LPCWSTR sub_key, LPCWSTR value_name, DWORD* type, void* data,
                    DWORD* size) {
    RegistryCall call;
    KeyRef ref;
    REGSAM granted = 0;
    // The sub key is opened with KEY_QUERY_VALUE, so even a read-only hive can be read.
    if (LSTATUS e = open_key(key, sub_key, KEY_QUERY_VALUE, ref, granted))
        return e;
    std::wstring name = value_name ? value_name : L"";
    DWORD stored_type = 0;
    std::string bytes;
    DWORD e = read_key(ref, [&](const Key& k) -> DWORD {
        const hive::Value* v = k.value(name);
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        stored_type = v->type;
        bytes = v->data;
        return ERROR_SUCCESS;
    });
    if (e)
        return static_cast<LSTATUS>(e);
    // A REG_EXPAND_SZ is cut at its first NUL, expanded against the environment and returned as
    // REG_SZ. For example, "%SystemRoot%\\TEMP" comes back with SystemRoot already replaced.
    if (stored_type == REG_EXPAND_SZ) {
        std::wstring text = from_utf16le(bytes.data(), bytes.size() & ~std::size_t{1});
        if (auto nul = text.find(L'\0'); nul != std::wstring::npos)
            text.resize(nul);
        bytes.clear();
        append_utf16le(bytes, expand_environment_strings(text));
        bytes.append(2, '\0');
        stored_type = REG_SZ;
    }
    return copy_out(stored_type, bytes, type, static_cast<BYTE*>(data), size);
}

// Returns the UTF-16 byte size of a string value, terminator included, so L"abc" gives 8.
DWORD reg_string_bytes(std::wstring_view text) {
    return static_cast<DWORD>((to_utf16(text).size() + 1) * 2);
}

namespace registry {

// Takes the mutex so the change does not interleave with a running registry call.
void bypass_security(bool on) {
    std::lock_guard lock(g_mutex);
    g_bypass_security = on;
}

std::string last_hive_error() {
    std::lock_guard lock(g_mutex);
    return g_last_hive_error;
}

// Case-insensitively splits a name such as L"hklm\\Software\\X" into HKEY_LOCAL_MACHINE and
// L"Software\\X". A bare L"HKCU" gives an empty sub key, and an unknown first name returns false.
bool parse_key_name(std::wstring_view full, HKEY& root, std::wstring& sub_key) {
    auto sep = full.find(L'\\');
    std::wstring_view first = full.substr(0, sep);
    struct Alias {
        const wchar_t* long_name;
        const wchar_t* short_name;
        HKEY key;
    };
    const Alias aliases[] = {
        {L"HKEY_LOCAL_MACHINE", L"HKLM", HKEY_LOCAL_MACHINE},
        {L"HKEY_CURRENT_USER", L"HKCU", HKEY_CURRENT_USER},
        {L"HKEY_USERS", L"HKU", HKEY_USERS},
        {L"HKEY_CLASSES_ROOT", L"HKCR", HKEY_CLASSES_ROOT},
    };
    for (const auto& a : aliases) {
        if (iequals(first, a.long_name) || iequals(first, a.short_name)) {
            root = a.key;
            sub_key = sep == std::wstring_view::npos ? std::wstring()
                                                     : std::wstring(full.substr(sep + 1));
            return true;
        }
    }
    return false;
}

// The handle must be valid, but no rights are needed.
LSTATUS key_name(HKEY key, std::wstring& out) {
    std::lock_guard lock(g_mutex);
    KeyRef ref;
    if (DWORD e = use_key(key, 0, ref))
        return static_cast<LSTATUS>(e);
    out = full_name(ref);
    return ERROR_SUCCESS;
}

// Serializes the handle's key and everything below it under its full name, in the form
// RegRestoreKeyW reads.
LSTATUS export_key(HKEY key, std::string& text) {
    std::lock_guard lock(g_mutex);
    KeyRef ref;
    if (DWORD e = use_key(key, 0, ref))
        return static_cast<LSTATUS>(e);
    return static_cast<LSTATUS>(read_key(ref, [&](const Key& k) -> DWORD {
        text = hive::serialize(k, full_name(ref));
        return ERROR_SUCCESS;
    }));
}

} // namespace registry

} // namespace win32
