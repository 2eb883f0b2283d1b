/*
 * Runs the start-up steps that need no window: taking the product mutex, checking rights and
 * running instances, choosing the installer's language, and reading what an earlier installation
 * left. ReadInstallSettings drives the last step. It finds the installed product through the
 * machine-wide uninstall key and compares its program's version. For the same or an older version
 * it reads the earlier uninstall log to take back its folders. Folders still empty afterwards get
 * defaults under the program files and Start menu programs folders, each ending in the publisher's
 * and the product's folder, and the shortcut and method options are reset.
 */
#include "startup/windowless.h"

#include "dv/language.h"
#include "dv/messages.h"
#include "dv/security.h"
#include "dv/sync.h"
#include "dv/sysinfo.h"
#include "identity/product.h"
#include "startup/settings.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/registry.h"
#include "win32/shlwapi.h"
#include "win32/sysinfo.h"

#include <algorithm>
#include <cwchar>
#include <optional>

namespace {

using win32::DWORD;

// The name under which the earlier installation's log is looked for, beside its uninstaller or its
// main program.
constexpr wchar_t uninstallLogName[] = L"Uninstall.ulog";

// True only for an existing file that is not a folder; a path whose attributes cannot be read
// counts as missing.
bool existingFile(const std::wstring& path) {
    const DWORD attributes = win32::GetFileAttributesW(path.c_str());
    return attributes != win32::INVALID_FILE_ATTRIBUTES &&
           !(attributes & win32::FILE_ATTRIBUTE_DIRECTORY);
}

// A string value of the product's uninstall key read into a MAX_PATH buffer; nothing when it
// is missing or does not fit.
std::optional<std::wstring> readKeyString(const wchar_t* name) {
    wchar_t buffer[win32::MAX_PATH] = {};
    // A buffer of MAX_PATH characters (260) is passed as 520 bytes.
    DWORD size = sizeof buffer / sizeof buffer[0] * 2; // the registry counts UTF-16 bytes
    DWORD type = 0;
    if (win32::SHGetValueW(win32::HKEY_LOCAL_MACHINE, uninstallKeyPath().c_str(), name, &type,
                           buffer, &size) != win32::ERROR_SUCCESS ||
        type != win32::REG_SZ)
        return std::nullopt;
    // A REG_SZ value need not end in a null, so the last character is forced to one; a full-length
    // value is cut to 259 characters.
    buffer[win32::MAX_PATH - 1] = L'\0';
    return std::wstring(buffer);
}

// `path` in a MAX_PATH buffer with its last element replaced by `name`; nothing when that
// fails or the result does not exist.
std::optional<std::wstring> siblingFile(const std::wstring& path, const wchar_t* name) {
    wchar_t buffer[win32::MAX_PATH];
    // The copy is cut to MAX_PATH - 1 characters so the terminator fits; a longer path loses its
    // tail before its last element is replaced.
    std::size_t n = std::min<std::size_t>(path.size(), win32::MAX_PATH - 1);
    std::wmemcpy(buffer, path.data(), n);
    buffer[n] = L'\0';
    // A path with no element to drop, such as a bare root, gives nothing.
    if (!win32::PathRemoveFileSpecW(buffer) || !win32::PathAppendW(buffer, name) ||
        !win32::PathFileExistsW(buffer))
        return std::nullopt;
    return std::wstring(buffer);
}

// The uninstaller's folder named in the uninstall key is tried first. Only when that gives no
// existing log is the main program's folder tried, and an empty program path ends the search.
std::optional<std::wstring> earlierUninstallLog(const std::wstring& mainProgramPath) {
    if (auto uninstaller = readKeyString(L"UninstallString"))
        if (auto log = siblingFile(*uninstaller, uninstallLogName))
            return log;
    if (!mainProgramPath.empty())
        return siblingFile(mainProgramPath, uninstallLogName);
    return std::nullopt;
}

void defaultInstallFolder(std::wstring& folder) {
    wchar_t buffer[win32::MAX_PATH + 1] = {};
    // Three sources in turn: the shell's program files folder, then the ProgramFilesDir value when
    // the shell fails, then Program Files at the root of the Windows folder's drive when that
    // value is missing or empty.
    if (!win32::SHGetSpecialFolderPathW(nullptr, buffer, win32::CSIDL_PROGRAM_FILES, false)) {
        // This buffer holds MAX_PATH + 1 characters, so 522 bytes are offered.
        DWORD size = sizeof buffer / sizeof buffer[0] * 2;
        DWORD type = 0;
        if (win32::SHGetValueW(win32::HKEY_LOCAL_MACHINE,
                               L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir",
                               &type, buffer, &size) != win32::ERROR_SUCCESS ||
            buffer[0] == L'\0') {
            dv::get_system_windows_dir(buffer);
            win32::PathStripToRootW(buffer);
            win32::PathAppendW(buffer, L"Program Files");
        }
    }
    // Whatever source filled the buffer, it is ended within MAX_PATH before the publisher's and
    // product's folders are appended.
    buffer[win32::MAX_PATH - 1] = L'\0';
    win32::PathAppendW(buffer, publisherFolderName);
    win32::PathAppendW(buffer, productDisplayName().c_str());
    folder = buffer;
}

void defaultShortcutFolder(std::wstring& folder) {
    wchar_t buffer[win32::MAX_PATH] = {};
    // The all-users programs folder is preferred; the user's own is asked for only when the shell
    // cannot give it.
    if (!win32::SHGetSpecialFolderPathW(nullptr, buffer, win32::CSIDL_COMMON_PROGRAMS, false))
        win32::SHGetSpecialFolderPathW(nullptr, buffer, win32::CSIDL_PROGRAMS, false);
    win32::PathAppendW(buffer, publisherFolderName);
    win32::PathAppendW(buffer, productDisplayName().c_str());
    folder = buffer;
}

} // namespace

bool TakeProductMutex(InstallSettings& settings) {
    return settings.productMutex.try_lock();
}

bool HasAdministratorRights() {
    return dv::is_user_admin();
}

bool ProductIsRunning() {
    // Before the counter is ready the count is taken as 0. A count of 1 gives false and 2 gives
    // true.
    const win32::LONG count = dv::counterReady ? dv::instance_counter().running_count() : 0;
    return count > 1;
}

void ChooseInstallerLanguage() {
    // The user's default language among the supported ones comes first. A valid DvLanguage value
    // in the uninstall key overrides it, and a language without installer texts falls back to
    // index 1.
    dv::SetLanguage(dv::LanguageFromUserDefault(dv::SupportedLanguageMask));
    DWORD value = 0, size = sizeof value, type = 0;
    // The value's type is not looked at; its number must be a language index before anything
    // asks about it.
    if (win32::SHGetValueW(win32::HKEY_LOCAL_MACHINE, uninstallKeyPath().c_str(), L"DvLanguage",
                           &type, &value, &size) == win32::ERROR_SUCCESS &&
        value < static_cast<DWORD>(dv::LanguageCount) &&
        dv::IsProductLanguage(static_cast<dv::LanguageIndex>(value)))
        dv::SetLanguage(static_cast<dv::LanguageIndex>(value));
    if (!dv::HasInstallerTexts(dv::CurrentLanguage()))
        dv::SetLanguage(1);
}

// Returns false only when the uninstall key exists but cannot be opened; a missing key is success
// with nothing installed.
bool LocateInstalledProduct(InstalledProduct& found, std::wstring& error) {
    found = {};
    win32::HKEY key = nullptr;
    const win32::LSTATUS status = win32::RegOpenKeyExW(
        win32::HKEY_LOCAL_MACHINE, uninstallKeyPath().c_str(), 0, win32::KEY_READ, &key);
    if (status == win32::ERROR_FILE_NOT_FOUND)
        return true;
    if (status != win32::ERROR_SUCCESS) {
        error = L"The installed " + productDisplayName() +
                L" cannot be looked up in the registry: " +
                dv::get_error_text(static_cast<DWORD>(status), 0);
        return false;
    }
    // The key is opened only to learn that it exists; its values are then read by path through
    // readKeyString.
    win32::RegCloseKey(key);
    found.installed = true;
    if (auto icon = readKeyString(L"DisplayIcon")) {
        // "C:\...\Marquetta.exe,0": the icon index is not part of the path.
        std::wstring path = *icon;
        // A last comma followed only by digits and minus signs is taken as an icon index and cut
        // off, so "C:\P\M.exe,0" gives "C:\P\M.exe", while a comma inside a folder name stays.
        const std::size_t comma = path.rfind(L',');
        if (comma != std::wstring::npos &&
            path.find_first_not_of(L"-0123456789", comma + 1) == std::wstring::npos)
            path.erase(comma);
        if (existingFile(path)) {
            found.mainProgramPath = path;
            return true;
        }
    }
    // When the icon gives no existing file, the main program is looked for beside the uninstaller.
    // If neither gives one, mainProgramPath stays empty though installed is true.
    if (auto uninstaller = readKeyString(L"UninstallString"))
        if (auto program = siblingFile(*uninstaller, mainProgramFileName);
            program && existingFile(*program))
            found.mainProgramPath = *program;
    return true;
}

bool ReadInstallSettings(InstallSettings& settings, std::wstring& error) {
    InstalledProduct installed;
    if (!LocateInstalledProduct(installed, error))
        return false;
    // Any installed product starts as SameVersion until ComparePreviousVersion replaces the state.
    settings.previousState =
        installed.installed ? PreviousInstall::SameVersion : PreviousInstall::None;
    if (installed.installed) {
        dv::FileVersionInfo info;
        info.request = dv::FileVersionInfo::All;
        // A program that was found but whose version cannot be read stops start-up; with no
        // program found, version 0 goes to the comparison instead.
        if (!installed.mainProgramPath.empty() &&
            !dv::read_version_info(info, installed.mainProgramPath.c_str())) {
            error = L"The version of the installed program " + installed.mainProgramPath +
                    L" cannot be read.";
            return false;
        }
        const win32::ULONGLONG number = installed.mainProgramPath.empty() ? 0 : info.fileVersion;
        settings.previousState = ComparePreviousVersion(number);
        if (settings.previousState == PreviousInstall::OlderVersion ||
            settings.previousState == PreviousInstall::NewerVersion)
            settings.previousVersion = info.displayText;
    }

    // Only the same or an older version has its log read. The log's folders are copied even when
    // empty, and the default step then fills those.
    if (settings.previousState == PreviousInstall::SameVersion ||
        settings.previousState == PreviousInstall::OlderVersion) {
        if (auto log = earlierUninstallLog(installed.mainProgramPath)) {
            settings.journal.ReadLog(*log);
            settings.installFolder = settings.journal.previousInstallPath;
            settings.shortcutFolder = settings.journal.previousShortcutPath;
        }
    } else {
        // For no installation or a newer one, the journal's ReadLog is still called, with no log
        // path.
        settings.journal.ReadLog(std::nullopt);
    }

    // Defaults fill only the folders left empty, so folders taken from an earlier log stay.
    if (settings.installFolder.empty())
        defaultInstallFolder(settings.installFolder);
    if (settings.shortcutFolder.empty())
        defaultShortcutFolder(settings.shortcutFolder);
    // On every read both shortcuts are switched on and the quick method is chosen, whatever the
    // earlier installation used.
    settings.createMenuShortcut = 1;
    settings.createDesktopShortcut = 1;
    settings.advancedInstall = 0;
    return true;
}
