#include "win32/internal/machine.h"

#include "win32/internal/module.h"
#include "win32/internal/security.h"
#include "win32/text.h"
#include "win32/token.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/openat2.h>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unicode/uloc.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32 {

namespace {

std::mutex g_current_mutex;
std::unique_ptr<Machine> g_current;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string host_user() {
    std::string user = env("USER");
    if (user.empty()) {
        if (passwd* pw = getpwuid(getuid()))
            user = pw->pw_name;
    }
    if (user.empty() || is_invalid_name(from_utf8(user)))
        user = "User";
    return user;
}

// The user's language as Windows would number it, from the host's LANG.
DWORD host_lcid() {
    std::string lang = env("LC_ALL");
    if (lang.empty())
        lang = env("LANG");
    auto cut = lang.find_first_of(".@");
    if (cut != std::string::npos)
        lang.resize(cut);
    if (lang.empty() || lang == "C" || lang == "POSIX")
        return 0x0409;
    std::uint32_t lcid = uloc_getLCID(lang.c_str());
    return lcid ? lcid : 0x0409;
}

bool host_has_sse2() {
#if defined(__x86_64__) || defined(__i386__)
    // A machine may be created during a program's static start (the installer's system check
    // runs first of all), before the run-time has read the processor's features: without this,
    // every machine made then said "no SSE2" and the installer refused it.
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

std::string hex4(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// The folders a fresh Windows has, relative to C:\. "<user>" is replaced by the user name.
const char* const kStandardTree[] = {
    "Windows",
    "Windows\\System32",
    "Windows\\Temp",
    "Program Files",
    "Program Files\\Common Files",
    "ProgramData",
    "ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
    "Users\\Public\\Desktop",
    "Users\\Public\\Documents",
    "Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
    "Users\\<user>\\AppData\\Local\\Temp",
    "Users\\<user>\\Desktop",
    "Users\\<user>\\Documents",
};

struct ShellFolder {
    int csidl;
    const char* name;    // the switch name in machine.ini
    const wchar_t* path; // relative to C:\, "<user>" for the profile folder name
};

const ShellFolder kShellFolders[] = {
    {CSIDL_PROGRAMS, "programs",
     L"Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
    {CSIDL_PERSONAL, "personal", L"Users\\<user>\\Documents"},
    {CSIDL_STARTMENU, "startmenu",
     L"Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
    {CSIDL_DESKTOPDIRECTORY, "desktopdirectory", L"Users\\<user>\\Desktop"},
    {CSIDL_COMMON_STARTMENU, "common_startmenu", L"ProgramData\\Microsoft\\Windows\\Start Menu"},
    {CSIDL_COMMON_PROGRAMS, "common_programs",
     L"ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, "common_desktopdirectory", L"Users\\Public\\Desktop"},
    {CSIDL_APPDATA, "appdata", L"Users\\<user>\\AppData\\Roaming"},
    {CSIDL_LOCAL_APPDATA, "local_appdata", L"Users\\<user>\\AppData\\Local"},
    {CSIDL_COMMON_APPDATA, "common_appdata", L"ProgramData"},
    {CSIDL_WINDOWS, "windows", L"Windows"},
    {CSIDL_SYSTEM, "system", L"Windows\\System32"},
    {CSIDL_PROGRAM_FILES, "program_files", L"Program Files"},
    {CSIDL_PROGRAM_FILES_COMMON, "program_files_common", L"Program Files\\Common Files"},
    {CSIDL_COMMON_DOCUMENTS, "common_documents", L"Users\\Public\\Documents"},
};

const ShellFolder* find_shell_folder(int csidl) {
    for (const auto& f : kShellFolders)
        if (f.csidl == (csidl & ~CSIDL_FLAG_MASK))
            return &f;
    return nullptr;
}

std::wstring replace_user(std::wstring_view path, std::wstring_view user) {
    std::wstring out(path);
    auto at = out.find(L"<user>");
    if (at != std::wstring::npos)
        out.replace(at, 6, user);
    return out;
}

std::string default_config() {
    IniFile ini;
    ini.set("windows", "major", "10");
    ini.set("windows", "minor", "0");
    ini.set("windows", "build", "19045");
    ini.set("windows", "service_pack_major", "0");
    ini.set("windows", "service_pack_minor", "0");
    ini.set("windows", "platform_id", "2");
    ini.set("windows", "csd_version", "");
    ini.set("processor", "sse2", host_has_sse2() ? "1" : "0");
    ini.set("user", "name", host_user());
    DWORD lcid = host_lcid();
    ini.set("user", "langid", hex4(lcid & 0xFFFF));
    ini.set("user", "lcid", hex4(lcid));
    ini.set("system", "ansi_code_page", "1252");
    ini.set("system", "drives", "C");
    ini.set("switches", "removed_shell_folders", "");
    for (const auto& [key, value] : default_token_settings())
        ini.set("token", key, value);
    return "; The emulated Windows machine. Edit with care; `dvmachine show` prints it.\n" +
           ini.serialize();
}

} // namespace

bool is_invalid_name(std::wstring_view name) {
    for (wchar_t c : name) {
        if (c < 32 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'/' || c == L'\\' ||
            c == L'|' || c == L'?' || c == L'*')
            return true;
    }
    // Device names refer to devices in every folder, whatever the extension.
    std::wstring base = upper(name.substr(0, name.find(L'.')));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const auto* d : devices)
        if (base == d)
            return true;
    // The superscript digits of code page 1252 number devices too (COM\u00b9 is COM1).
    constexpr std::wstring_view port_digits = L"123456789\u00b9\u00b2\u00b3";
    return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
           port_digits.find(base[3]) != std::wstring_view::npos;
}

namespace {

// A writer holds an exclusive flock on its temporary file from before the file has a name
// until the file has replaced its target, so a temporary file whose lock can be taken belongs
// to a writer that died between writing and renaming. Such files are removed by the next
// writer of the same target; nothing else would ever remove them. Only names of the form
// this writer makes are looked at.
void remove_dead_writers_files(int dir_fd, const std::string& prefix) {
    int scan_fd = ::dup(dir_fd);
    if (scan_fd < 0)
        return;
    DIR* dir = ::fdopendir(scan_fd);
    if (!dir) {
        ::close(scan_fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            name.find_first_not_of("0123456789-", prefix.size()) != std::string_view::npos)
            continue;
        int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {
        }, named{};
        // The name is removed only while it still names the file whose lock was taken.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlinkat(dir_fd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool lock_exclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// A descriptor of the temporary file, locked, with no name yet where the file system allows
// it (O_TMPFILE); else under `name`. -1 with errno on failure.
int open_temporary(int dir_fd, const std::string& name, bool& named) {
    named = false;
    int fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (lock_exclusive(fd))
            return fd;
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return -1;
    named = true;
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1;
        struct stat st {};
        if (!lock_exclusive(fd) || ::fstat(fd, &st) != 0) {
            int e = errno;
            ::close(fd);
            ::unlinkat(dir_fd, name.c_str(), 0);
            errno = e;
            return -1;
        }
        if (st.st_nlink > 0)
            return fd;
        // Another writer's sweep took the file before it was locked: make it again.
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Gives the unnamed temporary file its name, through /proc (no privilege needed), else
// through the descriptor itself (needs CAP_DAC_READ_SEARCH).
bool link_temporary(int fd, int dir_fd, const std::string& name) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    return ::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0;
}

std::atomic<unsigned> g_temporary_serial{0};

} // namespace

bool write_file_atomic(const fs::path& path, std::string_view bytes, int* host_errno) {
    const std::string base = path.filename().string();
    // A name of our own making, so that the sweep never takes a file someone else named.
    const std::string prefix = base + ".dv-tmp";
    const std::string temp =
        prefix + std::to_string(::getpid()) + "-" + std::to_string(g_temporary_serial.fetch_add(1));
    fs::path folder = path.parent_path();
    int dir_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fd = -1;
    bool named = false;
    auto fail = [&] {
        int e = errno;
        if (host_errno)
            *host_errno = e;
        if (fd >= 0) {
            if (named)
                ::unlinkat(dir_fd, temp.c_str(), 0);
            ::close(fd);
        }
        if (dir_fd >= 0)
            ::close(dir_fd);
        return false;
    };
    if (dir_fd < 0)
        return fail();
    remove_dead_writers_files(dir_fd, prefix);
    fd = open_temporary(dir_fd, temp, named);
    if (fd < 0)
        return fail();
    // The data must be on disk before the rename makes it the file: otherwise a crash could
    // leave the new name pointing at a file with no data yet.
    if (!write_all(fd, bytes) || ::fsync(fd) != 0)
        return fail();
    if (!named) {
        if (!link_temporary(fd, dir_fd, temp))
            return fail();
        named = true;
    }
    if (::renameat(dir_fd, temp.c_str(), dir_fd, base.c_str()) != 0)
        return fail();
    named = false;
    // The rename itself is kept only once the folder is on disk.
    ::fsync(dir_fd);
    ::close(fd); // releases the lock: the file is no longer anyone's temporary
    ::close(dir_fd);
    return true;
}

bool read_whole_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

fs::path Machine::default_root() {
    std::string dv = env("DV_MACHINE");
    if (!dv.empty())
        return fs::path(dv);
    std::string xdg = env("XDG_DATA_HOME");
    if (!xdg.empty())
        return fs::path(xdg) / "marquetta-machine";
    std::string home = env("HOME");
    if (home.empty())
        if (passwd* pw = getpwuid(getuid()))
            home = pw->pw_dir;
    return fs::path(home) / ".local" / "share" / "marquetta-machine";
}

bool Machine::create(const fs::path& root, std::string* error) {
    std::error_code ec;
    if (fs::exists(root / "machine.ini", ec))
        return true;
    fs::create_directories(root, ec);
    if (ec) {
        if (error)
            *error = "cannot create machine folder " + root.string() + ": " + ec.message();
        return false;
    }
    std::string ini_text = default_config();
    IniFile ini = IniFile::parse(ini_text);
    std::string user = ini.get("user", "name");
    for (const char* rel : kStandardTree) {
        std::string r = rel;
        auto at = r.find("<user>");
        if (at != std::string::npos)
            r.replace(at, 6, user);
        for (auto& c : r)
            if (c == '\\')
                c = '/';
        fs::create_directories(root / "drive_c" / r, ec);
        if (ec) {
            if (error)
                *error = "cannot create " + (root / "drive_c" / r).string() + ": " + ec.message();
            return false;
        }
    }
    // The system's own modules and the folders' access lists belong to a fresh Windows. A
    // machine without advapi32.dll still works for everything else; the program then meets
    // the missing module as it would on Windows.
    std::string module_error;
    if (!install_system_modules(root, &module_error))
        std::fprintf(stderr, "machine: %s\n", module_error.c_str());
    apply_default_folder_security(root, user, ini.get("token", "user_sid"));
    // machine.ini comes last: its presence marks a complete machine.
    int e = 0;
    if (!write_file_atomic(root / "machine.ini", ini_text, &e)) {
        if (error)
            *error = "cannot write " + (root / "machine.ini").string() + ": " + std::strerror(e);
        return false;
    }
    return true;
}

bool Machine::is_machine(const fs::path& root) {
    std::error_code ec;
    return fs::is_regular_file(root / "machine.ini", ec) && fs::is_directory(root / "drive_c", ec);
}

Machine::Machine(fs::path root) : root_(std::move(root)) {
    std::string cwd = env("DV_CWD");
    cwd_ = cwd.empty() ? std::wstring(L"C:\\") : from_utf8(cwd);
    std::fill(std::begin(drive_fds_), std::end(drive_fds_), -1);
}

Machine::~Machine() {
    for (int fd : drive_fds_)
        if (fd >= 0)
            ::close(fd);
}

int Machine::drive_fd(wchar_t drive) const {
    drive = upper_char(drive);
    if (drive < L'A' || drive > L'Z')
        return -1;
    std::lock_guard lock(mutex_);
    int& fd = drive_fds_[drive - L'A'];
    if (fd < 0) {
        std::string dir = "drive_";
        dir += static_cast<char>(drive - L'A' + 'a');
        fd = ::open((root_ / dir).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

int openat2_beneath(int base, const char* rel, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        long fd = ::syscall(SYS_openat2, base, *rel ? rel : ".", &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        // A rename elsewhere during the walk makes the kernel refuse rather than risk a way
        // out; the walk is simply made again.
        if ((errno == EAGAIN || errno == EINTR) && attempt < 16)
            continue;
        if (errno == EXDEV)
            errno = EACCES; // a link or ".." that leads out of the drive
        return -1;
    }
}

} // namespace

int open_beneath(wchar_t drive, std::string_view rel, int flags, mode_t mode) {
    int base = Machine::current().drive_fd(drive);
    if (base < 0)
        return -1;
    return openat2_beneath(base, std::string(rel).c_str(), flags, mode);
}

int open_beneath(const HostPath& hp, int flags, mode_t mode) {
    return open_beneath(hp.drive, hp.rel, flags, mode);
}

int open_parent_beneath(const HostPath& hp, std::string& leaf) {
    if (hp.rel.empty()) {
        errno = EACCES; // a drive's root has no folder of the machine's above it
        return -1;
    }
    auto cut = hp.rel.rfind('/');
    leaf = cut == std::string::npos ? hp.rel : hp.rel.substr(cut + 1);
    return open_beneath(hp.drive,
                        cut == std::string::npos ? std::string_view()
                                                 : std::string_view(hp.rel).substr(0, cut),
                        O_PATH | O_DIRECTORY);
}

std::string fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

Machine& Machine::current() {
    std::lock_guard lock(g_current_mutex);
    if (!g_current) {
        fs::path root = default_root();
        std::string error;
        if (!create(root, &error))
            throw std::runtime_error(error);
        g_current.reset(new Machine(root));
    }
    return *g_current;
}

Machine& Machine::use(const fs::path& root) {
    std::lock_guard lock(g_current_mutex);
    std::string error;
    fs::path abs = fs::absolute(root);
    if (!create(abs, &error))
        throw std::runtime_error(error);
    ::setenv("DV_MACHINE", abs.c_str(), 1);
    g_current.reset(new Machine(abs));
    return *g_current;
}

fs::path Machine::state_dir(std::string_view name) const {
    fs::path dir = root_ / std::string(name);
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

void Machine::load_config() const {
    fs::path file = root_ / "machine.ini";
    std::error_code ec;
    auto t = fs::last_write_time(file, ec);
    if (ec || (t == config_time_ && config_time_ != fs::file_time_type{}))
        return;
    std::string text;
    if (!read_whole_file(file, text))
        return;
    config_ = IniFile::parse(text, file.string());
    config_time_ = t;
}

std::string Machine::setting(std::string_view section, std::string_view key,
                             std::string_view fallback) const {
    std::lock_guard lock(mutex_);
    load_config();
    return config_.get(section, key, fallback);
}

DWORD Machine::setting_number(std::string_view section, std::string_view key,
                              DWORD fallback) const {
    std::string v = setting(section, key);
    if (v.empty())
        return fallback;
    char* end = nullptr;
    unsigned long n = std::strtoul(v.c_str(), &end, 0);
    return (end && *end == 0) ? static_cast<DWORD>(n) : fallback;
}

bool Machine::setting_bool(std::string_view section, std::string_view key, bool fallback) const {
    std::string v = setting(section, key);
    if (v == "1" || v == "true" || v == "yes")
        return true;
    if (v == "0" || v == "false" || v == "no")
        return false;
    return fallback;
}

std::vector<std::string> Machine::setting_list(std::string_view section,
                                               std::string_view key) const {
    std::vector<std::string> items;
    std::string v = setting(section, key);
    std::size_t pos = 0;
    while (pos <= v.size()) {
        auto comma = v.find(',', pos);
        if (comma == std::string::npos)
            comma = v.size();
        std::string item = trim(std::string_view(v).substr(pos, comma - pos));
        if (!item.empty())
            items.push_back(item);
        pos = comma + 1;
    }
    return items;
}

void Machine::set_setting(std::string_view section, std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    load_config();
    config_.set(section, key, value);
    write_file_atomic(root_ / "machine.ini", config_.serialize());
    config_time_ = {};
}

std::string machine_switch(std::string_view name) {
    return Machine::current().setting("switches", name);
}

std::vector<wchar_t> Machine::drives() const {
    std::vector<wchar_t> out{L'C'};
    for (const auto& d : setting_list("system", "drives")) {
        wchar_t c = upper_char(static_cast<wchar_t>(d[0]));
        if (d.size() <= 2 && c >= L'A' && c <= L'Z' && c != L'C')
            out.push_back(c);
    }
    return out;
}

std::wstring Machine::user_name() const {
    return from_utf8(setting("user", "name", "User"));
}
std::wstring Machine::windows_dir() const {
    return L"C:\\Windows";
}
std::wstring Machine::user_profile() const {
    return L"C:\\Users\\" + user_name();
}

std::wstring Machine::shell_folder(int csidl) const {
    const ShellFolder* f = find_shell_folder(csidl);
    if (!f)
        return {};
    return L"C:\\" + replace_user(f->path, user_name());
}

bool Machine::shell_folder_removed(int csidl) const {
    const ShellFolder* f = find_shell_folder(csidl);
    if (!f)
        return true;
    for (const auto& item : setting_list("switches", "removed_shell_folders")) {
        if (item == f->name)
            return true;
        char* end = nullptr;
        long n = std::strtol(item.c_str(), &end, 0);
        if (end && *end == 0 && n == f->csidl)
            return true;
    }
    return false;
}

std::wstring Machine::current_directory() const {
    std::lock_guard lock(mutex_);
    return cwd_;
}

void Machine::set_current_directory(std::wstring_view full) {
    std::lock_guard lock(mutex_);
    cwd_ = full;
}

namespace {

// Strips a "\\.\" or "\\?\" prefix. Past it only a drive path names something of the
// machine: the rest is the device namespace (\\.\COM1) or a share (\\?\UNC\server), and a
// bare name must not be read as relative to the current folder.
DWORD strip_prefix(std::wstring& p) {
    if (!p.starts_with(L"\\\\?\\") && !p.starts_with(L"\\\\.\\"))
        return ERROR_SUCCESS;
    bool device_namespace = p[2] == L'.';
    p.erase(0, 4);
    if (!device_namespace && iequals(p.substr(0, p.find(L'\\')), L"UNC"))
        return ERROR_BAD_NETPATH;
    bool drive = p.size() >= 2 && p[1] == L':' && (p.size() == 2 || p[2] == L'\\');
    return drive ? ERROR_SUCCESS : ERROR_INVALID_NAME;
}

// The drive and the rooted rest ("\a\b") of a path, relative forms resolved against `cwd`.
DWORD split_drive(const std::wstring& p, const std::wstring& cwd, wchar_t& drive,
                  std::wstring& rest) {
    if (p.size() >= 2 && p[1] == L':') {
        drive = upper_char(p[0]);
        if (drive < L'A' || drive > L'Z')
            return ERROR_INVALID_NAME;
        rest = p.substr(2);
        if (rest.empty() || rest[0] != L'\\') {
            // "D:name" is relative to that drive's current folder; only the process's current
            // drive has one here, other drives start at their root.
            if (upper_char(cwd[0]) == drive)
                rest = cwd.substr(2) + L"\\" + rest;
            else
                rest = L"\\" + rest;
        }
    } else if (p[0] == L'\\') {
        drive = upper_char(cwd[0]);
        rest = p;
    } else {
        drive = upper_char(cwd[0]);
        rest = cwd.substr(2) + L"\\" + p;
    }
    return ERROR_SUCCESS;
}

// The elements of a rooted path with "." and ".." resolved and the trailing dots and blanks
// Windows drops removed; ERROR_INVALID_NAME for a name Windows refuses.
DWORD normal_elements(std::wstring_view rest, std::vector<std::wstring>& parts) {
    for (std::size_t pos = 0; pos <= rest.size();) {
        auto sep = rest.find(L'\\', pos);
        if (sep == std::wstring_view::npos)
            sep = rest.size();
        std::wstring part(rest.substr(pos, sep - pos));
        pos = sep + 1;
        if (part.empty() || part == L".")
            continue;
        if (part == L"..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        while (!part.empty() && (part.back() == L'.' || part.back() == L' '))
            part.pop_back();
        if (part.empty())
            continue;
        if (is_invalid_name(part))
            return ERROR_INVALID_NAME;
        parts.push_back(std::move(part));
    }
    return ERROR_SUCCESS;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The entry of the folder `dir_fd` whose name matches `name` whatever its case. Every new
// file is looked for this way first, so two ASCII names are compared without converting them.
bool find_any_case(int dir_fd, std::wstring_view name, std::string& found) {
    int scan_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan_fd < 0)
        return false;
    DIR* listing = ::fdopendir(scan_fd);
    if (!listing) {
        ::close(scan_fd);
        return false;
    }
    std::string narrow = to_utf8(name);
    bool ascii_name = is_ascii(narrow);
    bool hit = false;
    while (const dirent* entry = ::readdir(listing)) {
        std::string_view candidate(entry->d_name);
        if (candidate == "." || candidate == "..")
            continue;
        hit = ascii_name && is_ascii(candidate) ? ascii_iequals(candidate, narrow)
                                                : iequals(from_utf8(candidate), name);
        if (hit) {
            found = candidate;
            break;
        }
    }
    ::closedir(listing);
    return hit;
}

std::string host_rel(std::wstring_view rest) {
    std::string rel = to_utf8(rest);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return rel;
}

// The Windows error for a step beneath the drive that failed other than by a missing name.
DWORD refusal(int e) {
    if (e == EACCES)
        return ERROR_ACCESS_DENIED;
    if (e == ELOOP)
        return ERROR_CANT_RESOLVE_FILENAME;
    return ERROR_SUCCESS;
}

// The last name of a path found in its folder (as written, or in another case): what it
// leads to, beneath the drive. A link whose target is missing leaves `exists` false.
DWORD settle_last(int base, HostPath& out) {
    UniqueFd fd(openat2_beneath(base, out.rel.c_str(), O_PATH, 0));
    if (fd && ::fstat(fd.get(), &out.st) == 0) {
        out.stat_known = out.exists = out.parent_exists = true;
        return ERROR_SUCCESS;
    }
    if (DWORD e = refusal(errno))
        return e;
    out.parent_exists = true;
    out.dangling_link = true;
    return ERROR_SUCCESS;
}

// Most paths name something as it is written, or a new name in a folder that is: then one
// lookup of the whole path, or of its folder, settles every element on the way, and its
// stat is the one the caller would make next. False when the elements must be looked up
// one by one; otherwise `error` holds the answer.
bool map_as_written(int base, std::wstring_view rest, HostPath& out, DWORD& error) {
    error = ERROR_SUCCESS;
    std::string rel = host_rel(rest);
    {
        UniqueFd fd(openat2_beneath(base, rel.c_str(), O_PATH, 0));
        if (fd && ::fstat(fd.get(), &out.st) == 0) {
            out.rel = std::move(rel);
            out.stat_known = out.exists = out.parent_exists = true;
            return true;
        }
        if ((error = refusal(errno)))
            return true;
    }
    std::size_t cut = rel.rfind('/');
    std::string folder = cut == std::string::npos ? std::string() : rel.substr(0, cut);
    UniqueFd dir(openat2_beneath(base, folder.c_str(), O_PATH | O_DIRECTORY, 0));
    if (!dir) {
        error = refusal(errno);
        return error != ERROR_SUCCESS;
    }
    std::wstring_view name = rest.substr(rest.rfind(L'\\') + 1);
    std::string leaf = rel.substr(cut + 1);
    struct stat st {};
    bool found = ::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
                 find_any_case(dir.get(), name, leaf);
    out.parent_exists = true;
    out.rel = folder.empty() ? leaf : folder + "/" + leaf;
    if (found)
        error = settle_last(base, out);
    return true;
}

} // namespace

DWORD Machine::full_path(std::wstring_view in, std::wstring& out) const {
    std::wstring p(in);
    for (auto& c : p)
        if (c == L'/')
            c = L'\\';
    if (DWORD e = strip_prefix(p))
        return e;
    if (p.empty())
        return ERROR_PATH_NOT_FOUND;
    if (p.starts_with(L"\\\\"))
        return ERROR_BAD_NETPATH;
    wchar_t drive;
    std::wstring rest;
    if (DWORD e = split_drive(p, current_directory(), drive, rest))
        return e;
    std::vector<std::wstring> parts;
    if (DWORD e = normal_elements(rest, parts))
        return e;
    out.assign(1, drive);
    out += L":\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += L'\\';
        out += parts[i];
    }
    return ERROR_SUCCESS;
}

DWORD Machine::map(std::wstring_view win_path, HostPath& out, std::size_t limit) const {
    out = HostPath{};
    std::wstring full;
    if (DWORD e = full_path(win_path, full))
        return e;
    if (full.size() >= limit)
        return ERROR_FILENAME_EXCED_RANGE;
    wchar_t drive = full[0];
    bool known = false;
    for (wchar_t d : drives())
        known |= d == drive;
    if (!known)
        return ERROR_PATH_NOT_FOUND;
    std::string dir = "drive_";
    dir += static_cast<char>(drive - L'A' + 'a');
    const fs::path drive_host = root_ / dir;
    out.full = full;
    out.drive = drive;
    out.is_root = full.size() == 3;
    int base = drive_fd(drive);
    if (base < 0)
        return ERROR_PATH_NOT_FOUND;
    DWORD error = ERROR_SUCCESS;
    if (out.is_root) {
        out.host = drive_host;
        out.exists = out.parent_exists = true;
        out.stat_known = ::fstat(base, &out.st) == 0;
        return ERROR_SUCCESS;
    }
    std::wstring_view rest = std::wstring_view(full).substr(3);
    if (!map_as_written(base, rest, out, error)) {
        // Element by element, each folder opened beneath the drive as it is reached.
        out = HostPath{};
        out.full = full;
        out.drive = drive;
        UniqueFd folder(::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        bool resolving = static_cast<bool>(folder);
        std::string rel;
        for (std::size_t pos = 0;;) {
            auto sep = rest.find(L'\\', pos);
            bool last = sep == std::wstring_view::npos;
            std::wstring_view part = rest.substr(pos, last ? std::wstring_view::npos : sep - pos);
            std::string name = to_utf8(part);
            struct stat cst {};
            if (resolving &&
                ::fstatat(folder.get(), name.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0 &&
                !find_any_case(folder.get(), part, name)) {
                resolving = false;
                out.parent_exists = last;
            }
            rel += rel.empty() ? name : "/" + name;
            if (resolving && !last) {
                folder = UniqueFd(openat2_beneath(base, rel.c_str(), O_PATH | O_DIRECTORY, 0));
                if (!folder) {
                    if ((error = refusal(errno)))
                        return error;
                    resolving = false; // a file in the middle of the path
                }
            }
            if (last)
                break;
            pos = sep + 1;
        }
        out.rel = std::move(rel);
        if (resolving)
            error = settle_last(base, out);
    }
    if (error)
        return error;
    out.host = out.rel.empty() ? drive_host : drive_host / out.rel;
    return ERROR_SUCCESS;
}

bool Machine::to_windows(const fs::path& host, std::wstring& out) const {
    fs::path rel = host.lexically_normal().lexically_relative(root_.lexically_normal());
    if (rel.empty() || rel.native().starts_with(".."))
        return false;
    auto it = rel.begin();
    std::string first = it->string();
    if (first.size() != 7 || !first.starts_with("drive_"))
        return false;
    out.assign(1, static_cast<wchar_t>(first[6] - 'a' + 'A'));
    out += L":";
    ++it;
    if (it == rel.end())
        out += L"\\";
    for (; it != rel.end(); ++it) {
        if (it->empty() || *it == ".")
            continue;
        out += L"\\" + from_utf8(it->string());
    }
    return true;
}

} // namespace win32
