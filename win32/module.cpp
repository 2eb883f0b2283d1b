/*
 * Provides LoadLibrary, GetModuleHandle, GetProcAddress, GetModuleFileName and FreeLibrary over
 * the host's dynamic loader. Windows names are resolved against the current machine's folders,
 * mapped to host files and opened with dlopen. A process-wide map keyed by handle records each
 * module's Windows path, host path, machine and reference count, and g_mutex guards it. kernel32
 * is a built-in record with a fixed export table. Modules that export DvModuleAttach receive
 * dv_layer_export, which resolves names against this layer's advapi32 table and services. Machine
 * switches can make a module load from a copy whose entry points have been renamed by
 * strip_exports.
 */
#include "win32/internal/module.h"
#include "win32/internal/resource.h"

#include "win32/error.h"
#include "win32/files.h"
#include "win32/internal/files.h"
#include "win32/internal/machine.h"
#include "win32/registry.h"
#include "win32/security.h"
#include "win32/sysinfo.h"
#include "win32/text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#ifndef DV_ADVAPI32_MODULE
#define DV_ADVAPI32_MODULE ""
#endif

namespace fs = std::filesystem;

namespace win32 {

namespace {

// A name and the address that GetProcAddress or dv_layer_export hands out for it.
struct Export {
    const char* name;
    void* function;
};

// Turns a function pointer of any signature into the untyped address the tables store.
template <class F> void* fn(F* f) {
    return reinterpret_cast<void*>(f);
}

// The tables are built on first use, not by a static initialiser: programs reach advapi32.dll
// from their own static initialisation (the instance counter's secure semaphore), which may
// run before this file's initialisers.

// What the project's advapi32.dll forwards to, by the names it exports.
std::span<const Export> advapi32_exports() {
    // dv_layer_export hands modules these addresses by name. advapi32_export_names lists the same
    // names.
    static const Export table[] = {
        {"AccessCheck", fn(&AccessCheck)},
        {"AddAccessAllowedAce", fn(&AddAccessAllowedAce)},
        {"AddAccessAllowedAceEx", fn(&AddAccessAllowedAceEx)},
        {"AddAccessDeniedAce", fn(&AddAccessDeniedAce)},
        {"AddAce", fn(&AddAce)},
        {"AdjustTokenPrivileges", fn(&AdjustTokenPrivileges)},
        {"AllocateAndInitializeSid", fn(&AllocateAndInitializeSid)},
        {"CheckTokenMembership", fn(&CheckTokenMembership)},
        {"EqualSid", fn(&EqualSid)},
        {"FreeSid", fn(&FreeSid)},
        {"GetAce", fn(&GetAce)},
        {"GetAclInformation", fn(&GetAclInformation)},
        {"GetFileSecurityW", fn(&GetFileSecurityW)},
        {"GetLengthSid", fn(&GetLengthSid)},
        {"GetSecurityDescriptorControl", fn(&GetSecurityDescriptorControl)},
        {"GetSecurityDescriptorDacl", fn(&GetSecurityDescriptorDacl)},
        {"GetSecurityDescriptorLength", fn(&GetSecurityDescriptorLength)},
        {"GetSecurityDescriptorOwner", fn(&GetSecurityDescriptorOwner)},
        {"ImpersonateSelf", fn(&ImpersonateSelf)},
        {"InitializeAcl", fn(&InitializeAcl)},
        {"InitializeSecurityDescriptor", fn(&InitializeSecurityDescriptor)},
        {"IsValidAcl", fn(&IsValidAcl)},
        {"IsValidSecurityDescriptor", fn(&IsValidSecurityDescriptor)},
        {"IsValidSid", fn(&IsValidSid)},
        {"LookupPrivilegeValueW", fn(&LookupPrivilegeValueW)},
        {"MapGenericMask", fn(&MapGenericMask)},
        {"OpenProcessToken", fn(&OpenProcessToken)},
        {"OpenThreadToken", fn(&OpenThreadToken)},
        {"RegCloseKey", fn(&RegCloseKey)},
        {"RegCreateKeyExW", fn(&RegCreateKeyExW)},
        {"RegDeleteKeyW", fn(&RegDeleteKeyW)},
        {"RegDeleteValueW", fn(&RegDeleteValueW)},
        {"RegEnumKeyExW", fn(&RegEnumKeyExW)},
        {"RegEnumValueW", fn(&RegEnumValueW)},
        {"RegOpenKeyExW", fn(&RegOpenKeyExW)},
        {"RegQueryInfoKeyW", fn(&RegQueryInfoKeyW)},
        {"RegQueryValueExW", fn(&RegQueryValueExW)},
        {"RegRestoreKeyW", fn(&RegRestoreKeyW)},
        {"RegSaveKeyW", fn(&RegSaveKeyW)},
        {"RegSetValueExW", fn(&RegSetValueExW)},
        {"RevertToSelf", fn(&RevertToSelf)},
        {"SetFileSecurityW", fn(&SetFileSecurityW)},
        {"SetSecurityDescriptorControl", fn(&SetSecurityDescriptorControl)},
        {"SetSecurityDescriptorDacl", fn(&SetSecurityDescriptorDacl)},
        {"SetSecurityDescriptorGroup", fn(&SetSecurityDescriptorGroup)},
        {"SetSecurityDescriptorOwner", fn(&SetSecurityDescriptorOwner)},
    };
    return table;
}

// The built-in kernel32: always loaded, as on Windows; what programs look up in it at run time.
std::span<const Export> kernel32_exports() {
    // Only these names are found through the kernel32 handle. GetProcAddress on it fails for any
    // other name.
    static const Export table[] = {
        {"FreeLibrary", fn(&FreeLibrary)},
        {"GetModuleFileNameW", fn(&GetModuleFileNameW)},
        {"GetModuleHandleW", fn(&GetModuleHandleW)},
        {"GetProcAddress", fn(&GetProcAddress)},
        {"GetSystemDirectoryW", fn(&GetSystemDirectoryW)},
        {"GetSystemWindowsDirectoryW", fn(&GetSystemWindowsDirectoryW)},
        {"GetWindowsDirectoryW", fn(&GetWindowsDirectoryW)},
        {"LoadLibraryExW", fn(&LoadLibraryExW)},
        {"LoadLibraryW", fn(&LoadLibraryW)},
    };
    return table;
}

// Declared ahead because dv_layer_export searches it before its definition.
std::span<const Export> module_services();

// A machine.ini setting for modules that stand in for programs of the machine (their test
// switches): its length, copied (cut and terminated) into `out` when there is room.
extern "C" std::size_t dv_machine_setting(const char* section, const char* key, char* out,
                                          std::size_t size) {
    if (!section || !key)
        return 0;
    const std::string value = Machine::current().setting(section, key);
    if (out && size > 0) {
        const std::size_t n = std::min(value.size(), size - 1);
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
    }
    return value.size();
}

// Handed to a module that exports DvModuleAttach: how it reaches the layer of this program.
extern "C" void* dv_layer_export(const char* name) {
    if (!name)
        return nullptr;
    for (const auto& e : advapi32_exports())
        if (std::strcmp(e.name, name) == 0)
            return e.function;
    for (const auto& e : module_services())
        if (std::strcmp(e.name, name) == 0)
            return e.function;
    return nullptr;
}

// What the layer offers modules beyond advapi32's entry points.
std::span<const Export> module_services() {
    static const Export table[] = {
        {"DvMachineSetting", fn(&dv_machine_setting)},
        {"GetFileAttributesW", fn(&GetFileAttributesW)},
    };
    return table;
}

struct Module {
    // A module loaded as data has no dl handle, so GetProcAddress refuses it and FreeLibrary frees
    // its marker instead.
    void* dl = nullptr; // dlopen handle; null for a module loaded as data
    fs::path host;
    std::wstring win; // the Windows path it was loaded from
    // Compared by find_loaded so that a module is only found again on the machine it was loaded
    // from.
    fs::path machine; // the machine it was loaded from
    // LoadLibrary and FreeLibrary calls not yet balanced; the module is unloaded when this reaches
    // 0.
    int refs = 0;
};

struct BuiltinModule {
    const wchar_t* name;
    std::span<const Export> (*exports)();
};
// The kernel32 handle is this record's address. It is never put in the module map, so each
// function compares against it before looking in the map.
const BuiltinModule kKernel32Module{L"kernel32.dll", kernel32_exports};

// Recursive, so code reached while the lock is held can take it again without deadlocking.
std::recursive_mutex g_mutex;
std::map<HMODULE, Module>& modules() {
    // Allocated and never destroyed, so the map stays usable during static destruction and before
    // this file's own initialisers run.
    static auto* m = new std::map<HMODULE, Module>;
    return *m;
}

HMODULE builtin_handle(const BuiltinModule& b) {
    return reinterpret_cast<HMODULE>(const_cast<BuiltinModule*>(&b));
}

HMODULE program_handle() {
    // dlopen of a null name gives the handle of the main program, which serves both as its HMODULE
    // and as the scope for dlsym.
    static void* self = ::dlopen(nullptr, RTLD_NOW);
    return static_cast<HMODULE>(self);
}

fs::path program_host_path() {
    // Read once: every text and resource of the program asks for it, and the running
    // program's file does not change under it.
    static const fs::path path = [] {
        std::error_code ec;
        return fs::read_symlink("/proc/self/exe", ec);
    }();
    return path;
}

// Either separator ends the folder part, so "C:\a/b.dll" gives "b.dll".
std::wstring file_name_of(std::wstring_view path) {
    auto sep = path.find_last_of(L"\\/");
    return std::wstring(sep == std::wstring_view::npos ? path : path.substr(sep + 1));
}

std::wstring folder_of(std::wstring_view path) {
    auto sep = path.find_last_of(L'\\');
    // Returns empty when the path has no backslash.
    return sep == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, sep));
}

// Windows adds ".dll" to a name without extension; a trailing dot says "no extension".
std::wstring with_default_extension(std::wstring name) {
    // Only the last element decides: "foo" becomes "foo.dll", "foo." becomes "foo", "x.y" stays,
    // and "a.b\foo" becomes "a.b\foo.dll" because a dot in a folder name does not count.
    std::wstring file = file_name_of(name);
    if (!file.empty() && file.back() == L'.') {
        name.pop_back();
        return name;
    }
    if (file.find(L'.') == std::wstring::npos)
        name += L".dll";
    return name;
}

// Compares `name`, extension included, case-insensitively with each string value under KnownDLLs.
// A value's own name does not matter. A missing key means no name is known.
bool is_known_dll(std::wstring_view name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", 0,
                      KEY_READ, &key) != 0)
        return false;
    bool known = false;
    wchar_t value_name[256];
    wchar_t data[260];
    for (DWORD i = 0; !known; ++i) {
        DWORD chars = 256, size = sizeof(data) / 2, type = 0;
        if (RegEnumValueW(key, i, value_name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(data),
                          &size) == ERROR_NO_MORE_ITEMS)
            break;
        // Non-string values and short strings simply fail to match, and the loop moves on to the
        // next index.
        known = type == REG_SZ && iequals(std::wstring(data), name);
    }
    RegCloseKey(key);
    return known;
}

bool read_file(const fs::path& p, std::string& out) {
    return read_whole_file(p, out);
}

// Brings the machine's copy of advapi32.dll in line with the removed-exports switch.
void sync_system_advapi32(const fs::path& target) {
    // The built file is the reference: the machine's copy becomes that file minus the entry points
    // the switch lists.
    std::string pristine;
    if (!read_file(built_advapi32_path(), pristine))
        return; // no build at hand: the machine's copy stays as it is
    std::vector<std::string> removed =
        Machine::current().setting_list("switches", "removed_advapi32_exports");
    std::string wanted = pristine, error;
    if (!removed.empty() && !strip_exports(wanted, removed, error)) {
        std::fprintf(stderr, "advapi32.dll: %s\n", error.c_str());
        return;
    }
    std::string current;
    // An unchanged file is not rewritten.
    if (read_file(target, current) && current == wanted)
        return;
    if (write_file_atomic(target, wanted))
        ::chmod(target.c_str(), 0755);
}

// `[switches] removed_module_exports=file.dll:Name,...`: a module of that file name, wherever
// it is loaded from, is loaded from a copy that lacks those entry points, so a program meets
// an incomplete module for real while the machine's file stays as it is. Empty when nothing
// is removed (or the copy cannot be made, said on stderr: the module then loads whole).
fs::path without_removed_exports(const HostPath& hp, const fs::path& source) {
    // Collects the names listed for this module's file name, compared case-insensitively.
    // "advapi32.dll:RegSaveKeyW" adds RegSaveKeyW when any advapi32.dll is loaded.
    std::vector<std::string> names;
    const std::string file = to_utf8(file_name_of(hp.full));
    for (const std::string& item :
         Machine::current().setting_list("switches", "removed_module_exports")) {
        const auto colon = item.find(':');
        if (colon != std::string::npos &&
            iequals(from_utf8(item.substr(0, colon)), from_utf8(file)))
            names.push_back(item.substr(colon + 1));
    }
    if (names.empty())
        return {};
    std::string elf, error;
    if (!read_file(source, elf) || !strip_exports(elf, names, error)) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
        return {};
    }
    // The process id together with a per-process counter gives every stripped copy its own file
    // name, so two loads never share or overwrite a copy.
    static std::atomic<unsigned> serial{0};
    const fs::path copy =
        Machine::current().state_dir("modules") /
        (std::to_string(::getpid()) + "-" + std::to_string(++serial) + "-" + file);
    if (!write_file_atomic(copy, elf)) {
        std::fprintf(stderr, "%s: cannot write %s\n", file.c_str(), copy.c_str());
        return {};
    }
    return copy;
}

bool is_elf(const fs::path& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f)
        return false;
    char magic[4] = {};
    bool ok = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic,
                                                             "\x7F"
                                                             "ELF",
                                                             4) == 0;
    std::fclose(f);
    return ok;
}

// Lists the host names of every object the loader has mapped now, the main program's empty name
// included.
std::set<std::string> loaded_object_names() {
    std::set<std::string> names;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name)
                static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// What a module is read and mapped from. When this process holds the file at the path
// against writers and deleters, Windows would load that very file: a host process may have
// renamed another over the name since, so the held file is taken through a descriptor of its
// own. The host's loader hands back the module it already has under a name it knows, so the
// descriptor gets a /proc name that no module loaded now bears.
class ModuleSource {
public:
    // When the file is not held, duplicate_held_file gives no descriptor and the host path is used
    // as it is. Otherwise the descriptor is duplicated until its /proc name matches no loaded
    // object. Every descriptor tried stays open, so each new duplicate gets a fresh number, and
    // all stay open until the object is destroyed, after dlopen has used the path.
    explicit ModuleSource(const fs::path& host) : path_(host) {
        int fd = duplicate_held_file(host);
        if (fd < 0)
            return;
        const std::set<std::string> loaded = loaded_object_names();
        for (int tries = 0; fd >= 0 && tries < 64; ++tries) {
            descriptors_.push_back(fd);
            std::string name = "/proc/self/fd/" + std::to_string(fd);
            if (!loaded.count(name)) {
                path_ = name;
                return;
            }
            fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        }
        // After 64 tries without an unused name, the path is left empty and the load fails as
        // module-not-found.
        path_.clear(); // never the file now at the name instead
    }
    ~ModuleSource() {
        // Closing only after the load is enough, because a loaded object keeps its own mapping.
        for (int fd : descriptors_)
            ::close(fd);
    }
    ModuleSource(const ModuleSource&) = delete;
    ModuleSource& operator=(const ModuleSource&) = delete;
    // Empty when the held file cannot be named.
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    std::vector<int> descriptors_;
};

// By path, it compares the full Windows path of every module of the current machine; otherwise
// only file names are compared. kernel32 is found by file name only, since no path leads to it.
HMODULE find_loaded(std::wstring_view name, bool by_path) {
    // A process that changes machines (tests do) does not find the modules of the last one.
    const fs::path& machine = Machine::current().root();
    for (auto& [h, m] : modules())
        if (m.machine == machine &&
            (by_path ? iequals(m.win, name) : iequals(file_name_of(m.win), name)))
            return h;
    if (!by_path && iequals(name, kKernel32Module.name))
        return builtin_handle(kKernel32Module);
    return nullptr;
}

// Loads the module at a Windows path already known to exist.
HMODULE load_file(const HostPath& hp, DWORD flags) {
    if (HMODULE h = find_loaded(hp.full, true)) {
        if (auto it = modules().find(h); it != modules().end())
            ++it->second.refs;
        return h;
    }
    HostPath sys;
    // Loading the machine's own System32 advapi32.dll first rewrites that file to match the
    // removed-exports switch.
    if (Machine::current().map(L"C:\\Windows\\System32\\advapi32.dll", sys) == 0 &&
        sys.host == hp.host)
        sync_system_advapi32(hp.host);
    const ModuleSource source(hp.host);
    if (source.path().empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!is_elf(source.path())) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    Module m;
    m.host = hp.host;
    m.win = hp.full;
    m.machine = Machine::current().root();
    m.refs = 1;
    HMODULE h;
    // Any of the three data flags skips dlopen altogether.
    if (flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                 LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {
        // Resources only: no code is mapped, so the handle is a record of ours (odd, as the
        // handles of data files are on Windows).
        auto* marker = new char[2];
        // A two-byte heap block is at least two-byte aligned, so bit 0 is free. The set bit marks
        // the handle as a data module, and FreeLibrary clears it to free the block.
        h = reinterpret_cast<HMODULE>(reinterpret_cast<std::uintptr_t>(marker) | 1);
    } else {
        const fs::path stripped = without_removed_exports(hp, source.path());
        m.dl =
            ::dlopen((stripped.empty() ? source.path() : stripped).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!stripped.empty()) {
            std::error_code ec;
            // Removing the copy's name does not end the mapping, which lasts until dlclose.
            fs::remove(stripped, ec); // the mapping stays; the copy served its purpose
        }
        if (!m.dl) {
            std::fprintf(stderr, "LoadLibrary %s: %s\n", to_utf8(hp.full).c_str(), ::dlerror());
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        h = static_cast<HMODULE>(m.dl);
        // dlopen returns the handle it already has when the same object is opened under another
        // name. The existing record then just gains a reference and keeps its first path.
        if (auto it = modules().find(h); it != modules().end()) {
            ++it->second.refs; // the same file under another name
            return h;
        }
        using Attach = void (*)(void* (*)(const char*));
        // The attach call happens only on a module's first load, before it is recorded.
        if (auto attach = reinterpret_cast<Attach>(::dlsym(m.dl, "DvModuleAttach")))
            attach(&dv_layer_export);
    }
    modules().emplace(h, std::move(m));
    return h;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR name) {
    return LoadLibraryExW(name, nullptr, 0);
}

// Checks the arguments, then loads a name holding a separator by its mapped path. A bare name
// reuses any module of the same file name on this machine; otherwise the first folder of the
// search list that has the file is used.
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
    constexpr DWORD kKnown = DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE |
                             LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_IGNORE_CODE_AUTHZ_LEVEL |
                             LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                             LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                             LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    constexpr DWORD kSearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                              LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                              LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    // Fails with 87 for an empty name, a file handle, an unknown flag, or the altered search path
    // together with any LOAD_LIBRARY_SEARCH flag.
    if (!name || !*name || file || (flags & ~kKnown) ||
        ((flags & LOAD_WITH_ALTERED_SEARCH_PATH) && (flags & kSearch))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    Machine& m = Machine::current();
    std::wstring wanted = with_default_extension(name);
    const bool is_path = wanted.find_first_of(L"\\/") != std::wstring::npos;
    if (is_path) {
        HostPath hp;
        if (DWORD e = m.map(wanted, hp)) {
            // A missing folder on the path is reported as a missing module, as a missing file is.
            SetLastError(e == ERROR_PATH_NOT_FOUND ? ERROR_MOD_NOT_FOUND : e);
            return nullptr;
        }
        if (!hp.exists) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        return load_file(hp, flags);
    }
    if ((flags & LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR)) {
        SetLastError(ERROR_INVALID_PARAMETER); // only meaningful with a full path
        return nullptr;
    }
    // A module of that file name is found on this machine whichever folder it came from, so a bare
    // name never loads a second module of the same file name.
    if (HMODULE h = find_loaded(wanted, false)) {
        if (auto it = modules().find(h); it != modules().end())
            ++it->second.refs;
        return h;
    }
    const std::wstring system = m.windows_dir() + L"\\System32";
    const std::wstring program = program_windows_path();
    // A program outside the machine's drives has a "Z:" path, and its folder is left out of the
    // search.
    const std::wstring app = program.starts_with(L"Z:") ? std::wstring() : folder_of(program);
    std::vector<std::wstring> folders;
    // A KnownDLL is looked for in System32 alone. With search flags, only the application folder
    // and System32 are searched, each when its flag or DEFAULT_DIRS is given. Without flags the
    // order is application folder, System32, Windows, current folder.
    if (is_known_dll(wanted)) {
        folders = {system};
    } else if (flags & kSearch) {
        if ((flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) &&
            !app.empty())
            folders.push_back(app);
        if (flags & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
            folders.push_back(system);
    } else {
        if (!app.empty())
            folders.push_back(app);
        folders.push_back(system);
        folders.push_back(m.windows_dir());
        folders.push_back(m.current_directory());
    }
    for (const auto& folder : folders) {
        HostPath hp;
        // The first folder where the file exists wins. A folder that does not map is skipped.
        if (m.map(folder + L"\\" + wanted, hp) == 0 && hp.exists)
            return load_file(hp, flags);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Finds a loaded module without adding a reference. A null name gives the program itself, and a
// path is completed against the current folder before it is compared.
HMODULE GetModuleHandleW(LPCWSTR name) {
    if (!name)
        return program_handle();
    std::lock_guard lock(g_mutex);
    std::wstring wanted = with_default_extension(name);
    bool is_path = wanted.find_first_of(L"\\/") != std::wstring::npos;
    if (is_path) {
        std::wstring full;
        if (Machine::current().full_path(wanted, full) == 0)
            wanted = full;
    }
    if (HMODULE h = find_loaded(wanted, is_path))
        return h;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// A path that does not fit is cut: with 20 characters and size 10, nine characters and a null are
// written, 10 is returned and the last error is ERROR_INSUFFICIENT_BUFFER. On success the last
// error is cleared.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::wstring path;
    {
        std::lock_guard lock(g_mutex);
        // A null handle and the program's handle both name the running program.
        if (!module || module == program_handle()) {
            path = program_windows_path();
        } else if (module == builtin_handle(kKernel32Module)) {
            path = Machine::current().windows_dir() + L"\\System32\\kernel32.dll";
        } else if (auto it = modules().find(module); it != modules().end()) {
            path = it->second.win;
        } else {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() + 1 > size) {
        std::memcpy(buffer, path.data(), (size - 1) * sizeof(wchar_t));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    // Values up to 0xFFFF are ordinals, not string pointers, and are never looked up.
    if (reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF) {
        SetLastError(ERROR_PROC_NOT_FOUND); // entry points are found by name only
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    if (module == builtin_handle(kKernel32Module)) {
        for (const auto& e : kKernel32Module.exports())
            if (std::strcmp(e.name, name) == 0)
                return reinterpret_cast<FARPROC>(e.function);
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* dl = nullptr;
    // A null module searches the main program through dlsym.
    if (!module || module == program_handle()) {
        dl = program_handle();
    } else if (auto it = modules().find(module); it != modules().end() && it->second.dl) {
        dl = it->second.dl;
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* p = ::dlsym(dl, name);
    if (!p) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(p);
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard lock(g_mutex);
    // The program and kernel32 are never unloaded, and freeing them always succeeds.
    if (module == program_handle() || module == builtin_handle(kKernel32Module))
        return TRUE;
    auto it = modules().find(module);
    if (it == modules().end())
        return fail(ERROR_INVALID_HANDLE);
    if (--it->second.refs > 0)
        return TRUE;
    // The module's resource pointers are dropped before the code or marker they may point into
    // goes away.
    forget_module_resources(module); // its resource pointers end with it, as on Windows
    if (it->second.dl)
        ::dlclose(it->second.dl);
    else
        delete[] reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(module) &
                                         ~std::uintptr_t{1});
    modules().erase(it);
    return TRUE;
}

// Unlike the map lookup, the program case needs no lock: its path is read only once. It gives
// false when /proc/self/exe could not be read.
bool module_host_path(HMODULE module, fs::path& out) {
    if (!module || module == program_handle()) {
        out = program_host_path();
        return !out.empty();
    }
    std::lock_guard lock(g_mutex);
    auto it = modules().find(module);
    if (it == modules().end())
        return false;
    out = it->second.host;
    return true;
}

std::wstring program_windows_path() {
    fs::path host = program_host_path();
    std::wstring win;
    if (Machine::current().to_windows(host, win))
        return win;
    // A program that no machine drive contains is shown on "Z:" with its host path: /opt/x/prog
    // becomes Z:\opt\x\prog.
    win = L"Z:" + from_utf8(host.string());
    for (auto& c : win)
        if (c == L'/')
            c = L'\\';
    return win;
}

fs::path built_advapi32_path() {
    // A non-empty DV_ADVAPI32 takes precedence over the path fixed at build time.
    if (const char* env = std::getenv("DV_ADVAPI32"); env && *env)
        return env;
    return DV_ADVAPI32_MODULE;
}

const std::vector<std::string>& advapi32_export_names() {
    // Built once from the export table and then shared.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& e : advapi32_exports())
            v.push_back(e.name);
        return v;
    }();
    return names;
}

// Copies the built advapi32.dll into the new machine's System32 and makes it executable. On
// failure `error`, when given, says what could not be read or written.
bool install_system_modules(const fs::path& machine_root, std::string* error) {
    fs::path from = built_advapi32_path();
    fs::path to = machine_root / "drive_c" / "Windows" / "System32" / "advapi32.dll";
    std::string bytes;
    if (from.empty() || !read_file(from, bytes)) {
        if (error)
            *error = "cannot read the built advapi32.dll at \"" + from.string() +
                     "\" (set DV_ADVAPI32 to where it is)";
        return false;
    }
    int e = 0;
    if (!write_file_atomic(to, bytes, &e)) {
        if (error)
            *error = "cannot write " + to.string() + ": " + std::strerror(e);
        return false;
    }
    ::chmod(to.c_str(), 0755);
    return true;
}

// Works on an ELF64 little-endian image in memory. It finds the dynamic symbol table and its
// string table through the section headers, then renames each listed defined symbol by changing
// its first letter to '~'. Every listed name must be a defined symbol. On failure `error` is set,
// and the image may already hold the names renamed before the failing one.
bool strip_exports(std::string& elf, const std::vector<std::string>& names, std::string& error) {
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, elf.data() + at, 2);
        return v;
    };
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, elf.data() + at, 4);
        return v;
    };
    auto u64 = [&](std::size_t at) {
        std::uint64_t v;
        std::memcpy(&v, elf.data() + at, 8);
        return v;
    };
    // Byte 4 is the ELF class (2 is 64-bit) and byte 5 the data encoding (1 is little-endian); the
    // field offsets read below hold only for this layout.
    if (elf.size() < 64 ||
        elf.compare(0, 4,
                    "\x7F"
                    "ELF") != 0 ||
        elf[4] != 2 || elf[5] != 1) {
        error = "not a 64-bit little-endian ELF file";
        return false;
    }
    // The section header table offset, entry size and count of the ELF64 header. Entries must be
    // 64 bytes and all of them must lie inside the file.
    std::uint64_t shoff = u64(0x28);
    std::uint16_t shentsize = u16(0x3A), shnum = u16(0x3C);
    if (shentsize != 64 || shoff > elf.size() || shnum > (elf.size() - shoff) / 64) {
        error = "bad section headers";
        return false;
    }
    std::uint64_t symoff = 0, symsize = 0, stroff = 0, strsize = 0;
    for (std::uint16_t i = 0; i < shnum; ++i) {
        std::size_t sh = shoff + 64u * i;
        if (u32(sh + 4) != 11) // SHT_DYNSYM
            continue;
        // In a section header, offset 24 is the file offset, 32 the size and 40 the link, which
        // for the dynamic symbol table is the index of its string table.
        symoff = u64(sh + 24);
        symsize = u64(sh + 32);
        std::uint32_t link = u32(sh + 40);
        if (link >= shnum)
            break;
        std::size_t str = shoff + 64u * link;
        stroff = u64(str + 24);
        strsize = u64(str + 32);
    }
    // Both tables must lie wholly inside the file before any symbol is read.
    if (!symsize || symoff > elf.size() || symsize > elf.size() - symoff || stroff > elf.size() ||
        strsize > elf.size() - stroff) {
        error = "no dynamic symbol table";
        return false;
    }
    struct Sym {
        std::uint32_t name;
        std::size_t length;
        bool defined;
    };
    std::vector<Sym> syms;
    // Each ELF64 symbol is 24 bytes: the name offset at 0 and the section index at 6, where 0
    // means undefined. Only defined symbols may be stripped, so a module's imports are never
    // touched.
    for (std::size_t at = symoff; at + 24 <= symoff + symsize; at += 24) {
        std::uint32_t n = u32(at);
        // Name offsets outside the string table are skipped, and strnlen keeps each length inside
        // it.
        if (n >= strsize)
            continue;
        const char* s = elf.data() + stroff + n;
        syms.push_back({n, ::strnlen(s, strsize - n), u16(at + 6) != 0});
    }
    for (const auto& wanted : names) {
        const Sym* hit = nullptr;
        // Duplicate names are harmless here, since the same string offset is what gets renamed.
        for (const auto& s : syms)
            if (s.defined && s.length == wanted.size() &&
                elf.compare(stroff + s.name, s.length, wanted) == 0)
                hit = &s;
        if (!hit) {
            error = "\"" + wanted + "\" is not an entry point of the module";
            return false;
        }
        // The first letter changes, so the lookup by name fails; a string shared with the end
        // of another name would change that name too, so such a layout is refused.
        for (const auto& s : syms)
            if (s.name < hit->name && s.name + s.length > hit->name) {
                error = "\"" + wanted + "\" shares its text with another symbol";
                return false;
            }
        elf[stroff + hit->name] = '~';
    }
    return true;
}

} // namespace win32
