// The emulated Windows machine on the host: a folder holding the drives, machine.ini with
// the system facts, the registry hives and the state of named objects. Every operation of
// win32/ works on the machine in use by this process. Host side only: win32/, tools and
// tests; the program sees the machine through win32/machine.h and the Windows functions.
#pragma once

#include "win32/ini.h"
#include "win32/machine.h"
#include "win32/types.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace win32 {

// A Windows path resolved to the host.
struct HostPath {
    std::filesystem::path host; // where it lives on the host (existing names in their case)
    std::wstring full;          // the canonical Windows form: "C:\Dir\File"
    bool exists = false;        // the whole path names something that exists
    bool parent_exists = false; // the folder that would contain it exists
    bool is_root = false;       // a drive root ("C:\")
    // The name is a symbolic link whose target does not exist (then `exists` is false).
    bool dangling_link = false;
    // stat() of what `host` names (links followed), known whenever `exists` is.
    bool stat_known = false;
    struct stat st {};
    // Where it lives below its drive's folder: the drive letter and the relative host path
    // ("" for the root), for the calls that work beneath the drive (open_beneath).
    wchar_t drive = 0;
    std::string rel;
};

class Machine {
public:
    // The machine of this process: the one chosen by use(), else DV_MACHINE, else the
    // default location. Created with its defaults on first use.
    static Machine& current();
    // From now on this process works on the machine at `root` (created if missing). The
    // environment variable DV_MACHINE is set too, so programs started later share it.
    static Machine& use(const std::filesystem::path& root);
    // $DV_MACHINE, else $XDG_DATA_HOME/marquetta-machine, else ~/.local/share/marquetta-machine.
    static std::filesystem::path default_root();
    // Creates a machine with its standard tree and machine.ini unless one exists there.
    // Returns false (with a message in `error`) when the folder cannot be made.
    static bool create(const std::filesystem::path& root, std::string* error = nullptr);
    // Whether `root` holds a complete machine (its machine.ini, written last by create()).
    // Tools that must not turn a person's folder into a machine ask this before use().
    static bool is_machine(const std::filesystem::path& root);

    const std::filesystem::path& root() const { return root_; }
    // A folder of the machine's own state (registry hives, objects, logs), created on demand.
    std::filesystem::path state_dir(std::string_view name) const;

    // machine.ini, re-read when the file changed since the last look.
    std::string setting(std::string_view section, std::string_view key,
                        std::string_view fallback = "") const;
    DWORD setting_number(std::string_view section, std::string_view key, DWORD fallback) const;
    bool setting_bool(std::string_view section, std::string_view key, bool fallback) const;
    // Writes machine.ini atomically.
    void set_setting(std::string_view section, std::string_view key, std::string_view value);
    // A list setting: comma-separated items, blanks trimmed.
    std::vector<std::string> setting_list(std::string_view section, std::string_view key) const;

    std::vector<wchar_t> drives() const; // upper-case letters, C first
    std::wstring user_name() const;
    std::wstring windows_dir() const;  // "C:\Windows"
    std::wstring user_profile() const; // "C:\Users\<name>"

    // The Windows folder a CSIDL stands for (empty when the program uses no such folder), and
    // whether the machine's switches took it away.
    std::wstring shell_folder(int csidl) const;
    bool shell_folder_removed(int csidl) const;

    // The process's current folder (starts at $DV_CWD, else "C:\").
    std::wstring current_directory() const;
    void set_current_directory(std::wstring_view full);

    // Windows path to host path. Returns ERROR_SUCCESS, or the Windows error for a name
    // Windows refuses (123), a missing drive (3), a UNC path (53), a path of MAX_PATH
    // characters or more (206, unless `limit` says otherwise), a path that a symbolic link
    // leads out of its drive's folder (5), a loop of links (1921). The lookup never leaves the
    // drive's folder: every step is made beneath a descriptor of it.
    DWORD map(std::wstring_view win_path, HostPath& out, std::size_t limit = MAX_PATH) const;
    // The Windows path of a host path inside one of the machine's drives.
    bool to_windows(const std::filesystem::path& host, std::wstring& out) const;

    // Makes a full, canonical Windows path from an absolute or relative one, without touching
    // the disk ("." and ".." resolved, '/' read as '\', trailing dots and blanks of each
    // element dropped as Windows drops them). Returns the Windows error for invalid input.
    DWORD full_path(std::wstring_view win_path, std::wstring& out) const;

    // A descriptor of a drive's folder (owned by the machine), -1 when it cannot be opened.
    int drive_fd(wchar_t drive) const;

    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

private:
    explicit Machine(std::filesystem::path root);
    void load_config() const;

    std::filesystem::path root_;
    mutable std::mutex mutex_;
    mutable IniFile config_;
    mutable std::filesystem::file_time_type config_time_{};
    std::wstring cwd_;
    mutable int drive_fds_[26];
};

// Calls confined to a drive's folder. Each opens with openat2's RESOLVE_BENEATH from the
// drive's descriptor, so neither a symbolic link nor ".." can lead out of it, whatever is
// planted or swapped meanwhile; a way out fails with EACCES (the Windows error 5), a loop of
// links with ELOOP. -1 with errno on failure; the descriptor is O_CLOEXEC.
//   open_beneath: what `rel` names (the last link followed unless `flags` has O_NOFOLLOW).
//   open_parent_beneath: the folder holding `hp` (O_PATH) and the last name, for the *at
//   calls that act on a name itself (unlinkat, mkdirat, renameat) and never follow it.
int open_beneath(wchar_t drive, std::string_view rel, int flags, mode_t mode = 0);
int open_beneath(const HostPath& hp, int flags, mode_t mode = 0);
int open_parent_beneath(const HostPath& hp, std::string& leaf);
// The name through which the path-only host calls (extended attributes, chmod) reach what a
// descriptor holds, O_PATH descriptors included: "/proc/self/fd/N".
std::string fd_path(int fd);

// Closes its descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Host helpers for the rest of win32/: write a file so that no crash leaves it half
// written (temporary file, fsync, rename), and read a whole file.
bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       int* host_errno = nullptr);
bool read_whole_file(const std::filesystem::path& path, std::string& out);

} // namespace win32
