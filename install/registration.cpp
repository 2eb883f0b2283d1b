/*
 * Writes the product's uninstall entry and runs the installed program to register it, recording
 * each in the install journal. Both functions open their journal entry only after their last early
 * return that has nothing to record, and close it with the outcome on every later path.
 * RunRegistration gives the product mutex up only for the child's run and takes it back whether or
 * not the child started.
 */
#include "install/registration.h"

#include "dv/language.h"
#include "dv/paths.h"
#include "dv/sync.h"
#include "identity/product.h"
#include "install/reporter.h"
#include "journal/journal.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/shellnotify.h"
#include "win32/shlwapi.h"
#include "win32/sync.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

using win32::DWORD;
using win32::HKEY;

bool setString(HKEY key, const wchar_t* name, const std::wstring& text) {
    return win32::RegSetValueExW(key, name, 0, win32::REG_SZ,
                                 reinterpret_cast<const win32::BYTE*>(text.c_str()),
                                 win32::reg_string_bytes(text)) == win32::ERROR_SUCCESS;
}

bool setDword(HKEY key, const wchar_t* name, DWORD value) {
    return win32::RegSetValueExW(key, name, 0, win32::REG_DWORD,
                                 reinterpret_cast<const win32::BYTE*>(&value),
                                 sizeof value) == win32::ERROR_SUCCESS;
}

} // namespace

bool WriteUninstallEntry(InstallJournal& journal, const std::wstring& mainProgramPath,
                         const std::wstring& uninstallerPath) {
    HKEY uninstall = nullptr;
    // The parent Uninstall key must already exist: it is opened, not created, and nothing is
    // journaled when that fails.
    if (win32::RegOpenKeyExW(win32::HKEY_LOCAL_MACHINE, uninstallKeyParent, 0,
                             win32::KEY_ALL_ACCESS, &uninstall) != win32::ERROR_SUCCESS)
        return false;
    HKEY product = nullptr;
    DWORD disposition = 0;
    const std::wstring name = productDisplayName();
    if (win32::RegCreateKeyExW(uninstall, name.c_str(), 0, nullptr, win32::REG_OPTION_NON_VOLATILE,
                               win32::KEY_ALL_ACCESS, nullptr, &product,
                               &disposition) != win32::ERROR_SUCCESS) {
        win32::RegCloseKey(uninstall);
        return false;
    }
    // The journal gets the handle only for a key that already existed, so that key can be saved
    // first; a new key is recorded with null.
    journal.RecordUninstallKey(disposition == win32::REG_OPENED_EXISTING_KEY ? product : nullptr);

    // Only these two values decide the result; putting `&& ok` after the call keeps the second
    // write from being skipped when the first failed.
    bool ok = setString(product, L"DisplayName", productTitle());
    ok = setString(product, L"UninstallString", uninstallerPath) && ok;
    // The ',0' suffix names the first icon in the main program.
    setString(product, L"DisplayIcon", mainProgramPath + L",0");
    setString(product, L"DisplayVersion", productVersionString());
    setString(product, L"Publisher", publisherFolderName);
    setString(product, L"URLInfoAbout", publisherWebAddress);
    setString(product, L"HelpLink", publisherWebAddress);
    setString(product, L"URLUpdateInfo", publisherWebAddress);
    setString(product, L"HelpTelephone", publisherTelephone);
    setDword(product, L"NoModify", 1);
    setDword(product, L"NoRepair", 1);
    setDword(product, L"DvLanguage", static_cast<DWORD>(dv::CurrentLanguage()));

    win32::RegCloseKey(product);
    journal.CloseEntry(ok);
    win32::RegCloseKey(uninstall);
    return ok;
}

bool RunRegistration(InstallJournal& journal, dv::NamedMutex& productMutex,
                     const std::wstring& mainProgramPath, bool registryOk,
                     InstallReporter& reporter) {
    // Opened first, so each return below closes it.
    journal.RecordRegistration();

    // A program path that does not fit the buffers cannot be started as the one installed.
    wchar_t program[win32::MAX_PATH], folder[win32::MAX_PATH];
    // Two copies: one is quoted for the command line, the other cut down to its folder for the
    // working directory.
    if (!dv::copy_path(mainProgramPath, program) || !dv::copy_path(mainProgramPath, folder)) {
        journal.CloseEntry(false);
        return false;
    }
    win32::PathQuoteSpacesW(program);
    std::wstring commandText = std::wstring(program) + L" /Register /Background";
    std::vector<wchar_t> commandLine(commandText.begin(), commandText.end());
    commandLine.push_back(L'\0');
    win32::PathRemoveFileSpecW(folder);

    // The program takes the mutex itself while it registers.
    productMutex.release();

    win32::STARTUPINFOW startup{};
    startup.cb = win32::STARTUPINFOW_SIZE_32;
    startup.dwFlags = win32::STARTF_USESHOWWINDOW;
    startup.wShowWindow = 4; // SW_SHOWNOACTIVATE
    win32::PROCESS_INFORMATION process{};
    if (!win32::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, false,
                               win32::HIGH_PRIORITY_CLASS, nullptr, folder, &startup, &process)) {
        journal.CloseEntry(false);
        // The mutex is taken back with try_lock both after a failed start and after the child
        // ends.
        productMutex.try_lock();
        return false;
    }
    // Waits without limit, so the installation goes on only once the program has finished.
    win32::WaitForSingleObject(process.hProcess, win32::INFINITE);
    DWORD exitCode = 0;
    // An unreadable exit code is taken as 0, which counts as not registered.
    if (!win32::GetExitCodeProcess(process.hProcess, &exitCode))
        exitCode = 0;
    win32::CloseHandle(process.hProcess);
    win32::CloseHandle(process.hThread);
    productMutex.try_lock();

    // -10 as a DWORD is 0xFFFFFFF6, the only code counted as success.
    const bool registered = exitCode == static_cast<DWORD>(-10);
    journal.CloseEntry(registered);
    if (registered) {
        reporter.BeginWaitCursor();
        // SHCNF_FLUSH makes the call return only once the notification is handled, hence the wait
        // cursor around it.
        win32::SHChangeNotify(win32::SHCNE_ASSOCCHANGED, win32::SHCNF_FLUSH, nullptr, nullptr);
        reporter.EndWaitCursor();
    }
    // The journal entry reflects the run alone, while the result also needs registryOk.
    return registryOk && registered;
}
