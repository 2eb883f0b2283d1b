/*
 * Answers Windows system queries (version record, processor record, version checks, Windows and
 * system folders, user name, language ids, shell folders) from the current Machine's settings and
 * from the host. Version figures come from the "windows" settings with fixed defaults.
 * VerifyVersionInfoW reads them back through GetVersionExW and compares them with the caller's
 * record, using the three-bit conditions that VerSetConditionMask packs. The directory queries
 * share give_folder's size protocol. SHGetFolderPathW can build a missing folder with create_chain
 * before copying its path.
 */
#include "win32/sysinfo.h"

#include "win32/error.h"
#include "win32/files.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <sched.h>
#include <unistd.h>

namespace win32 {

namespace {

// Writes into a caller's buffer the way the folder queries do.
UINT give_folder(const std::wstring& folder, LPWSTR buffer, UINT size) {
    // Returns the size needed, terminator included, when the buffer is null or cannot also hold
    // the terminator. For example, "C:\Windows" (10 characters) with size 10 returns 11; with size
    // 11 it copies and returns 10.
    if (!buffer || size <= folder.size())
        return static_cast<UINT>(folder.size() + 1);
    std::memcpy(buffer, folder.data(), folder.size() * sizeof(wchar_t));
    buffer[folder.size()] = 0;
    return static_cast<UINT>(folder.size());
}

// Reads the size from the first DWORD through memcpy, so either record type works behind void*.
// Only `size` bytes are copied back, so a short record gets nothing past szCSDVersion.
BOOL fill_version(void* record) {
    if (!record)
        return fail(ERROR_INVALID_PARAMETER);
    DWORD size = 0;
    std::memcpy(&size, record, sizeof size);
    // Any size other than the two record sizes fails with ERROR_INSUFFICIENT_BUFFER, even a larger
    // one.
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    const Machine& m = Machine::current();
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = size;
    v.dwMajorVersion = m.setting_number("windows", "major", 10);
    v.dwMinorVersion = m.setting_number("windows", "minor", 0);
    v.dwBuildNumber = m.setting_number("windows", "build", 19045);
    v.dwPlatformId = m.setting_number("windows", "platform_id", VER_PLATFORM_WIN32_NT);
    std::u16string csd = to_utf16(from_utf8(m.setting("windows", "csd_version")));
    // At most 127 units are copied, so szCSDVersion[127] keeps the zero from v{} and the text
    // stays terminated.
    csd.resize(std::min<std::size_t>(csd.size(), 127));
    std::memcpy(v.szCSDVersion, csd.data(), csd.size() * sizeof(char16_t));
    v.wServicePackMajor = static_cast<WORD>(m.setting_number("windows", "service_pack_major", 0));
    v.wServicePackMinor = static_cast<WORD>(m.setting_number("windows", "service_pack_minor", 0));
    v.wSuiteMask =
        static_cast<WORD>(m.setting_number("windows", "suite_mask", VER_SUITE_SINGLEUSERTS));
    v.wProductType =
        static_cast<BYTE>(m.setting_number("windows", "product_type", VER_NT_WORKSTATION));
    std::memcpy(record, &v, size);
    return TRUE;
}

// Makes a folder and the missing ones above it.
DWORD create_chain(const std::wstring& folder) {
    // Assumes the folder starts with a three-character root. Each prefix ending at a backslash is
    // made in turn: "C:\a\b" tries "C:\a", then "C:\a\b". After the last part sep equals the size,
    // so pos passes it and the loop ends.
    std::size_t pos = 3; // after "C:\"
    while (pos <= folder.size()) {
        std::size_t sep = folder.find(L'\\', pos);
        if (sep == std::wstring::npos)
            sep = folder.size();
        std::wstring prefix = folder.substr(0, sep);
        // ERROR_ALREADY_EXISTS is accepted, so a folder that appears between the attribute check
        // and the create does not count as a failure.
        if (GetFileAttributesW(prefix.c_str()) == INVALID_FILE_ATTRIBUTES &&
            !CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return GetLastError();
        pos = sep + 1;
    }
    return ERROR_SUCCESS;
}

} // namespace

// Both overloads go to fill_version, which trusts dwOSVersionInfoSize rather than the pointer's
// static type.
BOOL GetVersionExW(OSVERSIONINFOW* info) {
    return fill_version(info);
}
BOOL GetVersionExW(OSVERSIONINFOEXW* info) {
    return fill_version(info);
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info)
        return;
    *info = SYSTEM_INFO{};
#if defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = PROCESSOR_AMD_X8664;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    // The page size, granularity and address range are fixed values, not read from the host.
    info->dwPageSize = 4096;
    info->dwAllocationGranularity = 65536;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x10000});
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x7FFFFFFEFFFF});
    // A container or taskset may give the process fewer processors than the host has online.
    long count = 0;
    cpu_set_t set;
    // Pid 0 asks about the calling thread. A failed call or an empty set falls back to the online
    // count, and a failure there falls back to 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = CPU_COUNT(&set);
    if (count <= 0)
        count = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = count > 0 ? static_cast<DWORD>(count) : 1;
    // The mask has one bit per processor, capped at the width of DWORD_PTR. Shifting by the full
    // width would be undefined, so that case takes all ones. For example, 4 processors give 0xF.
    DWORD usable = std::min<DWORD>(info->dwNumberOfProcessors, 8 * sizeof(DWORD_PTR));
    info->dwActiveProcessorMask =
        usable >= 8 * sizeof(DWORD_PTR) ? ~DWORD_PTR{0} : (DWORD_PTR{1} << usable) - 1;
}

BOOL IsProcessorFeaturePresent(DWORD feature) {
    const Machine& m = Machine::current();
    // Both SSE features follow the "processor" setting "sse2" (default false). SSE3 also needs the
    // host CPU to report it, and every other feature is FALSE.
    bool sse2 = m.setting_bool("processor", "sse2", false);
    switch (feature) {
    case PF_XMMI_INSTRUCTIONS_AVAILABLE:
        return sse2;
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE:
        return sse2;
    case PF_SSE3_INSTRUCTIONS_AVAILABLE:
#if defined(__x86_64__) || defined(__i386__)
        return sse2 && __builtin_cpu_supports("sse3");
#else
        return FALSE;
#endif
    default:
        return FALSE;
    }
}

ULONGLONG VerSetConditionMask(ULONGLONG condition_mask, DWORD type_mask, BYTE condition) {
    // VER_* bit i owns mask bits 3i to 3i+2, and a new condition replaces the old one. For
    // example, VER_MAJORVERSION (bit 1) with VER_GREATER_EQUAL (3) on a zero mask gives 0x18.
    for (int bit = 0; bit < 8; ++bit) {
        if (!(type_mask & (1u << bit)))
            continue;
        const int shift = bit * 3;
        condition_mask &= ~(ULONGLONG{7} << shift);
        condition_mask |= ULONGLONG{condition & 7u} << shift;
    }
    return condition_mask;
}

namespace {

// Uses the lowest set bit of type_bit; callers pass a single VER_* bit.
BYTE condition_for(ULONGLONG condition_mask, DWORD type_bit) {
    int bit = 0;
    while (!(type_bit & (1u << bit)))
        ++bit;
    return static_cast<BYTE>((condition_mask >> (bit * 3)) & 7);
}

// Any other condition yields false, including VER_AND and VER_OR, which only the suite mask uses.
bool holds(ULONGLONG have, ULONGLONG want, BYTE condition) {
    switch (condition) {
    case VER_EQUAL:
        return have == want;
    case VER_GREATER:
        return have > want;
    case VER_GREATER_EQUAL:
        return have >= want;
    case VER_LESS:
        return have < want;
    case VER_LESS_EQUAL:
        return have <= want;
    default:
        return false;
    }
}

} // namespace

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD type_mask, ULONGLONG condition_mask) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))
        return fail(ERROR_INVALID_PARAMETER);
    // Bits above VER_PRODUCT_TYPE are rejected, and every requested item must have a nonzero
    // condition.
    if (type_mask == 0 || (type_mask & ~0xFFu))
        return fail(ERROR_BAD_ARGUMENTS);
    for (int bit = 0; bit < 8; ++bit)
        if ((type_mask & (1u << bit)) && condition_for(condition_mask, 1u << bit) == 0)
            return fail(ERROR_BAD_ARGUMENTS);

    OSVERSIONINFOEXW have{};
    have.dwOSVersionInfoSize = sizeof have;
    if (!GetVersionExW(&have))
        return FALSE;

    // Major, minor and the service pack form one number, most significant part first; the
    // parts not asked for are left out of both sides.
    static constexpr DWORD kHierarchy[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR,
                                           VER_SERVICEPACKMINOR};
    const ULONGLONG have_parts[] = {have.dwMajorVersion, have.dwMinorVersion,
                                    have.wServicePackMajor, have.wServicePackMinor};
    const ULONGLONG want_parts[] = {info->dwMajorVersion, info->dwMinorVersion,
                                    info->wServicePackMajor, info->wServicePackMinor};
    bool ok = true;
    BYTE hierarchy_condition = 0;
    int have_cmp = 0;
    // have_cmp becomes -1 or 1 at the first requested part that differs, and the condition comes
    // from the first requested part in kHierarchy order.
    for (int i = 0; i < 4; ++i) {
        if (!(type_mask & kHierarchy[i]))
            continue;
        if (!hierarchy_condition)
            hierarchy_condition = condition_for(condition_mask, kHierarchy[i]);
        if (have_cmp == 0 && have_parts[i] != want_parts[i])
            have_cmp = have_parts[i] < want_parts[i] ? -1 : 1;
    }
    if (hierarchy_condition)
        ok = holds(static_cast<ULONGLONG>(have_cmp + 1), 1, hierarchy_condition);
    // Build, platform and product type are checked one at a time, each only while every earlier
    // check held.
    if (ok && (type_mask & VER_BUILDNUMBER))
        ok = holds(have.dwBuildNumber, info->dwBuildNumber,
                   condition_for(condition_mask, VER_BUILDNUMBER));
    if (ok && (type_mask & VER_PLATFORMID))
        ok = holds(have.dwPlatformId, info->dwPlatformId,
                   condition_for(condition_mask, VER_PLATFORMID));
    if (ok && (type_mask & VER_PRODUCT_TYPE))
        ok = holds(have.wProductType, info->wProductType,
                   condition_for(condition_mask, VER_PRODUCT_TYPE));
    if (ok && (type_mask & VER_SUITENAME)) {
        const BYTE c = condition_for(condition_mask, VER_SUITENAME);
        // For example, a machine suite 0x0100 checked against 0x0101 fails with VER_AND and holds
        // with VER_OR. Any other condition is an argument error.
        if (c == VER_AND)
            ok = (have.wSuiteMask & info->wSuiteMask) == info->wSuiteMask;
        else if (c == VER_OR)
            ok = (have.wSuiteMask & info->wSuiteMask) != 0;
        else
            return fail(ERROR_BAD_ARGUMENTS);
    }
    if (!ok)
        return fail(ERROR_OLD_WIN_VERSION);
    return TRUE;
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return give_folder(Machine::current().windows_dir(), buffer, size);
}

UINT GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return give_folder(Machine::current().windows_dir(), buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    // Appends System32 to the same Windows folder the two queries above return.
    return give_folder(Machine::current().windows_dir() + L"\\System32", buffer, size);
}

BOOL GetUserNameW(LPWSTR buffer, DWORD* size) {
    if (!size)
        return fail(ERROR_INVALID_PARAMETER);
    std::wstring name = Machine::current().user_name();
    DWORD needed = static_cast<DWORD>(name.size() + 1);
    // The needed count includes the terminator, and *size is set both when the buffer is short and
    // on success.
    if (!buffer || *size < needed) {
        *size = needed;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, name.c_str(), needed * sizeof(wchar_t));
    *size = needed;
    return TRUE;
}

LANGID GetUserDefaultLangID() {
    // Both ids come from the "user" settings, with the same default.
    return static_cast<LANGID>(Machine::current().setting_number("user", "langid", 0x0409));
}

LCID GetUserDefaultLCID() {
    return Machine::current().setting_number("user", "lcid", 0x0409);
}

HRESULT SHGetFolderPathW(HWND /*owner*/, int csidl, HANDLE /*token*/, DWORD flags, LPWSTR path) {
    if (!path)
        return E_INVALIDARG;
    // Emptied first, so every later failure leaves an empty string.
    path[0] = 0;
    // Only the two documented flags are accepted, and both give the same folder.
    if (flags > SHGFP_TYPE_DEFAULT)
        return E_INVALIDARG;
    const Machine& m = Machine::current();
    std::wstring folder = m.shell_folder(csidl);
    if (folder.empty())
        return E_INVALIDARG;
    // Checked before the flags, so even CSIDL_FLAG_CREATE cannot bring back a removed folder.
    if (m.shell_folder_removed(csidl))
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // The folder and its terminator must fit the caller's MAX_PATH buffer.
    if (folder.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    if (!(csidl & CSIDL_FLAG_DONT_VERIFY)) {
        DWORD a = GetFileAttributesW(folder.c_str());
        // A file with the folder's name counts as a missing folder.
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
            if (!(csidl & CSIDL_FLAG_CREATE))
                return E_FAIL;
            if (DWORD e = create_chain(folder))
                return HRESULT_FROM_WIN32(e);
        }
    }
    std::memcpy(path, folder.c_str(), (folder.size() + 1) * sizeof(wchar_t));
    return S_OK;
}

BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create) {
    // create becomes CSIDL_FLAG_CREATE, and the current folder is asked for.
    HRESULT hr = SHGetFolderPathW(owner, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr,
                                  SHGFP_TYPE_CURRENT, path);
    if (FAILED(hr)) {
        // The shell reports the failure through the result only; keep a useful last error.
        auto code = static_cast<DWORD>(hr);
        // Results built by HRESULT_FROM_WIN32 give back their low 16-bit Win32 code; any other
        // failure becomes ERROR_PATH_NOT_FOUND.
        SetLastError((code & 0xFFFF0000u) == 0x80070000u ? (code & 0xFFFF) : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

} // namespace win32
