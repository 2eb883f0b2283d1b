// Uninstall.exe: removes the installation recorded in the uninstall log beside it.
//
// It reads "Uninstall.ulog" of its own folder whole, and only as the installer writes it: a
// log that was cut or edited, or that is another product's, is refused before anything is
// touched. So is a log naming anything outside the folders an installation uses (the
// installation folder, the shortcut folder, the publisher's data folders and the samples'
// folder on the desktop). Then it undoes the records newest first:
// - files it can tell are as the installation left them: their last write and their creation
//   are not later than the log's, which the installer wrote after every file (an update's
//   earlier records are older still), and they carry no attribute the installer never sets
//   (hidden, system, read-only on anything but the two programs). Any other file was changed
//   or replaced by someone and is kept;
// - shared data (package kind 3) is always kept: other products of the publisher use it;
// - shortcuts: link files (".lnk") that still point into the installation folder;
// - folders, only when empty;
// - the uninstall key, when its UninstallString names this uninstaller;
// - the product's document-type registration, when it opens the installed main program;
// - the DirectX runtime stays: it is a system component other programs use.
// Nothing the log does not name is touched. When everything that should go went, the log
// and the uninstaller itself go last, with the folders they kept from being empty; after a
// failure both stay, so the uninstallation can be run again.
//
// Exit code 0 when everything went or was kept by the rules above; 1 when something could
// not be removed, the log was refused, or the product family runs (nothing touched). The
// closing sentence says "was removed" only when none of the product's program files stayed.
#include "dv/product.h"
#include "identity/product.h"
#include "journal/journal.h"
#include "product/registration.h"
#include "product/uninstall_rules.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/machine.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/shelllink.h"
#include "win32/shellnotify.h"
#include "win32/shlwapi.h"
#include "win32/sync.h"
#include "win32/text.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace win32;

namespace {

constexpr wchar_t kLogName[] = L"Uninstall.ulog";

int g_kept = 0;

void say(const char* what, const std::wstring& item, const std::string& why = {}) {
    if (std::string_view(what) == "kept")
        ++g_kept;
    std::printf("  %-8s %s%s\n", what, to_utf8(item).c_str(),
                why.empty() ? "" : (" (" + why + ")").c_str());
}

std::string error_text(DWORD code) {
    return "error " + std::to_string(code);
}

ULONGLONG time_of(const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

std::optional<BY_HANDLE_FILE_INFORMATION> file_information(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    return info;
}

using uninstall::folder_of;
using uninstall::is_inside;

bool ends_with_lnk(const std::wstring& path) {
    return path.size() > 4 && iequals(std::wstring_view(path).substr(path.size() - 4), L".lnk");
}

std::wstring read_string(HKEY root, const std::wstring& sub, const wchar_t* name) {
    wchar_t data[1024] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t) * 2, type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    const LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(data) : std::wstring();
}

// The program a registered "open" command starts: its first, possibly quoted, item.
std::wstring command_program(const std::wstring& command) {
    if (command.starts_with(L'"')) {
        const auto end = command.find(L'"', 1);
        return end == std::wstring::npos ? std::wstring() : command.substr(1, end - 1);
    }
    return command.substr(0, command.find(L' '));
}

class Uninstaller {
public:
    int run();

private:
    bool may_start();
    bool read_log(CompleteUninstallLog& log);
    void undo(const JournalList& entries, bool& ownFileListed);
    int finish(bool ownFileListed);
    void file(const JournalEntry& entry);
    void shortcut(const JournalEntry& entry);
    void folder(const std::wstring& path, bool last_try);
    void uninstall_key();
    void registration();
    void remove_file(const std::wstring& path);
    bool there(const std::wstring& path, DWORD& attributes, bool quiet = false);
    void failed(const std::wstring& item, DWORD error) {
        say("FAILED", item, error_text(error));
        ++failures_;
    }

    std::wstring self_, log_, installFolder_, mainProgram_;
    ULONGLONG logTime_ = 0;
    std::vector<std::wstring> keptFolders_;
    int failures_ = 0;
    int programFilesKept_ = 0; // files of the product itself kept because they changed
};

// Milliseconds to wait for a running installation to end ([switches] uninstall_wait_ms).
DWORD installation_wait() {
    const std::string text = machine_switch("uninstall_wait_ms");
    if (text.empty())
        return 30000;
    try {
        return static_cast<DWORD>(std::min(std::stoul(text), 600000ul));
    } catch (const std::exception&) {
        return 30000;
    }
}

// Waits up to `milliseconds` for every installer of the product to end: an installer keeps
// the product mutex open for its whole run, and the mutex goes with the last installer. The
// mutex is only looked at, never taken: an installer takes it back after the product's
// registration run and must find it free. False when an installer still runs.
bool wait_for_installers(DWORD milliseconds) {
    const std::wstring name = dv::product_object_name(dv::productMutexSuffix);
    constexpr DWORD step = 200;
    HANDLE pause = CreateSemaphoreW(nullptr, 0, 1, nullptr); // never released: a timer
    bool announced = false, ended = false;
    for (DWORD waited = 0;; waited += step) {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
        if (!mutex) {
            ended = true;
            break;
        }
        CloseHandle(mutex);
        if (waited >= milliseconds || !pause)
            break;
        if (!announced) {
            std::printf("Waiting for the installation of %s to end...\n",
                        to_utf8(productDisplayName()).c_str());
            std::fflush(stdout);
            announced = true;
        }
        WaitForSingleObject(pause, step);
    }
    if (pause)
        CloseHandle(pause);
    return ended;
}

// The instance counter exists while any program of the product family runs. An installer
// takes its unit back only after its mutex is gone, so a counter seen right after that is
// given a moment to go.
bool family_runs() {
    const std::wstring name = dv::product_object_name(dv::instanceCounterSuffix);
    HANDLE pause = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    bool runs = true;
    for (int look = 0; look < 5 && runs; ++look) {
        if (look > 0 && pause)
            WaitForSingleObject(pause, 100);
        HANDLE counter = OpenSemaphoreW(SYNCHRONIZE, FALSE, name.c_str());
        runs = counter != nullptr;
        if (counter)
            CloseHandle(counter);
    }
    if (pause)
        CloseHandle(pause);
    return runs;
}

bool Uninstaller::may_start() {
    wchar_t self[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0 || GetLastError() != ERROR_SUCCESS) {
        std::printf("Uninstall: cannot tell where this program lies (error %u).\n", GetLastError());
        return false;
    }
    self_ = self;
    const std::wstring folder = folder_of(self_);
    log_ = folder + (folder.ends_with(L'\\') ? L"" : L"\\") + kLogName;

    // An uninstaller started as an installation ends (from its last page, say) waits for it:
    // the log and the files are final only then.
    const std::string product = to_utf8(productDisplayName());
    if (!wait_for_installers(installation_wait())) {
        std::printf("An installation of %s is running. Let it finish, then run Uninstall.exe "
                    "again. Nothing was removed.\n",
                    product.c_str());
        return false;
    }
    if (family_runs()) {
        std::printf("%s is running. Close it and run Uninstall.exe again.\n", product.c_str());
        return false;
    }
    return true;
}

// The whole log, checked against this installation before anything is touched.
bool Uninstaller::read_log(CompleteUninstallLog& log) {
    std::string problem;
    if (ReadCompleteLog(log_, log, problem) && uninstall::resolve_paths(log, problem)) {
        uninstall::ProductFolders folders(log.installPath, log.shortcutPath);
        problem = folders.check(log, self_);
        if (problem.empty()) {
            logTime_ = log.lastWrite;
            installFolder_ = log.installPath;
            return true;
        }
    }
    std::printf("Uninstall: %s cannot be used: %s. Nothing was removed.\n", to_utf8(log_).c_str(),
                problem.c_str());
    return false;
}

int Uninstaller::run() {
    if (!may_start())
        return 1;
    CompleteUninstallLog log;
    if (!read_log(log))
        return 1;
    for (const JournalEntry& e : log.entries)
        if (e.kind == JournalEntry::file && e.detail == 1 && e.succeeded)
            mainProgram_ = e.path;

    std::printf("Uninstalling %s from %s\n", to_utf8(log.title).c_str(),
                to_utf8(installFolder_).c_str());
    bool ownFileListed = false;
    undo(log.entries, ownFileListed);
    return finish(ownFileListed);
}

void Uninstaller::undo(const JournalList& entries, bool& ownFileListed) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const JournalEntry& e = *it;
        switch (e.kind) {
        case JournalEntry::folder:
            if (e.succeeded)
                folder(e.path, false);
            break;
        case JournalEntry::file:
            if (SamePath(e.path, self_))
                ownFileListed = true; // goes last, with the log
            else if (e.succeeded)
                file(e);
            break;
        case JournalEntry::menu_shortcut:
        case JournalEntry::uninstall_shortcut:
        case JournalEntry::desktop_shortcut:
            if (e.succeeded)
                shortcut(e);
            break;
        case JournalEntry::uninstall_key:
            uninstall_key();
            break;
        case JournalEntry::registration:
            registration();
            break;
        case JournalEntry::directx_setup:
            if (e.succeeded)
                say("kept", L"DirectX runtime", "system component");
            break;
        }
    }
}

int Uninstaller::finish(bool ownFileListed) {
    const std::string product = to_utf8(productDisplayName());
    if (failures_ > 0) {
        std::printf("%s was not removed completely: %d item(s) could not be removed (FAILED "
                    "above). %s and Uninstall.exe were kept: run it again once the cause is "
                    "gone.\n",
                    product.c_str(), failures_, to_utf8(log_).c_str());
        return 1;
    }
    // Last, what lets the uninstallation run again, then the folders it kept from being empty.
    SetFileAttributesW(log_.c_str(), FILE_ATTRIBUTE_NORMAL);
    remove_file(log_);
    if (ownFileListed)
        remove_file(self_);
    std::vector<std::wstring> retry;
    retry.swap(keptFolders_);
    for (const std::wstring& f : retry)
        folder(f, true);
    if (failures_ > 0) {
        std::printf("%s was not removed completely: %d item(s) could not be removed (FAILED "
                    "above).\n",
                    product.c_str(), failures_);
        return 1;
    }
    // Kept by the rules is no failure, but the product is not "removed" while files of its
    // own stay.
    if (programFilesKept_ > 0)
        std::printf("%s was not removed completely: %d of its program files changed since the "
                    "installation and were kept (listed above); delete them yourself if they are "
                    "no longer needed.\n",
                    product.c_str(), programFilesKept_);
    else if (g_kept > 0)
        std::printf("%s was removed; %d item(s) listed as kept stay on this computer.\n",
                    product.c_str(), g_kept);
    else
        std::printf("%s was removed.\n", product.c_str());
    return 0;
}

// Whether `path` is there to act on. Only a missing file or folder (2, 3) is "gone": any other
// reason the look fails (a link out of the machine, a folder denied) is a failure, so the
// uninstallation never calls itself done over something it could not even see.
bool Uninstaller::there(const std::wstring& path, DWORD& attributes, bool quiet) {
    attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        failed(path, error);
    else if (!quiet)
        say("gone", path, "already removed");
    return false;
}

void Uninstaller::remove_file(const std::wstring& path) {
    DWORD attributes = 0;
    if (!there(path, attributes))
        return;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (DeleteFileW(path.c_str())) {
        say("removed", path);
        return;
    }
    const DWORD error = GetLastError();
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes);
    failed(path, error);
}

void Uninstaller::file(const JournalEntry& entry) {
    if (entry.detail == 3) {
        say("kept", entry.path, "shared data");
        return;
    }
    DWORD attributes = 0;
    if (!there(entry.path, attributes))
        return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        say("kept", entry.path, "a folder now");
        return;
    }
    // The installer makes only its two programs read-only and never hides a file.
    const bool program = entry.detail == 1 || entry.detail == 2;
    const auto info = file_information(entry.path);
    std::string changed;
    if (!info || time_of(info->ftLastWriteTime) > logTime_)
        changed = "changed since the installation";
    else if (time_of(info->ftCreationTime) > logTime_)
        changed = "replaced since the installation";
    else if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ||
             ((attributes & FILE_ATTRIBUTE_READONLY) && !program))
        changed = "attributes changed since the installation";
    if (!changed.empty()) {
        say("kept", entry.path, changed);
        if (entry.detail <= 2)
            ++programFilesKept_;
        return;
    }
    remove_file(entry.path);
}

void Uninstaller::shortcut(const JournalEntry& entry) {
    DWORD attributes = 0;
    if (!there(entry.path, attributes))
        return;
    if (!ends_with_lnk(entry.path) || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        say("kept", entry.path, "not a shortcut");
        return;
    }
    // A link someone pointed elsewhere is theirs now.
    std::wstring target;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IShellLinkW, reinterpret_cast<void**>(&link)))) {
            IPersistFile* file = nullptr;
            if (SUCCEEDED(
                    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
                wchar_t path[MAX_PATH] = {};
                if (SUCCEEDED(file->Load(entry.path.c_str(), STGM_READ)) &&
                    SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0)))
                    target = path;
                file->Release();
            }
            link->Release();
        }
        CoUninitialize();
    }
    // Written as the installer was given the folder ("c:/apps/m6\\Marquetta.exe").
    if (!is_inside(uninstall::resolved_path(target), installFolder_)) {
        say("kept", entry.path, "points elsewhere");
        return;
    }
    remove_file(entry.path);
}

void Uninstaller::folder(const std::wstring& path, bool last_try) {
    DWORD attributes = 0;
    if (!there(path, attributes, last_try) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    if (RemoveDirectoryW(path.c_str())) {
        say("removed", path);
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_DIR_NOT_EMPTY) {
        if (last_try)
            say("kept", path, "not empty");
        else
            keptFolders_.push_back(path);
        return;
    }
    failed(path, error);
}

void Uninstaller::uninstall_key() {
    const std::wstring key = uninstallKeyPath();
    const std::wstring shown = L"HKEY_LOCAL_MACHINE\\" + key;
    HKEY probe = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) {
        say("gone", shown, "already removed");
        return;
    }
    RegCloseKey(probe);
    const std::wstring registered = read_string(HKEY_LOCAL_MACHINE, key, L"UninstallString");
    if (registered.empty() || !SamePath(registered, self_)) {
        say("kept", shown, "belongs to another installation");
        return;
    }
    HKEY parent = nullptr;
    LSTATUS status =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstallKeyParent, 0, KEY_ALL_ACCESS, &parent);
    if (status == ERROR_SUCCESS) {
        status = RegDeleteKeyW(parent, productDisplayName().c_str());
        RegCloseKey(parent);
    }
    if (status == ERROR_SUCCESS)
        say("removed", shown);
    else
        failed(shown, static_cast<DWORD>(status));
}

void Uninstaller::registration() {
    const std::wstring type = product::documentType;
    const std::wstring shown = L"HKEY_CLASSES_ROOT\\" + type;
    const std::wstring command =
        read_string(HKEY_CLASSES_ROOT, type + L"\\shell\\open\\command", nullptr);
    if (command.empty()) {
        HKEY probe = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, type.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) {
            say("gone", shown, "not registered");
            return;
        }
        RegCloseKey(probe);
    }
    const std::wstring program = command_program(command);
    if (mainProgram_.empty() || program.empty() || !SamePath(program, mainProgram_)) {
        say("kept", shown, "registered by another installation");
        return;
    }
    for (const wchar_t* sub : product::documentTypeSubKeys)
        RegDeleteKeyW(HKEY_CLASSES_ROOT, (type + L"\\" + sub).c_str());
    LSTATUS status = RegDeleteKeyW(HKEY_CLASSES_ROOT, type.c_str());
    if (status != ERROR_SUCCESS) {
        failed(shown, static_cast<DWORD>(status));
        return;
    }
    say("removed", shown);
    // The extension goes only while it still names this type.
    const std::wstring extension = product::documentExtension;
    if (read_string(HKEY_CLASSES_ROOT, extension, nullptr) == type) {
        status = RegDeleteKeyW(HKEY_CLASSES_ROOT, extension.c_str());
        if (status == ERROR_SUCCESS)
            say("removed", L"HKEY_CLASSES_ROOT\\" + extension);
        else
            failed(L"HKEY_CLASSES_ROOT\\" + extension, static_cast<DWORD>(status));
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
}

} // namespace

int main() {
    Uninstaller uninstaller;
    const int code = uninstaller.run();
    std::fflush(stdout);
    return code;
}
