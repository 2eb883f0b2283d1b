/*
 * Expands %NAME% references against a fixed table of Windows variables built from the Machine's
 * folders and user, never from the host's environment. ExpandEnvironmentStringsW wraps that
 * expansion in the Windows buffer-size protocol.
 */
#include "win32/environment.h"

#include "win32/error.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <cstring>

namespace win32 {

bool machine_environment_variable(std::wstring_view name, std::wstring& value) {
    const Machine& m = Machine::current();
    // Read once because USERPROFILE and HOMEPATH both come from it; HOMEPATH drops the first two
    // characters, so C:\Users\A gives \Users\A.
    const std::wstring profile = m.user_profile();
    const struct {
        const wchar_t* name;
        std::wstring value;
    } vars[] = {
        {L"SystemRoot", m.windows_dir()},
        {L"windir", m.windows_dir()},
        {L"SystemDrive", L"C:"},
        {L"ProgramFiles", m.shell_folder(CSIDL_PROGRAM_FILES)},
        {L"CommonProgramFiles", m.shell_folder(CSIDL_PROGRAM_FILES_COMMON)},
        {L"ProgramData", m.shell_folder(CSIDL_COMMON_APPDATA)},
        {L"ALLUSERSPROFILE", m.shell_folder(CSIDL_COMMON_APPDATA)},
        {L"PUBLIC", L"C:\\Users\\Public"},
        {L"USERPROFILE", profile},
        {L"HOMEDRIVE", L"C:"},
        {L"HOMEPATH", profile.substr(2)},
        {L"APPDATA", m.shell_folder(CSIDL_APPDATA)},
        {L"LOCALAPPDATA", m.shell_folder(CSIDL_LOCAL_APPDATA)},
        {L"TEMP", m.shell_folder(CSIDL_LOCAL_APPDATA) + L"\\Temp"},
        {L"TMP", m.shell_folder(CSIDL_LOCAL_APPDATA) + L"\\Temp"},
        {L"USERNAME", m.user_name()},
        {L"OS", L"Windows_NT"},
    };
    for (const auto& v : vars) {
        // Names match regardless of case, and the first matching row wins.
        if (iequals(name, v.name)) {
            value = v.value;
            return true;
        }
    }
    return false;
}

std::wstring expand_environment_strings(std::wstring_view text) {
    std::wstring out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto open = text.find(L'%', pos);
        if (open == std::wstring_view::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        auto close = text.find(L'%', open + 1);
        if (close == std::wstring_view::npos) {
            out += text.substr(open);
            break;
        }
        std::wstring value;
        // An empty name, as in %%, is never looked up. For %X%OS% with X unknown, the first % and
        // X are copied and the scan restarts at the second %, which then opens %OS%, giving
        // %XWindows_NT.
        if (close > open + 1 &&
            machine_environment_variable(text.substr(open + 1, close - open - 1), value)) {
            out += value;
            pos = close + 1;
        } else {
            // Not a variable: the first '%' stays, and the second may open the next name.
            out += L'%';
            pos = open + 1;
            out += text.substr(pos, close - pos);
            pos = close;
        }
    }
    return out;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring out = expand_environment_strings(source);
    // The count includes the terminating null whether or not anything was copied; a buffer smaller
    // than that is left untouched, so the caller compares the result with its size.
    auto needed = static_cast<DWORD>(out.size() + 1);
    if (destination && size >= needed)
        std::memcpy(destination, out.c_str(), needed * sizeof(wchar_t));
    return needed;
}

} // namespace win32
