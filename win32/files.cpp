/*
 * Emulates the Windows file API on a host directory tree. Machine maps caller paths to a host path
 * beneath a drive, and opens, creations, removals and renames of those paths work through the
 * drive's folders opened beneath it. Windows attributes the host cannot express live in an
 * extended attribute, while a file's read-only state is its write permission bits. CreateFileW,
 * through open_file, runs read_request, resolve, check_target, open_host and finish_open in that
 * order to build a FileObject that the handle table keeps. ShareLock enforces share modes, and
 * readable files opened without write or delete sharing are listed for duplicate_held_file. A
 * search reads and sorts a whole folder in FindFirstFileW, and FindNextFileW hands the entries out
 * one at a time.
 */
#include "win32/internal/files.h"

#include "win32/error.h"
#include "win32/handles.h"
#include "win32/internal/machine.h"
#include "win32/internal/security.h"
#include "win32/internal/share_lock.h"
#include "win32/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace win32 {

namespace {

// Attributes the host cannot express are kept in this extended attribute, as hexadecimal
// text. Read-only is the host's write bits for files; for folders it is kept here too, since
// a read-only folder on Windows still accepts new files.
constexpr char kAttributesXattr[] = "user.dv.attributes";
constexpr DWORD kStoredFileBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;
// Folders cannot be temporary here, but they keep read-only in the attribute.
constexpr DWORD kStoredDirBits =
    (kStoredFileBits & ~FILE_ATTRIBUTE_TEMPORARY) | FILE_ATTRIBUTE_READONLY;
// Any other bit a caller passes, such as directory or normal, is dropped by apply_attributes
// rather than refused.
constexpr DWORD kSettableBits = kStoredFileBits | FILE_ATTRIBUTE_READONLY;
// Used both to reject unknown share bits and as the sharing that name-based removals and renames
// grant to others while they hold their lock.
constexpr DWORD kAllShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// CreateDirectoryW leaves room for an 8.3 name below the folder.
constexpr std::size_t kDirectoryLimit = MAX_PATH - 12;

// Extended attribute values carry no terminator, so the 1 to 16 bytes are copied into a string
// before strtoul, which accepts the 0x prefix that write_stored_bits writes. Any text it does not
// consume whole counts as nothing stored, and the caller falls back to defaults.
bool parse_stored(const char* text, ssize_t n, DWORD& bits) {
    if (n <= 0 || n > 16)
        return false;
    std::string s(text, static_cast<std::size_t>(n));
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (!end || *end != 0)
        return false;
    bits = static_cast<DWORD>(v);
    return true;
}

// Where the stored bits are read and written: a descriptor (O_PATH ones included), or, for a
// name listed in a folder, its path below /proc/self/fd, never followed when it is a link.
struct Store {
    // -1 means no descriptor; only then is `listed` consulted, and with neither set the defaults
    // apply.
    int fd = -1;
    const char* listed = nullptr;
};

// The stored bits of a file, or the defaults of something the layer did not create: a file
// made elsewhere reads as a fresh Windows file (archive), a folder as a plain folder.
DWORD stored_bits(Store at, bool is_dir) {
    // The stored text is at most ten characters (0xFFFFFFFF); a longer value makes the read fail
    // with ERANGE, so n stays negative and defaults apply.
    char buf[32];
    ssize_t n = -1;
    if (at.fd >= 0) {
        n = ::fgetxattr(at.fd, kAttributesXattr, buf, sizeof buf);
        // When the descriptor refuses the call with EBADF, as an O_PATH one can, the value is read
        // through the path fd_path gives for it.
        if (n < 0 && errno == EBADF)
            n = ::getxattr(fd_path(at.fd).c_str(), kAttributesXattr, buf, sizeof buf);
    } else if (at.listed) {
        // lgetxattr reads a listed symbolic link's own attribute rather than its target's.
        n = ::lgetxattr(at.listed, kAttributesXattr, buf, sizeof buf);
    }
    DWORD bits = 0;
    // The mask keeps a stored read-only bit from counting for a file, whose read-only state comes
    // from its mode alone.
    if (parse_stored(buf, n, bits))
        return bits & (is_dir ? kStoredDirBits : kStoredFileBits);
    return is_dir ? 0 : FILE_ATTRIBUTE_ARCHIVE;
}

DWORD write_stored_bits(int fd, DWORD bits) {
    char buf[32];
    // Hidden with archive (0x2 | 0x20) is written as 0x22. The stored length excludes the
    // terminator, matching what parse_stored expects.
    int n = std::snprintf(buf, sizeof buf, "0x%X", bits);
    int rc = ::fsetxattr(fd, kAttributesXattr, buf, static_cast<std::size_t>(n), 0);
    if (rc != 0 && errno == EBADF)
        rc = ::setxattr(fd_path(fd).c_str(), kAttributesXattr, buf, static_cast<std::size_t>(n), 0);
    return rc == 0 ? ERROR_SUCCESS : error_from_errno(errno);
}

bool mode_read_only(mode_t mode) {
    // Read-only means no write bit for anyone: 0444 is read-only, while 0644 and 0464 are not.
    return (mode & 0222) == 0;
}

DWORD attributes_of(Store at, const struct stat& st) {
    bool dir = S_ISDIR(st.st_mode);
    DWORD a = stored_bits(at, dir);
    if (dir)
        a |= FILE_ATTRIBUTE_DIRECTORY;
    else if (mode_read_only(st.st_mode))
        a |= FILE_ATTRIBUTE_READONLY;
    // Zero becomes FILE_ATTRIBUTE_NORMAL. That happens only for a writable file whose stored bits
    // are an explicit 0, since a file without stored bits defaults to archive and a folder always
    // carries the directory bit.
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

DWORD attributes_of(int fd, const struct stat& st) {
    return attributes_of(Store{fd, nullptr}, st);
}

// Applies Windows attribute bits to what `fd` holds (an O_PATH descriptor will do).
DWORD apply_attributes(int fd, const struct stat& st, DWORD attributes) {
    bool dir = S_ISDIR(st.st_mode);
    DWORD bits = attributes & kSettableBits;
    if (!dir) {
        mode_t mode = st.st_mode & 07777;
        // Setting read-only clears every write bit (0644 becomes 0444). Clearing it on a read-only
        // file restores only the owner's (0444 becomes 0644), and a writable file without the bit
        // keeps its mode.
        mode_t wanted = (bits & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(0222))
                        : mode_read_only(mode)           ? (mode | S_IWUSR)
                                                         : mode;
        // No chmod is made when the mode already fits, so a file whose mode cannot be changed
        // still takes attributes that leave read-only alone.
        if (wanted != mode) {
            int rc = ::fchmod(fd, wanted);
            // Same EBADF fallback as for the extended attribute, through the descriptor's path.
            if (rc != 0 && errno == EBADF)
                rc = ::chmod(fd_path(fd).c_str(), wanted);
            if (rc != 0)
                return error_from_errno(errno);
        }
    }
    // Only the folder case stores read-only; for a file the mask strips it because the mode
    // already carries it.
    return write_stored_bits(fd, bits & (dir ? kStoredDirBits : kStoredFileBits));
}

// The outcome of mapping a caller's path. st, exists and dir are filled only when the mapping also
// returned the object's stat; otherwise the path is treated as missing.
struct Resolved {
    HostPath hp;
    struct stat st {};
    bool exists = false;
    bool dir = false;
    UniqueFd held;

    // What exists there, opened (O_PATH) beneath the drive on first use; -1 on failure.
    int handle() {
        // Nothing is opened for a missing object, so the result is -1 then; later calls reuse the
        // descriptor once it is open.
        if (!held && exists)
            held = UniqueFd(open_beneath(hp, O_PATH));
        return held.get();
    }
};

// A file's read-only bit is its mode alone; only a folder's is stored, and only then is the
// object opened to read it.
bool is_read_only(Resolved& r) {
    if (!r.dir)
        return mode_read_only(r.st.st_mode);
    return (attributes_of(r.handle(), r.st) & FILE_ATTRIBUTE_READONLY) != 0;
}

// The name's own removal, through its folder opened beneath the drive; only while the name
// still stands for the object `dev`/`ino` (another may have taken it meanwhile).
void remove_if_same(const HostPath& hp, dev_t dev, ino_t ino, bool dir) {
    // A failed removal is ignored, since every caller is already cleaning up or closing.
    std::string leaf;
    UniqueFd parent(open_parent_beneath(hp, leaf));
    struct stat now {};
    // The name is compared without following it, so a symbolic link planted at the name has its
    // own inode and is left alone; `dir` picks AT_REMOVEDIR.
    if (parent && ::fstatat(parent.get(), leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == ino && now.st_dev == dev)
        ::unlinkat(parent.get(), leaf.c_str(), dir ? AT_REMOVEDIR : 0);
}

bool ends_with_separator(std::wstring_view p) {
    // Both separators count, so C:\dir/ ends with one.
    return !p.empty() && (p.back() == L'\\' || p.back() == L'/');
}

DWORD missing_error(const Resolved& r) {
    // C:\missing\f.txt with no such folder gives path not found; a missing f.txt in an existing
    // folder gives file not found.
    return r.hp.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD resolve(LPCWSTR path, Resolved& r, std::size_t limit = MAX_PATH) {
    if (!path)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Machine::current().map(path, r.hp, limit))
        return e;
    // Existence counts only together with a known stat; a path the mapping reports as existing
    // without one is handled as missing.
    if (r.hp.exists && r.hp.stat_known) {
        r.st = r.hp.st;
        r.exists = true;
        r.dir = S_ISDIR(r.st.st_mode);
        // "file.txt\" names a folder that a file cannot be.
        if (!r.dir && ends_with_separator(path))
            return ERROR_INVALID_NAME;
    }
    return ERROR_SUCCESS;
}

class FileObject;

// The files this process holds open so that nobody else may write or delete them; the
// loader takes a module from these rather than from whatever a host process may have put at
// the path since (duplicate_held_file).
std::mutex g_held_mutex;
// Allocated once and never freed, so a FileObject destroyed late during exit still finds the list
// it must leave.
std::vector<const FileObject*>& held_files() {
    static auto* files = new std::vector<const FileObject*>;
    return *files;
}

// The object behind a CreateFileW handle. Its destructor first leaves the held list, so
// duplicate_held_file cannot copy a descriptor about to close. It then removes a delete-on-close
// name, checked against dev and ino, before closing the descriptor, and it releases the share lock
// last.
class FileObject : public Object {
public:
    ~FileObject() override {
        if (held) {
            std::lock_guard guard(g_held_mutex);
            std::erase(held_files(), this);
        }
        if (delete_on_close)
            remove_if_same(hp, dev, ino, dir);
        if (fd >= 0)
            ::close(fd);
        lock.reset();
    }

    int fd = -1;
    bool dir = false;
    // can_read and can_write come from the requested access, not from the host descriptor, and
    // they are what ReadFile, WriteFile and the others check.
    bool can_read = false;
    bool can_write = false;
    bool delete_on_close = false;
    bool held = false; // listed in held_files()
    // dev and ino identify the file for delete-on-close, so a different object that has taken the
    // name meanwhile is not removed.
    dev_t dev = 0;
    ino_t ino = 0;
    // Kept for delete-on-close and for duplicate_held_file, which matches on hp.host.
    HostPath hp;
    std::unique_ptr<ShareLock> lock;
};

struct OpenResult {
    std::shared_ptr<FileObject> file;
    // False only when this open created the file; CreateFileW turns true into ERROR_ALREADY_EXISTS
    // for the ALWAYS dispositions.
    bool existed = false;
};

// What a CreateFileW call asks for, read from its access, disposition and flags.
struct OpenRequest {
    DWORD access = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
    // Both flags feed the host open mode; an access with neither, such as DELETE alone, opens
    // read-only.
    bool read = false;
    bool write = false;
    // Set only for FILE_APPEND_DATA without any other write right, and then the file opens with
    // O_APPEND.
    bool append_only = false;
    bool truncating = false;
};

DWORD read_request(DWORD access, DWORD share, DWORD disposition, DWORD flags, OpenRequest& req) {
    // The range check relies on CREATE_NEW through TRUNCATE_EXISTING being consecutive values.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING || (share & ~kAllShare))
        return ERROR_INVALID_PARAMETER;
    if (flags & FILE_FLAG_OVERLAPPED)
        return ERROR_NOT_SUPPORTED; // every handle of the layer is synchronous
    // Delete-on-close implies the DELETE right, so the share lock taken in finish_open accounts
    // for it.
    if (flags & FILE_FLAG_DELETE_ON_CLOSE)
        access |= DELETE;
    req.access = access;
    req.disposition = disposition;
    req.flags = flags;
    // Execute rights count as read, since the bytes must be readable to run them.
    req.read =
        access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE);
    req.write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    req.append_only =
        (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
    req.truncating = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // TRUNCATE_EXISTING without a write right fails here, before the path is even resolved.
    if (disposition == TRUNCATE_EXISTING && !req.write)
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// Whether the request may go on with what is (or is not) at the path, as Windows decides.
DWORD check_target(LPCWSTR path, Resolved& r, const OpenRequest& req) {
    if (!r.exists) {
        if (!r.hp.parent_exists)
            return ERROR_PATH_NOT_FOUND;
        if (req.disposition == OPEN_EXISTING || req.disposition == TRUNCATE_EXISTING)
            return ERROR_FILE_NOT_FOUND;
        // A new name ending in a separator, such as new.txt\, cannot become a file.
        return ends_with_separator(path) ? ERROR_INVALID_NAME : ERROR_SUCCESS;
    }
    if (req.disposition == CREATE_NEW)
        return ERROR_FILE_EXISTS;
    // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS and a disposition that does not
    // truncate: OPEN_EXISTING and OPEN_ALWAYS qualify, CREATE_ALWAYS does not.
    if (r.dir)
        return (req.flags & FILE_FLAG_BACKUP_SEMANTICS) && !req.truncating ? ERROR_SUCCESS
                                                                           : ERROR_ACCESS_DENIED;
    // Writing, truncating or deleting a read-only file is refused before anything is opened.
    if ((req.write || req.truncating || (req.flags & FILE_FLAG_DELETE_ON_CLOSE)) && is_read_only(r))
        return ERROR_ACCESS_DENIED;
    if (req.disposition == CREATE_ALWAYS) {
        // Replacing a hidden or system file must say so, or Windows refuses it.
        DWORD old = attributes_of(r.handle(), r.st);
        // The flags carry attribute bits in their low part. Replacing a hidden file needs
        // FILE_ATTRIBUTE_HIDDEN among them, and a hidden system file needs both bits, or access is
        // denied.
        DWORD keep = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if ((req.flags & keep) != keep)
            return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// Opens or creates the host file beneath its drive; `created` tells whether this call made
// it. A new file is made only under the name given, never through a symbolic link: a link
// whose target is missing is refused (5), as is one leading out of the drive.
DWORD open_host(const Resolved& r, const OpenRequest& req, int& fd, bool& created) {
    // A folder ignores this mode and opens O_RDONLY | O_DIRECTORY below.
    int mode = req.read && req.write ? O_RDWR : req.write ? O_WRONLY : O_RDONLY;
    if (req.append_only)
        mode |= O_APPEND;
    created = false;
    if (r.exists) {
        fd = open_beneath(r.hp, r.dir ? O_RDONLY | O_DIRECTORY : mode);
    } else if (r.hp.dangling_link) {
        return ERROR_ACCESS_DENIED;
    } else {
        // O_CREAT with O_EXCL never follows a name that appeared since resolution. The umask
        // reduces 0666 before apply_inherited_security runs on the new file.
        fd = open_beneath(r.hp, mode | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
            apply_inherited_security(r.hp, fd, false);
        } else if (errno == EEXIST && req.disposition != CREATE_NEW) {
            // Another opener made the name since the exclusive create; OPEN_ALWAYS and
            // CREATE_ALWAYS open it instead, while CREATE_NEW reports ERROR_FILE_EXISTS below.
            fd = open_beneath(r.hp, mode); // made meanwhile by another
            if (fd < 0 && errno == ENOENT)
                return ERROR_ACCESS_DENIED; // a link to nothing, planted meanwhile
        } else if (errno == EEXIST) {
            return ERROR_FILE_EXISTS;
        }
    }
    return fd < 0 ? error_from_errno(errno, !r.hp.parent_exists) : ERROR_SUCCESS;
}

// Share modes, truncation and attributes of a freshly opened file. On failure a file this
// call created is removed again.
DWORD finish_open(const Resolved& r, const OpenRequest& req, DWORD share, bool created,
                  FileObject& file) {
    struct stat st {};
    // undo removes only a file this call created, matched by the dev and ino that fstat reads,
    // after dropping its share lock; an existing file is never removed here.
    auto undo = [&](DWORD e) {
        if (created) {
            file.lock.reset();
            remove_if_same(r.hp, st.st_dev, st.st_ino, false);
        }
        return e;
    };
    if (::fstat(file.fd, &st) != 0)
        return undo(error_from_errno(errno));
    file.dev = st.st_dev;
    file.ino = st.st_ino;
    file.dir = S_ISDIR(st.st_mode);
    // The lock takes the stat just read and is acquired before any truncation, so a sharing
    // conflict leaves an existing file's contents untouched.
    if (DWORD e = ShareLock::acquire(st, share_rights_of_access(req.access), share, file.lock))
        return undo(e);
    // A new file is already empty, so only an existing one is truncated.
    if (!created && req.truncating && ::ftruncate(file.fd, 0) != 0) {
        // The descriptor may be read-only; the truncation is the disposition's, not the
        // caller's access.
        if (errno != EBADF && errno != EINVAL)
            return error_from_errno(errno);
        // CREATE_ALWAYS with GENERIC_READ alone opens O_RDONLY, so ftruncate fails and this
        // writer, reopened through the descriptor's path, truncates instead.
        UniqueFd writer(::open(fd_path(file.fd).c_str(), O_WRONLY | O_CLOEXEC));
        if (!writer || ::ftruncate(writer.get(), 0) != 0)
            return error_from_errno(errno);
    }
    // FILE_ATTRIBUTE_NORMAL (0x80) is not settable, so passing it alone yields archive (0x20).
    // CREATE_ALWAYS resets an existing file's attributes the same way.
    if (created || req.disposition == CREATE_ALWAYS) {
        // A new or replaced file takes the caller's attributes; the handle stays writable
        // even when they make the file read-only.
        DWORD attributes = (req.flags & kSettableBits) | FILE_ATTRIBUTE_ARCHIVE;
        if (DWORD e = apply_attributes(file.fd, st, attributes))
            return undo(e);
    }
    return ERROR_SUCCESS;
}

// Runs the open in order: decode the request, map the path, apply the Windows checks, open or
// create on the host, then settle sharing, truncation and attributes. The first error stops it,
// and a descriptor from open_host is closed with the FileObject if finish_open fails.
DWORD open_file(LPCWSTR path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                OpenResult& out) {
    OpenRequest req;
    if (DWORD e = read_request(access, share, disposition, flags, req))
        return e;
    Resolved r;
    if (DWORD e = resolve(path, r))
        return e;
    if (DWORD e = check_target(path, r, req))
        return e;
    int fd = -1;
    bool created = false;
    if (DWORD e = open_host(r, req, fd, created))
        return e;
    auto file = std::make_shared<FileObject>();
    file->fd = fd;
    file->hp = r.hp;
    file->can_read = req.read;
    file->can_write = req.write;
    if (DWORD e = finish_open(r, req, share, created, *file))
        return e;
    // Set only after finish_open succeeds, so a failed open never deletes anything through the
    // destructor.
    file->delete_on_close = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // A readable file that nobody else may write or delete is listed for duplicate_held_file;
    // folders never are.
    if (!file->dir && !(share & (FILE_SHARE_WRITE | FILE_SHARE_DELETE)) && req.read) {
        std::lock_guard guard(g_held_mutex);
        held_files().push_back(file.get());
        file->held = true;
    }
    out.file = std::move(file);
    out.existed = !created;
    return ERROR_SUCCESS;
}

std::shared_ptr<FileObject> file_handle(HANDLE h) {
    auto f = lookup_handle_as<FileObject>(h);
    return f;
}

FILETIME filetime_of(const struct timespec& ts) {
    return filetime_from_unix(ts.tv_sec, ts.tv_nsec);
}

// Creation time from statx where the file system records it, else the change time; of what
// `fd` holds, or of `name` in the folder `fd` (never followed).
FILETIME creation_time(int fd, const char* name, const struct stat& st) {
    struct statx sx {};
    // An empty name with AT_EMPTY_PATH describes what fd itself holds.
    int rc = *name ? ::statx(fd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx)
                   : ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx);
    // statx may succeed without the birth time, so the mask is checked.
    if (rc == 0 && (sx.stx_mask & STATX_BTIME))
        return filetime_from_unix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    return filetime_of(st.st_ctim);
}

DWORD volume_serial(dev_t dev) {
    auto d = static_cast<std::uint64_t>(dev);
    // The top 32 bits of a 64-bit multiplicative hash of the device number: stable for a device,
    // though two devices may share a serial.
    return static_cast<DWORD>((d * 0x9E3779B97F4A7C15ull) >> 32);
}

// ---- searches --------------------------------------------------------------------------

struct FoundEntry {
    std::wstring name;
    DWORD attributes = 0;
    FILETIME created{}, accessed{}, written{};
    std::uint64_t size = 0;
};

// A snapshot taken by FindFirstFileW. `next` indexes the entry FindNextFileW hands out next,
// starting at 1 because the first went out with the handle.
class FindObject : public Object {
public:
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
};

// Case-insensitive match where ? takes exactly one character and * any run, retrying from the last
// * on a mismatch. a?c matches ABC but not ABCD: after c the mask is used up with no * to retry,
// so the D fails.
bool wildcard_match(std::wstring_view mask, std::wstring_view name) {
    std::size_t m = 0, n = 0, star = std::wstring_view::npos, mark = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == L'?' || upper_char(mask[m]) == upper_char(name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == L'*') {
            star = m++;
            mark = n;
        } else if (star != std::wstring_view::npos) {
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so abc* matches abc.
    while (m < mask.size() && mask[m] == L'*')
        ++m;
    return m == mask.size();
}

FoundEntry entry_from(std::wstring name, const struct stat& st, DWORD attributes,
                      FILETIME created) {
    FoundEntry e;
    e.name = std::move(name);
    e.attributes = attributes;
    e.created = created;
    e.accessed = filetime_of(st.st_atim);
    e.written = filetime_of(st.st_mtim);
    e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    return e;
}

// An entry of what `fd` holds (the listed folder itself, or its parent).
FoundEntry entry_of(int fd, std::wstring name) {
    struct stat st {};
    // A missing descriptor or a failed stat still yields the name, with zero attributes and times,
    // so . and .. are listed even then.
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return FoundEntry{std::move(name)};
    return entry_from(std::move(name), st, attributes_of(fd, st), creation_time(fd, "", st));
}

// An entry of the folder `dir_fd`, whose place below the drive is `dir_rel`. A symbolic link
// is described by what it leads to when that lies beneath the drive, else by itself, marked
// as a reparse point, and nothing behind it is read.
FoundEntry entry_in(int dir_fd, const HostPath& dir, const std::string& leaf, std::wstring name) {
    struct stat st {};
    if (::fstatat(dir_fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FoundEntry{std::move(name)};
    if (S_ISLNK(st.st_mode)) {
        // The target is opened beneath the drive by its path from the drive, so a link leading
        // outside the drive or to nothing fails here.
        UniqueFd target(
            open_beneath(dir.drive, dir.rel.empty() ? leaf : dir.rel + "/" + leaf, O_PATH));
        struct stat tst {};
        if (target && ::fstat(target.get(), &tst) == 0)
            return entry_from(std::move(name), tst, attributes_of(target.get(), tst),
                              creation_time(target.get(), "", tst));
        // In that case only the link's own stat is reported, with FILE_ATTRIBUTE_REPARSE_POINT as
        // its sole attribute.
        return entry_from(std::move(name), st, FILE_ATTRIBUTE_REPARSE_POINT,
                          creation_time(dir_fd, leaf.c_str(), st));
    }
    // The entry's stored bits are read by name inside the open folder, through its /proc path,
    // without reopening anything.
    std::string listed = fd_path(dir_fd) + "/" + leaf;
    return entry_from(std::move(name), st, attributes_of(Store{-1, listed.c_str()}, st),
                      creation_time(dir_fd, leaf.c_str(), st));
}

// Clearing the structure first leaves the alternate name and reserved fields zero.
void fill_find_data(const FoundEntry& e, WIN32_FIND_DATAW* data) {
    *data = WIN32_FIND_DATAW{};
    data->dwFileAttributes = e.attributes;
    data->ftCreationTime = e.created;
    data->ftLastAccessTime = e.accessed;
    data->ftLastWriteTime = e.written;
    data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(e.size);
    // Longer names are cut to MAX_PATH - 1 characters so the terminator fits.
    std::size_t n = std::min<std::size_t>(e.name.size(), MAX_PATH - 1);
    std::copy_n(e.name.begin(), n, data->cFileName);
    data->cFileName[n] = 0;
}

} // namespace

FILETIME filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
    constexpr std::int64_t kEpochDifference = 11644473600; // 1601-01-01 to 1970-01-01
    // Counts 100-nanosecond intervals since 1601. The Unix epoch, 0 seconds, becomes
    // 116444736000000000, split into low and high halves.
    std::uint64_t t = static_cast<std::uint64_t>(seconds + kEpochDifference) * 10000000ull +
                      static_cast<std::uint64_t>(nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// Copies the descriptor of a held file at exactly this host path as a new close-on-exec
// descriptor, or returns -1 when none matches. Holding the lock stops that file from leaving the
// list and closing before the copy is made.
int duplicate_held_file(const fs::path& host) {
    std::lock_guard guard(g_held_mutex);
    for (const FileObject* file : held_files())
        if (file->hp.host == host)
            return ::fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
    return -1;
}

DWORD host_file_attributes(const fs::path& host) {
    // Opens the host path directly, following links, unlike the caller-path functions; the result
    // is INVALID_FILE_ATTRIBUTES when nothing opens.
    UniqueFd fd(::open(host.c_str(), O_PATH | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return attributes_of(fd.get(), st);
}

// ---- folders ---------------------------------------------------------------------------

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* /*security*/) {
    Resolved r;
    // kDirectoryLimit is MAX_PATH - 12, so folder paths stop at 248 characters.
    if (DWORD e = resolve(path, r, kDirectoryLimit))
        return fail(e);
    if (r.hp.is_root)
        return fail(ERROR_ACCESS_DENIED);
    if (r.exists)
        return fail(ERROR_ALREADY_EXISTS);
    if (!r.hp.parent_exists)
        return fail(ERROR_PATH_NOT_FOUND);
    std::string leaf;
    // The folder is made inside its parent opened beneath the drive, so the path is not walked
    // again through links.
    UniqueFd parent(open_parent_beneath(r.hp, leaf));
    if (!parent)
        return fail(error_from_errno(errno, true));
    if (::mkdirat(parent.get(), leaf.c_str(), 0777) != 0)
        return fail(error_from_errno(errno, true));
    // Reopened without following links to apply inherited security; if that reopen fails, the
    // folder still stands and the call still succeeds.
    UniqueFd made(
        ::openat(parent.get(), leaf.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made)
        apply_inherited_security(r.hp, made.get(), true);
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    Resolved r;
    if (DWORD e = resolve(path, r))
        return fail(e);
    if (!r.exists)
        return fail(missing_error(r));
    if (!r.dir)
        return fail(ERROR_DIRECTORY);
    // A read-only folder cannot be removed, though it accepts new files.
    if (r.hp.is_root || is_read_only(r))
        return fail(ERROR_ACCESS_DENIED);
    // The process's current folder is held open, without delete sharing.
    if (iequals(r.hp.full, Machine::current().current_directory()))
        return fail(ERROR_SHARING_VIOLATION);
    std::unique_ptr<ShareLock> lock;
    // Requests delete while sharing everything, and holds that until the folder is gone.
    if (DWORD e = ShareLock::acquire(r.st, kShareDelete, kAllShare, lock))
        return fail(e);
    std::string leaf;
    UniqueFd parent(open_parent_beneath(r.hp, leaf));
    if (!parent || ::unlinkat(parent.get(), leaf.c_str(), AT_REMOVEDIR) != 0) {
        int e = errno;
        // rmdir may report a non-empty folder as EEXIST, which is mapped here explicitly.
        return fail(e == EEXIST ? ERROR_DIR_NOT_EMPTY : error_from_errno(e));
    }
    return TRUE;
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    Resolved r;
    // The limit is MAX_PATH - 1, which is 259 characters.
    if (DWORD e = resolve(path, r, MAX_PATH - 1))
        return fail(e);
    if (!r.exists)
        return fail(missing_error(r));
    if (!r.dir)
        return fail(ERROR_DIRECTORY);
    Machine::current().set_current_directory(r.hp.full);
    return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD length, LPWSTR buffer) {
    std::wstring cwd = Machine::current().current_directory();
    // A buffer that is too small gets the size needed, including the terminator; success returns
    // the length without it. For C:\dir, length 6 returns 7, while length 7 copies and returns 6.
    if (!buffer || length <= cwd.size())
        return static_cast<DWORD>(cwd.size() + 1);
    std::copy(cwd.begin(), cwd.end(), buffer);
    buffer[cwd.size()] = 0;
    return static_cast<DWORD>(cwd.size());
}

DWORD GetLogicalDriveStringsW(DWORD length, LPWSTR buffer) {
    std::wstring all;
    // Each drive adds four characters (letter, colon, backslash and a null), and a final null ends
    // the list: drives C and D need 9, and success returns 8.
    for (wchar_t d : Machine::current().drives()) {
        all += d;
        all += L":\\";
        all += L'\0';
    }
    if (!buffer || length <= all.size())
        return static_cast<DWORD>(all.size() + 1);
    std::copy(all.begin(), all.end(), buffer);
    buffer[all.size()] = 0;
    return static_cast<DWORD>(all.size());
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD length, LPWSTR buffer, LPWSTR* file_part) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring full;
    if (DWORD e = Machine::current().full_path(name, full)) {
        SetLastError(e);
        return 0;
    }
    if (ends_with_separator(name) && !ends_with_separator(full))
        full += L'\\';
    if (!buffer || length <= full.size())
        return static_cast<DWORD>(full.size() + 1);
    std::copy(full.begin(), full.end(), buffer);
    buffer[full.size()] = 0;
    if (file_part) {
        // The file part starts after the last backslash and is null when the path ends with one.
        std::size_t cut = full.rfind(L'\\') + 1;
        *file_part = cut < full.size() ? buffer + cut : nullptr;
    }
    return static_cast<DWORD>(full.size());
}

// ---- files by name ---------------------------------------------------------------------

BOOL DeleteFileW(LPCWSTR path) {
    Resolved r;
    if (DWORD e = resolve(path, r))
        return fail(e);
    if (!r.exists)
        return fail(missing_error(r));
    if (r.dir || is_read_only(r))
        return fail(ERROR_ACCESS_DENIED);
    // Held until the name is gone, so no opener without delete sharing slips in between.
    std::unique_ptr<ShareLock> lock;
    if (DWORD e = ShareLock::acquire(r.st, kShareDelete, kAllShare, lock))
        return fail(e);
    std::string leaf;
    UniqueFd parent(open_parent_beneath(r.hp, leaf));
    // The name is removed inside its parent opened beneath the drive, while the lock is still
    // held.
    if (!parent || ::unlinkat(parent.get(), leaf.c_str(), 0) != 0)
        return fail(error_from_errno(errno));
    return TRUE;
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR new_name, BOOL fail_if_exists) {
    OpenResult src;
    // The source is shared for reading and deletion only, so an existing writer makes the copy
    // fail.
    if (DWORD e = open_file(existing, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            OPEN_EXISTING, 0, src))
        return fail(e);
    struct stat sst {};
    if (::fstat(src.file->fd, &sst) != 0)
        return fail(error_from_errno(errno));
    DWORD attributes = attributes_of(src.file->fd, sst);
    OpenResult dst;
    // The destination takes the source's settable attributes through the flags, so copying over a
    // hidden destination fails unless the source is hidden too.
    if (DWORD e = open_file(new_name, GENERIC_WRITE, 0, fail_if_exists ? CREATE_NEW : CREATE_ALWAYS,
                            attributes & kSettableBits, dst))
        return fail(e);
    // Copied in 64 KiB blocks; each block is written fully before the next read.
    std::vector<char> buf(1 << 16);
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        ssize_t n = ::read(src.file->fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = error_from_errno(errno);
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w =
                ::write(dst.file->fd, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                error = error_from_errno(errno);
                break;
            }
            done += w;
        }
        if (error)
            break;
    }
    if (!error) {
        // A copy keeps the original's last-write time, as on Windows.
        struct timespec times[2] = {{0, UTIME_NOW}, sst.st_mtim};
        // The access time becomes now.
        if (::futimens(dst.file->fd, times) != 0)
            error = error_from_errno(errno);
    }
    if (error) {
        // The destination is closed and its share lock dropped before its name is removed, if it
        // is still the same file. This happens whether the call created the destination or
        // replaced an existing one.
        HostPath made = dst.file->hp;
        dev_t dev = dst.file->dev;
        ino_t ino = dst.file->ino;
        dst.file.reset();
        remove_if_same(made, dev, ino, false);
        return fail(error);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR new_name) {
    Resolved src, dst;
    if (DWORD e = resolve(existing, src))
        return fail(e);
    if (!src.exists)
        return fail(missing_error(src));
    if (DWORD e = resolve(new_name, dst))
        return fail(e);
    // The destination may resolve to the source itself, as when a rename changes only the case;
    // that is allowed and uses a plain rename.
    bool same = dst.exists && dst.st.st_ino == src.st.st_ino && dst.st.st_dev == src.st.st_dev;
    if (dst.exists && !same)
        return fail(ERROR_ALREADY_EXISTS);
    if (!dst.exists && !dst.hp.parent_exists)
        return fail(ERROR_PATH_NOT_FOUND);
    // Folders cannot change drive letter; files may, and the host rename decides whether that
    // works.
    if (src.dir && upper_char(src.hp.full[0]) != upper_char(dst.hp.full[0]))
        return fail(ERROR_NOT_SAME_DEVICE);
    if (src.hp.is_root)
        return fail(ERROR_ACCESS_DENIED);
    std::unique_ptr<ShareLock> lock;
    // Refused while another opener of the source does not share deletion.
    if (DWORD e = ShareLock::acquire(src.st, kShareDelete, kAllShare, lock))
        return fail(e);
    std::string from_leaf, to_leaf;
    UniqueFd from(open_parent_beneath(src.hp, from_leaf));
    UniqueFd to(open_parent_beneath(dst.hp, to_leaf));
    if (!from || !to)
        return fail(error_from_errno(errno, true));
    // The new name as the caller spelt it (a rename may only change the case).
    std::wstring_view full = dst.hp.full;
    std::string target = to_utf8(full.substr(full.rfind(L'\\') + 1));
    // RENAME_NOREPLACE stops a file that appeared at the new name since the check from being
    // overwritten.
    int rc = same ? ::renameat(from.get(), from_leaf.c_str(), to.get(), target.c_str())
                  : ::renameat2(from.get(), from_leaf.c_str(), to.get(), target.c_str(),
                                RENAME_NOREPLACE);
    if (rc != 0 && !same && errno == EINVAL) {
        // A file system without RENAME_NOREPLACE: the check above has to do.
        rc = ::renameat(from.get(), from_leaf.c_str(), to.get(), target.c_str());
    }
    if (rc != 0) {
        int e = errno;
        return fail(e == EEXIST ? ERROR_ALREADY_EXISTS : error_from_errno(e, true));
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
    Resolved r;
    if (DWORD e = resolve(path, r)) {
        SetLastError(e);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (!r.exists) {
        SetLastError(missing_error(r));
        return INVALID_FILE_ATTRIBUTES;
    }
    // The object is opened only to read its stored bits.
    int fd = r.handle();
    if (fd < 0) {
        SetLastError(error_from_errno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributes_of(fd, r.st);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    Resolved r;
    if (DWORD e = resolve(path, r))
        return fail(e);
    if (!r.exists)
        return fail(missing_error(r));
    int fd = r.handle();
    if (fd < 0)
        return fail(error_from_errno(errno));
    // Passing FILE_ATTRIBUTE_NORMAL alone for a writable file stores 0, which attributes_of reads
    // back as normal.
    if (DWORD e = apply_attributes(fd, r.st, attributes))
        return fail(e);
    return TRUE;
}

// ---- temporary files -------------------------------------------------------------------

DWORD GetTempPathW(DWORD length, LPWSTR buffer) {
    Machine& m = Machine::current();
    // A temp_path setting wins; otherwise the path is the profile's AppData\Local\Temp, always
    // with a trailing backslash.
    std::wstring path = from_utf8(m.setting("user", "temp_path"));
    if (path.empty())
        path = m.user_profile() + L"\\AppData\\Local\\Temp";
    if (!ends_with_separator(path))
        path += L'\\';
    if (!buffer || length <= path.size())
        return static_cast<DWORD>(path.size() + 1);
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR temp_file_name) {
    if (!path || !temp_file_name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring base = path;
    // 246 characters leave room for a separator, a three-character prefix, four hex digits, .tmp
    // and the terminator within MAX_PATH.
    if (base.size() > MAX_PATH - 14) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (!base.empty() && !ends_with_separator(base))
        base += L'\\';
    if (prefix)
        base += std::wstring_view(prefix).substr(0, 3);
    auto name_for = [&](UINT n) {
        wchar_t hex[8];
        // Upper-case hex without padding: 0x1A with prefix PRE gives PRE1A.tmp. There are at most
        // four digits, since n never exceeds 0xFFFF.
        std::swprintf(hex, 8, L"%X", n);
        return base + hex + L".tmp";
    };
    auto give = [&](const std::wstring& name, UINT n) -> UINT {
        std::copy(name.begin(), name.end(), temp_file_name);
        temp_file_name[name.size()] = 0;
        return n;
    };
    // Only the low 16 bits count, so 0x12345 acts as 0x2345. A nonzero value only builds the name;
    // it creates no file and does not check the folder.
    unique &= 0xFFFF;
    if (unique != 0)
        return give(name_for(unique), unique);

    Resolved folder;
    DWORD e = resolve(path, folder);
    if (e || !folder.exists || !folder.dir) {
        // Every failure except access denied, including a missing folder, is reported as
        // ERROR_DIRECTORY.
        SetLastError(e == ERROR_ACCESS_DENIED ? e : ERROR_DIRECTORY);
        return 0;
    }
    // Start where the clock says, like Windows, so two processes rarely meet.
    static std::atomic<UINT> counter{static_cast<UINT>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid())};
    // The counter is shared by all threads, and fetch_add gives concurrent calls different
    // starting numbers.
    UINT start = counter.fetch_add(1) & 0xFFFF;
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT n = (start + i) & 0xFFFF;
        // Zero is skipped, since as `unique` it means generate a number.
        if (n == 0)
            continue;
        std::wstring name = name_for(n);
        OpenResult made;
        // Created with CREATE_NEW and closed when `made` goes out of scope, leaving an empty file
        // that reserves the name.
        e = open_file(name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, made);
        if (e == ERROR_SUCCESS) {
            // The next call starts just after the number used.
            counter.store(n + 1);
            SetLastError(ERROR_SUCCESS);
            return give(name, n);
        }
        // Access denied counts as taken, like an existing name, and the search goes on; any other
        // error ends it.
        if (e != ERROR_FILE_EXISTS && e != ERROR_ACCESS_DENIED) {
            SetLastError(e);
            return 0;
        }
    }
    // All 65535 nonzero numbers were tried.
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// ---- handles ---------------------------------------------------------------------------

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* /*security*/,
                   DWORD disposition, DWORD flags, HANDLE /*template_file*/) {
    OpenResult r;
    if (DWORD e = open_file(path, access, share, disposition, flags, r)) {
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = insert_handle(r.file);
    // ERROR_ALREADY_EXISTS reports an existing file for CREATE_ALWAYS and OPEN_ALWAYS; every other
    // success clears the last error.
    bool reports_existing = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    SetLastError(r.existed && reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD to_read, DWORD* read, OVERLAPPED* overlapped) {
    auto f = file_handle(h);
    if (!f)
        return FALSE;
    // A synchronous call with neither a count pointer nor an OVERLAPPED is refused.
    if (!read && !overlapped)
        return fail(ERROR_NOACCESS);
    if (read)
        *read = 0;
    if (f->dir)
        return fail(ERROR_INVALID_FUNCTION);
    if (!f->can_read)
        return fail(ERROR_ACCESS_DENIED);
    if (!buffer && to_read)
        return fail(ERROR_NOACCESS);
    auto* out = static_cast<char*>(buffer);
    // With OVERLAPPED, the 64-bit offset comes from Offset and OffsetHigh and the read uses pread
    // at it.
    off_t at =
        overlapped
            ? static_cast<off_t>((std::uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset)
            : -1;
    DWORD done = 0;
    // Reads repeat until the request is filled, so a short result means end of file.
    while (done < to_read) {
        ssize_t n = at >= 0 ? ::pread(f->fd, out + done, to_read - done, at + done)
                            : ::read(f->fd, out + done, to_read - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (read)
                *read = done;
            return fail(error_from_errno(errno));
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    // Afterwards the file pointer sits past the bytes read: offset 100 with 20 read leaves it at
    // 120, and InternalHigh holds the count.
    if (at >= 0) {
        ::lseek(f->fd, at + done, SEEK_SET);
        overlapped->InternalHigh = done;
    }
    if (read)
        *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD to_write, DWORD* written, OVERLAPPED* overlapped) {
    auto f = file_handle(h);
    if (!f)
        return FALSE;
    if (!written && !overlapped)
        return fail(ERROR_NOACCESS);
    if (written)
        *written = 0;
    if (f->dir)
        return fail(ERROR_INVALID_FUNCTION);
    if (!f->can_write)
        return fail(ERROR_ACCESS_DENIED);
    if (!buffer && to_write)
        return fail(ERROR_NOACCESS);
    const auto* in = static_cast<const char*>(buffer);
    off_t at =
        overlapped
            ? static_cast<off_t>((std::uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset)
            : -1;
    DWORD done = 0;
    while (done < to_write) {
        ssize_t n = at >= 0 ? ::pwrite(f->fd, in + done, to_write - done, at + done)
                            : ::write(f->fd, in + done, to_write - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that makes no progress is reported as ERROR_DISK_FULL, with the count written so
        // far.
        if (n <= 0) {
            if (written)
                *written = done;
            return fail(n == 0 ? ERROR_DISK_FULL : error_from_errno(errno));
        }
        done += static_cast<DWORD>(n);
    }
    // As in ReadFile, the pointer ends after the written bytes.
    if (at >= 0) {
        ::lseek(f->fd, at + done, SEEK_SET);
        overlapped->InternalHigh = done;
    }
    if (written)
        *written = done;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* new_position, DWORD method) {
    auto f = file_handle(h);
    if (!f)
        return FALSE;
    // FILE_BEGIN, FILE_CURRENT and FILE_END are 0 to 2; anything above is refused.
    if (method > FILE_END)
        return fail(ERROR_INVALID_PARAMETER);
    off_t base = 0;
    if (method == FILE_CURRENT) {
        base = ::lseek(f->fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0)
            return fail(error_from_errno(errno));
        base = st.st_size;
    }
    if (base < 0)
        return fail(error_from_errno(errno));
    LONGLONG target = 0;
    // A sum that overflows or falls below zero fails without moving: at position 10, a distance of
    // -11 gives ERROR_NEGATIVE_SEEK. Positions past the end are allowed.
    if (__builtin_add_overflow(static_cast<LONGLONG>(base), distance.QuadPart, &target) ||
        target < 0)
        return fail(ERROR_NEGATIVE_SEEK);
    if (::lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0)
        return fail(error_from_errno(errno));
    if (new_position)
        new_position->QuadPart = target;
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distance_high, DWORD method) {
    LARGE_INTEGER d{};
    // With a high word, the two values form one 64-bit distance. Without one, the low value is
    // sign-extended, so -1 moves one byte back, while -1 with a high word of 0 moves forward
    // 0xFFFFFFFF.
    if (distance_high)
        d.QuadPart =
            static_cast<LONGLONG>((std::uint64_t(static_cast<DWORD>(*distance_high)) << 32) |
                                  static_cast<DWORD>(distance));
    else
        d.QuadPart = distance;
    auto f = file_handle(h);
    if (!f)
        return INVALID_SET_FILE_POINTER;
    // Remembered so the position can be restored when the result cannot be returned.
    off_t old = ::lseek(f->fd, 0, SEEK_CUR);
    LARGE_INTEGER pos{};
    if (!SetFilePointerEx(h, d, &pos, method))
        return INVALID_SET_FILE_POINTER;
    // The bound 0xFFFFFFFE keeps a success from equalling INVALID_SET_FILE_POINTER.
    if (!distance_high && pos.QuadPart > 0xFFFFFFFELL) {
        // The answer would not fit the return value: stay where we were.
        ::lseek(f->fd, old, SEEK_SET);
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distance_high)
        *distance_high = static_cast<LONG>(pos.QuadPart >> 32);
    SetLastError(ERROR_SUCCESS); // tells a position ending in 0xFFFFFFFF from a failure
    return static_cast<DWORD>(pos.QuadPart);
}

BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) {
    auto f = file_handle(h);
    if (!f)
        return FALSE;
    if (!size)
        return fail(ERROR_NOACCESS);
    struct stat st {};
    if (::fstat(f->fd, &st) != 0)
        return fail(error_from_errno(errno));
    // Folders report size 0.
    size->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE h, DWORD* size_high) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size))
        return INVALID_FILE_SIZE;
    // Without size_high, a size of 4 GiB or more loses its high part.
    if (size_high)
        *size_high = static_cast<DWORD>(size.QuadPart >> 32);
    // Clearing the last error tells a size ending in 0xFFFFFFFF apart from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL SetEndOfFile(HANDLE h) {
    auto f = file_handle(h);
    if (!f)
        return FALSE;
    if (f->dir || !f->can_write)
        return fail(ERROR_ACCESS_DENIED);
    // The file is cut or extended to the current pointer.
    off_t at = ::lseek(f->fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(f->fd, at) != 0)
        return fail(error_from_errno(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
    auto f = file_handle(h);
    if (!f)
        return FALSE;
    // Only a handle opened with write access may flush.
    if (!f->can_write)
        return fail(ERROR_ACCESS_DENIED);
    if (::fsync(f->fd) != 0)
        return fail(error_from_errno(errno));
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
    auto f = file_handle(h);
    if (!f)
        return FALSE;
    if (!info)
        return fail(ERROR_NOACCESS);
    struct stat st {};
    if (::fstat(f->fd, &st) != 0)
        return fail(error_from_errno(errno));
    *info = BY_HANDLE_FILE_INFORMATION{};
    info->dwFileAttributes = attributes_of(f->fd, st);
    info->ftCreationTime = creation_time(f->fd, "", st);
    info->ftLastAccessTime = filetime_of(st.st_atim);
    info->ftLastWriteTime = filetime_of(st.st_mtim);
    // The serial comes from the device and the index from the inode, so two handles to one file
    // report the same pair.
    info->dwVolumeSerialNumber = volume_serial(st.st_dev);
    std::uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    auto ino = static_cast<std::uint64_t>(st.st_ino);
    info->nFileIndexHigh = static_cast<DWORD>(ino >> 32);
    info->nFileIndexLow = static_cast<DWORD>(ino);
    return TRUE;
}

// ---- searches --------------------------------------------------------------------------

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring_view p = pattern;
    // "C:\dir\" asks for nothing inside the folder.
    if (p.empty() || ends_with_separator(p)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::size_t cut = p.find_last_of(L"\\/");
    std::wstring folder, mask;
    if (cut == std::wstring_view::npos) {
        bool drive = p.size() >= 2 && p[1] == L':';
        // Without a separator, C:*.txt lists C: with mask *.txt, and *.txt lists the current
        // folder.
        folder = drive ? std::wstring(p.substr(0, 2)) : std::wstring(L".");
        mask = p.substr(drive ? 2 : 0);
    } else {
        folder = p.substr(0, cut == 0 || (cut == 2 && p[1] == L':') ? cut + 1 : cut);
        mask = p.substr(cut + 1);
    }
    // *.* becomes * so names without a dot match too.
    if (mask == L"*.*")
        mask = L"*";
    Resolved dir;
    DWORD e = resolve(folder.c_str(), dir);
    if (e || !dir.exists || !dir.dir) {
        // A missing or non-folder parent is reported as path not found, as is a resolve result of
        // file not found.
        SetLastError(e && e != ERROR_FILE_NOT_FOUND ? e : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    UniqueFd listed(open_beneath(dir.hp, O_RDONLY | O_DIRECTORY));
    DIR* listing = listed ? ::fdopendir(listed.get()) : nullptr;
    if (!listing) {
        SetLastError(error_from_errno(errno, true));
        return INVALID_HANDLE_VALUE;
    }
    // closedir closes dir_fd, so it stays usable for entry_in until the listing ends.
    int dir_fd = listed.release(); // the listing owns it now
    auto find = std::make_shared<FindObject>();
    // A drive root gets no . or .. entries.
    if (!dir.hp.is_root) {
        // Windows lists the folder itself and its parent first.
        if (wildcard_match(mask, L"."))
            find->entries.push_back(entry_of(dir_fd, L"."));
        if (wildcard_match(mask, L"..")) {
            // This is the parent's path below the drive; for a folder right below the root it is
            // empty, naming the root itself.
            auto cut = dir.hp.rel.rfind('/');
            UniqueFd up(open_beneath(dir.hp.drive,
                                     cut == std::string::npos
                                         ? std::string_view()
                                         : std::string_view(dir.hp.rel).substr(0, cut),
                                     O_PATH | O_DIRECTORY));
            find->entries.push_back(entry_of(up.get(), L".."));
        }
    }
    std::vector<FoundEntry> found;
    // errno is cleared before each readdir so the end of the listing can be told from a failure.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        std::string leaf = entry->d_name;
        if (leaf == "." || leaf == "..")
            continue;
        std::wstring name = from_utf8(leaf);
        if (wildcard_match(mask, name))
            found.push_back(entry_in(dir_fd, dir.hp, leaf, std::move(name)));
        errno = 0;
    }
    int read_error = errno;
    ::closedir(listing);
    if (read_error) {
        SetLastError(error_from_errno(read_error, true));
        return INVALID_HANDLE_VALUE;
    }
    // Sorted case-insensitively; . and .. were added before the sort, so they stay first.
    std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) {
        return upper(a.name) < upper(b.name);
    });
    for (auto& f : found)
        find->entries.push_back(std::move(f));
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    fill_find_data(find->entries[0], data);
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return insert_handle(std::move(find));
}

BOOL FindNextFileW(HANDLE h, WIN32_FIND_DATAW* data) {
    auto find = lookup_handle_as<FindObject>(h);
    if (!find)
        return FALSE;
    if (!data)
        return fail(ERROR_NOACCESS);
    // Past the last entry the handle stays valid and returns ERROR_NO_MORE_FILES each time.
    if (find->next >= find->entries.size())
        return fail(ERROR_NO_MORE_FILES);
    fill_find_data(find->entries[find->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    // A handle that is not a search returns FALSE without being removed.
    if (!lookup_handle_as<FindObject>(h))
        return FALSE;
    remove_handle(h);
    return TRUE;
}

} // namespace win32
