/*
 * Starts programs of the machine as host processes and gives Windows process and thread handles
 * for them. CreateProcessW finds the program by Windows rules through the Machine, holds it and
 * the working folder open beneath their drives, and spawns it with posix_spawn. The machine root,
 * working folder and exact command line travel to the child in DV_* environment variables. In the
 * child, GetCommandLineW takes that line back when its arguments still match what it received. One
 * Child, shared by both handles of a start, collects the exit status once through waitpid and
 * turns a fatal signal into a Windows-style exit code.
 */
#include "win32/process.h"

#include "win32/error.h"
#include "win32/internal/machine.h"
#include "win32/memory.h"
#include "win32/sync.h"
#include "win32/text.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The host environment, copied as is when CreateProcessW is given no environment block.
extern char** environ;

namespace fs = std::filesystem;

namespace win32 {

namespace {

// Only space and tab separate words of a command line.
bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// ---- process objects ----------------------------------------------------------------------

// What the handles of one child (its process and its thread handle) share.
class Child {
public:
    // pidfd_open gives a descriptor that polls readable once the child ends; when it fails, pidfd_
    // stays negative and wait falls back to sleeping in short steps.
    explicit Child(pid_t pid) : pid_(pid) {
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    }
    ~Child() {
        if (pidfd_ >= 0)
            ::close(pidfd_);
        // The lock makes the check of ended_ agree with any collect still running; a detached
        // thread then blocks in waitpid so the ended child does not linger uncollected.
        std::lock_guard lock(mutex_);
        if (!ended_) {
            // Nobody will ask any more, but the ended child must still be collected.
            pid_t pid = pid_;
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // An ended child answers at once and ms 0 is a bare poll. Each round recomputes the time left,
    // so interrupted or early wakeups never lengthen the wait. For example, with ms 100 and 40
    // spent, poll gets 60. Past the deadline, one last collect decides the answer.
    DWORD wait(DWORD ms) {
        if (collect())
            return WAIT_OBJECT_0;
        if (ms == 0)
            return WAIT_TIMEOUT;
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            int timeout = -1;
            if (ms != INFINITE) {
                auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
                if (spent >= ms)
                    return collect() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
                // The cap keeps the remaining time within an int for poll.
                timeout = static_cast<int>(std::min<long long>(ms - spent, 1 << 30));
            }
            // A readable pidfd or an interrupted poll only ends this round; collect below decides
            // whether the child has ended.
            if (pidfd_ >= 0) {
                pollfd p{pidfd_, POLLIN, 0};
                int n = ::poll(&p, 1, timeout);
                if (n < 0 && errno != EINTR) {
                    set_error_from_errno(errno);
                    return WAIT_FAILED;
                }
            } else {
                // Without a pidfd the child is checked every 5 ms at most; an infinite wait
                // (timeout -1) also sleeps 5 ms per round.
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(timeout < 0 || timeout > 5 ? 5 : timeout));
            }
            if (collect())
                return WAIT_OBJECT_0;
        }
    }

    // Whether the child has ended (collecting its status if it just did).
    bool collect() {
        std::lock_guard lock(mutex_);
        if (ended_)
            return true;
        int status = 0;
        // WNOHANG never blocks: 0 means the child still runs.
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == 0)
            return false;
        // An interrupted call is reported as not ended; the next collect asks again.
        if (r < 0) {
            if (errno == EINTR)
                return false;
            // Collected by someone else (SIGCHLD ignored): the code is lost.
            ended_ = true;
            code_ = 0;
            return true;
        }
        ended_ = true;
        // The exit byte is read as signed, as a Windows code would be: exit status 3 stays 3,
        // while 200 becomes -56, that is 0xFFFFFFC8.
        if (WIFEXITED(status))
            code_ = static_cast<DWORD>(
                static_cast<std::int32_t>(static_cast<std::int8_t>(WEXITSTATUS(status))));
        else if (terminated_)
            code_ = terminate_code_;
        else
            code_ = code_for_signal(WTERMSIG(status));
        return true;
    }

    // STILL_ACTIVE while the child runs; the lock is taken again because collect released it.
    DWORD exit_code() {
        if (!collect())
            return STILL_ACTIVE;
        std::lock_guard lock(mutex_);
        return code_;
    }

    // terminated_ and the code are set before the kill and under the lock, so a collect that sees
    // the SIGKILL death reports this code. A failed kill undoes the flag.
    BOOL terminate(UINT code) {
        std::lock_guard lock(mutex_);
        if (ended_)
            return fail(ERROR_ACCESS_DENIED); // as Windows answers for an ended process
        terminated_ = true;
        terminate_code_ = code;
        if (::kill(pid_, SIGKILL) != 0) {
            terminated_ = false;
            set_error_from_errno(errno);
            return FALSE;
        }
        return TRUE;
    }

private:
    // Maps the signal that ended a child to the exit code a Windows program ending the same way
    // would give.
    static DWORD code_for_signal(int sig) {
        switch (sig) {
        case SIGSEGV:
        case SIGBUS:
            return 0xC0000005u; // access violation
        case SIGILL:
            return 0xC000001Du; // illegal instruction
        case SIGFPE:
            return 0xC0000094u; // integer division by zero
        case SIGABRT:
            return 3; // what abort() ends with
        case SIGINT:
            return 0xC000013Au; // ended by Ctrl+C
        default:
            return 1; // killed from outside, as TerminateProcess(1)
        }
    }

    // ended_ turns true once and code_ is meaningful only after that; all of these are read and
    // written under mutex_.
    pid_t pid_;
    int pidfd_ = -1;
    std::mutex mutex_;
    bool ended_ = false;
    bool terminated_ = false;
    UINT terminate_code_ = 0;
    DWORD code_ = 0;
};

// Waiting on the handle waits for the child; the shared_ptr lets the process and thread handle of
// one start share one Child, whose destructor runs when the last of them goes.
class ProcessHandle : public Object {
public:
    explicit ProcessHandle(std::shared_ptr<Child> child) : child_(std::move(child)) {}
    bool waitable() const override { return true; }
    DWORD wait(DWORD ms) override { return child_->wait(ms); }
    Child& child() { return *child_; }

private:
    std::shared_ptr<Child> child_;
};

// A program's one thread ends with it.
class ThreadHandle : public ProcessHandle {
public:
    using ProcessHandle::ProcessHandle;
};

// The pseudo-handle GetCurrentProcess returns; it is never in the handle table, so the functions
// below test for it before any lookup.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// ---- finding the program --------------------------------------------------------------------

bool has_extension(std::wstring_view path) {
    // Only the last path part counts, so "C:\a.d\prog" has no extension and gets ".exe".
    auto slash = path.find_last_of(L"\\/");
    auto name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
    return name.find(L'.') != std::wstring_view::npos;
}

// Resolves one candidate name to an existing file. Returns ERROR_SUCCESS with the paths set,
// or the error that candidate gives.
DWORD resolve_candidate(const Machine& m, std::wstring name, HostPath& found, bool search) {
    if (name.empty())
        return ERROR_FILE_NOT_FOUND;
    if (!has_extension(name))
        name += L".exe";
    std::vector<std::wstring> tries;
    // An application name (search false) or a name holding a slash, backslash or colon is tried
    // only as given; a bare name is tried in the current folder, System32 and the Windows folder,
    // in that order.
    bool has_folder = name.find_first_of(L"\\/:") != std::wstring::npos;
    if (!search || has_folder) {
        tries.push_back(name);
    } else {
        std::wstring cwd = m.current_directory();
        // Avoids a doubled backslash when the current folder is a drive root such as "C:\".
        tries.push_back(cwd + (cwd.ends_with(L'\\') ? L"" : L"\\") + name);
        tries.push_back(m.windows_dir() + L"\\System32\\" + name);
        tries.push_back(m.windows_dir() + L"\\" + name);
    }
    // When every try fails, the error returned is that of the last one.
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (const auto& t : tries) {
        std::wstring full;
        if (DWORD e = m.full_path(t, full)) {
            error = e;
            continue;
        }
        HostPath hp;
        if (DWORD e = m.map(full, hp)) {
            error = e;
            continue;
        }
        // Only a regular file counts: something else at the path gives ERROR_ACCESS_DENIED, a
        // missing file in an existing folder ERROR_FILE_NOT_FOUND, anything else
        // ERROR_PATH_NOT_FOUND.
        if (hp.exists && S_ISREG(hp.st.st_mode)) {
            found = hp;
            return ERROR_SUCCESS;
        }
        error = hp.exists ? ERROR_ACCESS_DENIED
                          : (hp.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    }
    return error;
}

// The program a command line starts when no application name is given.
DWORD program_of(const Machine& m, std::wstring_view cmd, HostPath& found) {
    std::size_t i = 0;
    // A quoted program is the text up to the closing quote, or the whole rest without one, and is
    // the only candidate.
    if (!cmd.empty() && cmd[0] == L'"') {
        auto close = cmd.find(L'"', 1);
        return resolve_candidate(
            m,
            std::wstring(cmd.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos
                                                                        : close - 1)),
            found, true);
    }
    // Unquoted: "C:\Program Files\x.exe" tries "C:\Program" first, then the longer runs.
    DWORD error = ERROR_FILE_NOT_FOUND;
    bool first = true;
    // Each round extends the candidate to the next blank. "C:\Program Files\x.exe -a" tries
    // "C:\Program", then "C:\Program Files\x.exe", and stops at the first that resolves.
    while (i <= cmd.size()) {
        std::size_t end = i;
        while (end < cmd.size() && !is_blank(cmd[end]))
            ++end;
        std::wstring candidate(cmd.substr(0, end));
        DWORD e = resolve_candidate(m, candidate, found, true);
        if (e == ERROR_SUCCESS)
            return e;
        if (first)
            error = e; // the error reported is that of the first word alone
        first = false;
        if (end >= cmd.size())
            break;
        i = end + 1;
    }
    return error;
}

// pread at offset 0 leaves the file offset alone; a file shorter than four bytes is not ELF.
bool is_elf(int fd) {
    char magic[4] = {};
    return ::pread(fd, magic, 4, 0) == 4 && std::memcmp(magic,
                                                        "\x7F"
                                                        "ELF",
                                                        4) == 0;
}

// ---- environment -------------------------------------------------------------------------------

std::vector<std::string> environment_of(LPVOID block, DWORD flags) {
    // A given block is a run of NUL-terminated strings ended by an empty one, read as wide text
    // when CREATE_UNICODE_ENVIRONMENT is set and turned into UTF-8.
    std::vector<std::string> env;
    if (!block) {
        for (char** e = environ; e && *e; ++e)
            env.emplace_back(*e);
    } else if (flags & CREATE_UNICODE_ENVIRONMENT) {
        for (auto* p = static_cast<const wchar_t*>(block); *p; p += std::wcslen(p) + 1)
            env.push_back(to_utf8(p));
    } else {
        for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1)
            env.emplace_back(p);
    }
    return env;
}

// Matching on "name=" removes every entry for exactly that name and none for a longer one. A null
// value only removes it.
void set_variable(std::vector<std::string>& env, const std::string& name,
                  const std::string* value) {
    std::erase_if(
        env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (value)
        env.push_back(name + "=" + *value);
}

// The first class found in this order wins; 0 leaves the child's priority as it starts.
int nice_for(DWORD flags) {
    if (flags & REALTIME_PRIORITY_CLASS)
        return -20;
    if (flags & HIGH_PRIORITY_CLASS)
        return -10;
    if (flags & ABOVE_NORMAL_PRIORITY_CLASS)
        return -5;
    if (flags & BELOW_NORMAL_PRIORITY_CLASS)
        return 5;
    if (flags & IDLE_PRIORITY_CLASS)
        return 19;
    return 0;
}

} // namespace

// After the program name, 2n backslashes before a quote give n backslashes and the quote toggles
// quoting. 2n+1 give n backslashes and a literal quote. Backslashes not before a quote stay as
// they are. For example, a\\\"b gives a\"b.
std::vector<std::wstring> split_command_line(std::wstring_view s) {
    std::vector<std::wstring> args;
    std::size_t i = 0, n = s.size();
    // An empty line gives no arguments at all, not one empty one.
    if (n == 0)
        return args;
    // The program name: no escapes; quotes only group, and it ends at a blank outside them.
    std::wstring first;
    bool quoted = false;
    // A blank inside quotes belongs to the program name; the quotes themselves are dropped.
    while (i < n && (quoted || !is_blank(s[i]))) {
        if (s[i] == L'"')
            quoted = !quoted;
        else
            first.push_back(s[i]);
        ++i;
    }
    args.push_back(first);
    while (i < n && is_blank(s[i]))
        ++i;
    while (i < n) {
        std::wstring arg;
        bool quoted = false;
        while (i < n) {
            wchar_t c = s[i];
            if (is_blank(c) && !quoted)
                break;
            if (c == L'\\') {
                std::size_t k = 0;
                while (i + k < n && s[i + k] == L'\\')
                    ++k;
                if (i + k < n && s[i + k] == L'"') {
                    arg.append(k / 2, L'\\');
                    i += k;
                    if (k % 2) {
                        arg.push_back(L'"');
                        ++i;
                    }
                } else {
                    arg.append(k, L'\\');
                    i += k;
                }
                continue;
            }
            if (c == L'"') {
                // Inside quotes, a doubled quote gives one literal quote and keeps quoting on.
                if (quoted && i + 1 < n && s[i + 1] == L'"') {
                    arg.push_back(L'"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        args.push_back(std::move(arg));
        while (i < n && is_blank(s[i]))
            ++i;
    }
    return args;
}

// The result is one LocalAlloc block, so a single LocalFree releases it all. The block holds the
// pointer array with its null end, then the strings. With 8-byte pointers and 4-byte wchar_t, "a"
// and "bc" take 3*8 + 2*4 + 3*4 = 44 bytes.
LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty line stands for the program itself.
    auto args =
        split_command_line(command_line && *command_line ? command_line : GetCommandLineW());
    // Only an empty line from GetCommandLineW leaves nothing; one empty argument stands for it.
    if (args.empty())
        args.emplace_back();
    std::size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
    for (const auto& a : args)
        bytes += (a.size() + 1) * sizeof(wchar_t);
    auto* block = static_cast<LPWSTR*>(LocalAlloc(LMEM_FIXED, bytes));
    if (!block)
        return nullptr;
    auto* text = reinterpret_cast<wchar_t*>(block + args.size() + 1);
    for (std::size_t k = 0; k < args.size(); ++k) {
        block[k] = text;
        std::wmemcpy(text, args[k].c_str(), args[k].size() + 1);
        text += args[k].size() + 1;
    }
    block[args.size()] = nullptr;
    *count = static_cast<int>(args.size());
    return block;
}

// Built once on first use; the returned pointer stays valid for the life of the process.
// /proc/self/cmdline holds the arguments separated by NULs.
LPWSTR GetCommandLineW() {
    static std::wstring line = [] {
        std::vector<std::string> argv;
        std::string raw;
        if (read_whole_file("/proc/self/cmdline", raw)) {
            std::size_t pos = 0;
            while (pos < raw.size()) {
                auto end = raw.find('\0', pos);
                if (end == std::string::npos)
                    end = raw.size();
                argv.push_back(raw.substr(pos, end - pos));
                pos = end + 1;
            }
        }
        // The line our parent gave, if the arguments we got are still the ones it made.
        if (const char* given = std::getenv("DV_CMDLINE")) {
            auto split = split_command_line(from_utf8(given));
            bool same = split.size() == argv.size();
            for (std::size_t k = 1; same && k < argv.size(); ++k)
                same = to_utf8(split[k]) == argv[k];
            if (same)
                return from_utf8(given);
        }
        std::wstring out;
        for (std::size_t k = 0; k < argv.size(); ++k) {
            std::wstring a = from_utf8(argv[k]);
            if (k)
                out += L' ';
            bool quote = a.empty() || a.find_first_of(L" \t\"") != std::wstring::npos;
            if (!quote) {
                out += a;
                continue;
            }
            out += L'"';
            std::size_t slashes = 0;
            for (wchar_t c : a) {
                if (c == L'\\') {
                    ++slashes;
                } else if (c == L'"') {
                    // The backslashes were already copied one by one, so this makes them 2n+1
                    // before the quote.
                    out.append(slashes + 1, L'\\');
                    slashes = 0;
                } else {
                    slashes = 0;
                }
                out += c;
            }
            out.append(slashes, L'\\');
            out += L'"';
        }
        return out;
    }();
    return line.data();
}

BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line, const SECURITY_ATTRIBUTES*,
                    const SECURITY_ATTRIBUTES*, BOOL, DWORD flags, LPVOID environment,
                    LPCWSTR current_directory, STARTUPINFOW* si, PROCESS_INFORMATION* pi) {
    // cb must be the size of the structure in either the 64-bit or the 32-bit layout.
    if (!si || !pi || (si->cb != sizeof(STARTUPINFOW) && si->cb != STARTUPINFOW_SIZE_32))
        return fail(ERROR_INVALID_PARAMETER);
    // A suspended start and redirected standard handles are refused with ERROR_NOT_SUPPORTED
    // rather than ignored.
    if ((flags & CREATE_SUSPENDED) || (si->dwFlags & STARTF_USESTDHANDLES))
        return fail(ERROR_NOT_SUPPORTED);
    if ((!application_name || !*application_name) && (!command_line || !*command_line))
        return fail(ERROR_INVALID_PARAMETER);
    Machine& m = Machine::current();

    HostPath program;
    // An application name is taken as given with no search; otherwise the program comes from the
    // command line's first word or words.
    DWORD e = application_name && *application_name
                  ? resolve_candidate(m, application_name, program, false)
                  : program_of(m, command_line, program);
    if (e)
        return fail(e);
    // Without a command line the child's line is the quoted application name.
    std::wstring line = command_line && *command_line
                            ? std::wstring(command_line)
                            : L"\"" + std::wstring(application_name) + L"\"";

    // The child's folder defaults to the machine's current directory; a given one is made full by
    // the machine's rules.
    std::wstring cwd = m.current_directory();
    if (current_directory && *current_directory) {
        if ((e = m.full_path(current_directory, cwd)))
            return fail(e);
    }
    HostPath cwd_host;
    if ((e = m.map(cwd, cwd_host)))
        return fail(e);
    if (!cwd_host.exists || !S_ISDIR(cwd_host.st.st_mode))
        return fail(ERROR_DIRECTORY);
    // The program and its folder are held from here to the start, both opened beneath their
    // drives: what runs is the file that was checked, wherever links are planted meanwhile.
    UniqueFd cwd_fd(open_beneath(cwd_host, O_PATH | O_DIRECTORY));
    // ENOTDIR means the path exists but is no folder, reported as ERROR_DIRECTORY.
    if (!cwd_fd)
        return fail(errno == ENOTDIR ? ERROR_DIRECTORY : error_from_errno(errno, true));
    UniqueFd program_fd(open_beneath(program, O_RDONLY));
    if (!program_fd)
        return fail(error_from_errno(errno));

    if (!is_elf(program_fd.get()))
        return fail(ERROR_BAD_EXE_FORMAT);
    // Windows has no execute permission: a program file written by the installer runs as is.
    struct stat pst {};
    // Adds an execute bit wherever a read bit is set: 0644 becomes 0755. A failed fstat skips
    // this, and a failed fchmod is left for the spawn to report.
    if (::fstat(program_fd.get(), &pst) == 0 && (pst.st_mode & S_IXUSR) == 0)
        ::fchmod(program_fd.get(), pst.st_mode | ((pst.st_mode & 0444) >> 2));

    std::vector<std::string> env = environment_of(environment, flags);
    std::string machine_root = m.root().string();
    std::string cwd_utf8 = to_utf8(cwd);
    std::string line_utf8 = to_utf8(line);
    // Set after the caller's block is copied, so these values replace any the caller passed.
    set_variable(env, "DV_MACHINE", &machine_root);
    set_variable(env, "DV_CWD", &cwd_utf8);
    set_variable(env, "DV_CMDLINE", &line_utf8);
    std::string show = std::to_string(si->wShowWindow);
    // Without STARTF_USESHOWWINDOW the variable is removed, so a value inherited from this process
    // does not reach the child.
    set_variable(env, "DV_SHOW_WINDOW", (si->dwFlags & STARTF_USESHOWWINDOW) ? &show : nullptr);

    // The arguments come from the same split the child's GetCommandLineW compares against
    // DV_CMDLINE.
    std::vector<std::string> args;
    for (const auto& a : split_command_line(line))
        args.push_back(to_utf8(a));
    // argv and envp point into args and env, which must outlive the posix_spawn call.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child changes into the folder held open above, not into a path looked up again.
    posix_spawn_file_actions_addfchdir_np(&actions, cwd_fd.get());
    // The child starts with the default signal state, whatever this process changed.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The spawn goes through the held program descriptor, not the Windows path checked earlier.
    const std::string program_at = fd_path(program_fd.get());
    int rc = ::posix_spawn(&pid, program_at.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // A file the kernel will not run gives ERROR_BAD_EXE_FORMAT.
    if (rc != 0)
        return fail(rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : error_from_errno(rc));

    // Priority is set after the start, so the child begins at the default; a refusal is ignored.
    if (int nice = nice_for(flags))
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid),
                      nice); // refused upwards unless privileged

    // The process and thread handle share one Child, and both ids are the host pid.
    auto child = std::make_shared<Child>(pid);
    pi->hProcess = insert_handle(std::make_shared<ProcessHandle>(child));
    pi->hThread = insert_handle(std::make_shared<ThreadHandle>(child));
    pi->dwProcessId = static_cast<DWORD>(pid);
    pi->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The running program always reports STILL_ACTIVE. A thread handle is turned away by the cast
// check even though its type derives from ProcessHandle.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
    if (!exit_code)
        return fail(ERROR_INVALID_PARAMETER);
    if (process == kCurrentProcess) {
        *exit_code = STILL_ACTIVE;
        return TRUE;
    }
    auto h = lookup_handle_as<ProcessHandle>(process);
    if (!h || dynamic_cast<ThreadHandle*>(h.get()))
        return fail(ERROR_INVALID_HANDLE);
    *exit_code = h->child().exit_code();
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
    // Ending the running program does not return.
    if (process == kCurrentProcess)
        ExitProcess(exit_code);
    auto h = lookup_handle_as<ProcessHandle>(process);
    if (!h || dynamic_cast<ThreadHandle*>(h.get()))
        return fail(ERROR_INVALID_HANDLE);
    return h->child().terminate(exit_code);
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}

// stdio buffers are flushed because _exit skips that. Only the low byte reaches the host: 0x103
// exits with 3.
void ExitProcess(UINT exit_code) {
    std::fflush(nullptr);
    ::_exit(static_cast<int>(exit_code & 0xFF));
}

} // namespace win32
