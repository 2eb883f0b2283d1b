/*
 * Checks the system facts a temporary machine reports: the Windows version and how it compares,
 * processor features and count, the user's name and language, and the system and shell folders.
 * Each TempMachine takes key=value settings, such as windows.major or user.name, and the calls
 * below answer from them. A test that needs a second machine scopes the first one in a block or a
 * loop. Every call is checked both for its answer and for the last-error code it leaves, including
 * the sizes it reports when a buffer is too small.
 */
#include "tests/support/temp_machine.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/sysinfo.h"
#include "win32/text.h"
#include "win32/windows.h" // the umbrella must stay self-consistent

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include <sched.h>

namespace fs = std::filesystem;
using namespace win32;

namespace {

TEST(SystemFacts, VersionRecords) {
    // A machine at version 5.1, build 2600, service pack 3; every field below comes from these
    // settings, except the platform id, which is NT though no setting names it.
    dvtest::TempMachine tm({"windows.major=5", "windows.minor=1", "windows.build=2600",
                            "windows.service_pack_major=3", "windows.csd_version=Service Pack 3"});
    OSVERSIONINFOEXW ex{};
    // The size field tells the call which record it was given; this is the extended one, so the
    // service pack fields are filled too.
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExW(&ex));
    EXPECT_EQ(ex.dwMajorVersion, 5u);
    EXPECT_EQ(ex.dwMinorVersion, 1u);
    EXPECT_EQ(ex.dwBuildNumber, 2600u);
    EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(ex.wServicePackMajor, 3);
    EXPECT_EQ(std::u16string(ex.szCSDVersion), u"Service Pack 3");

    // The short record is filled up to its own size and no further.
    unsigned char raw[sizeof(OSVERSIONINFOEXW)];
    // Fills the buffer with 0xAB so that any byte written past the short record shows up.
    std::memset(raw, 0xAB, sizeof raw);
    DWORD size = sizeof(OSVERSIONINFOW);
    std::memcpy(raw, &size, sizeof size);
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(raw)));
    OSVERSIONINFOW plain;
    std::memcpy(&plain, raw, sizeof plain);
    EXPECT_EQ(plain.dwMajorVersion, 5u);
    // The first byte past the short record keeps its fill.
    EXPECT_EQ(raw[sizeof(OSVERSIONINFOW)], 0xAB);

    // Each of these sizes matches neither record, including the larger ones, and each is refused
    // with ERROR_INSUFFICIENT_BUFFER.
    for (DWORD bad : {0u, 275u, 280u, 300u}) {
        std::memcpy(raw, &bad, sizeof bad);
        EXPECT_FALSE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(raw))) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    // The cast gives the null a definite record type.
    EXPECT_FALSE(GetVersionExW(static_cast<OSVERSIONINFOW*>(nullptr)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SystemFacts, VerifyVersionInfo) {
    // major.minor.spmajor.spminor as the machine gives it, the request, the answer.
    struct Case {
        const char* machine;
        DWORD type_mask;
        BYTE condition;
        // The requested major and minor are compared as one version, major first, as the two 6.2
        // cases below show.
        DWORD major, minor;
        WORD sp_major;
        bool holds;
    } const cases[] = {
        {"10.0.0", VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, 6, 0, 0, true},
        {"6.0.0", VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, 6, 0, 0, true},
        // 6.1 >= 6.2 fails on the minor version although the major is equal...
        {"6.1.0", VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, 6, 2, 0, false},
        // ... and 10.0 >= 6.2 holds although its minor version is lower.
        {"10.0.0", VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, 6, 2, 0, true},
        {"5.1.3", VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, 6, 0, 0, false},
        {"5.1.3", VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL, 5,
         1, 3, true},
        {"5.1.2", VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL, 5,
         1, 3, false},
        {"5.1.2", VER_MAJORVERSION | VER_MINORVERSION, VER_EQUAL, 5, 1, 3, true},
        {"5.1.2", VER_MAJORVERSION, VER_LESS, 6, 9, 9, true},
    };
    // In the VER_EQUAL case the service pack differs, yet the check holds, because only items
    // named in the type mask are compared; in the VER_LESS case, 5 < 6 on the major version
    // decides alone.
    for (const Case& c : cases) {
        unsigned major = 0, minor = 0, sp = 0;
        // Reads the three numbers of the machine text: "5.1.3" gives major 5, minor 1 and service
        // pack 3.
        std::sscanf(c.machine, "%u.%u.%u", &major, &minor, &sp);
        // A new machine for each case, so each comparison sees only its own settings.
        dvtest::TempMachine tm({"windows.major=" + std::to_string(major),
                                "windows.minor=" + std::to_string(minor),
                                "windows.service_pack_major=" + std::to_string(sp)});
        OSVERSIONINFOEXW want{};
        want.dwOSVersionInfoSize = sizeof want;
        want.dwMajorVersion = c.major;
        want.dwMinorVersion = c.minor;
        want.wServicePackMajor = c.sp_major;
        // Applies one condition to every item named in the type mask.
        ULONGLONG mask = VerSetConditionMask(0, c.type_mask, c.condition);
        // Cleared first, so a success is seen to leave the code at 0.
        SetLastError(0);
        EXPECT_EQ(VerifyVersionInfoW(&want, c.type_mask, mask), c.holds ? TRUE : FALSE)
            << c.machine << " against " << c.major << "." << c.minor << "." << c.sp_major;
        // A comparison that does not hold fails with ERROR_OLD_WIN_VERSION, not with a
        // bad-argument code.
        EXPECT_EQ(GetLastError(), c.holds ? 0u : ERROR_OLD_WIN_VERSION);
    }

    dvtest::TempMachine tm;
    OSVERSIONINFOEXW want{};
    want.dwOSVersionInfoSize = sizeof want;
    want.dwPlatformId = VER_PLATFORM_WIN32_NT;
    // The platform id compared as equal to NT holds on a machine with default settings.
    EXPECT_TRUE(VerifyVersionInfoW(&want, VER_PLATFORMID,
                                   VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL)));
    // Each item sits in its own three bits of the mask.
    EXPECT_EQ(VerSetConditionMask(0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL),
              0x1Bu);
    // An empty type mask is refused with ERROR_BAD_ARGUMENTS even when the condition mask is set.
    EXPECT_FALSE(VerifyVersionInfoW(&want, 0, 0x1B));
    EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
    // The build number is asked for but has no condition in the mask, which is refused the same
    // way.
    EXPECT_FALSE(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_BUILDNUMBER,
                                    VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
    EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
}

TEST(SystemFacts, ProcessorAndUser) {
    {
        // SSE2 is switched off, and the user Ana has language and locale id 0x040C.
        dvtest::TempMachine tm(
            {"processor.sse2=0", "user.name=Ana", "user.langid=0x040C", "user.lcid=0x040C"});
        EXPECT_FALSE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
        EXPECT_EQ(GetUserDefaultLangID(), 0x040C);
        EXPECT_EQ(GetUserDefaultLCID(), 0x040Cu);
        wchar_t name[8];
        // Room for 3 characters cannot hold "Ana" and its terminator.
        DWORD size = 3;
        EXPECT_FALSE(GetUserNameW(name, &size));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // On failure, size becomes the 4 characters needed, terminator included.
        EXPECT_EQ(size, 4u);
        ASSERT_TRUE(GetUserNameW(name, &size));
        EXPECT_STREQ(name, L"Ana");
        // On success, size also counts the terminator, so it stays 4.
        EXPECT_EQ(size, 4u);
    }
    dvtest::TempMachine tm({"processor.sse2=1"});
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
    // An unknown feature number reports the feature as absent.
    EXPECT_FALSE(IsProcessorFeaturePresent(12345));
}

// The count is what the process may run on, which a taskset or container narrows below the
// processors the host has online.
TEST(SystemFacts, ProcessorCountFollowsTheProcessAffinity) {
    // On 64-bit builds the record must have the 48-byte layout that callers expect.
    static_assert(sizeof(void*) != 8 || sizeof(SYSTEM_INFO) == 48);
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_EQ(info.dwPageSize, 4096u);
    // A null record is accepted, and the test goes on.
    GetSystemInfo(nullptr);

    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // Finds the lowest processor the process may run on.
    int first = 0;
    while (!CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // Pins the process to that one processor for the query.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    GetSystemInfo(&info);
    // The old set is restored before the checks, so a failed expectation cannot leave the process
    // pinned.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(info.dwNumberOfProcessors, 1u);
    // The mask is 1 whichever host processor was chosen, so it counts the allowed processors from
    // bit 0 rather than by host number.
    EXPECT_EQ(info.dwActiveProcessorMask, 1u);
}

TEST(SystemFacts, SystemFolders) {
    dvtest::TempMachine tm;
    struct Case {
        UINT (*query)(LPWSTR, UINT);
        const wchar_t* folder;
    };
    const Case cases[] = {
        {GetWindowsDirectoryW, L"C:\\Windows"},
        {GetSystemWindowsDirectoryW, L"C:\\Windows"},
        {GetSystemDirectoryW, L"C:\\Windows\\System32"},
    };
    for (const auto& c : cases) {
        // For C:\Windows, len is 10. A large buffer returns 10, a 10-character buffer returns 11
        // because the terminator needs room, and a null buffer of size 0 also returns 11.
        UINT len = static_cast<UINT>(std::wcslen(c.folder));
        wchar_t buf[MAX_PATH + 1];
        EXPECT_EQ(c.query(buf, MAX_PATH + 1), len);
        EXPECT_STREQ(buf, c.folder);
        EXPECT_EQ(c.query(buf, len), len + 1); // too short: the size needed
        EXPECT_EQ(c.query(nullptr, 0), len + 1);
    }
}

TEST(ShellFolders, EveryFolderTheProgramUses) {
    // Only the user name is set; the per-user folders below sit under C:\Users\Ana.
    dvtest::TempMachine tm({"user.name=Ana"});
    struct Case {
        int csidl;
        const wchar_t* path;
    };
    const Case cases[] = {
        {CSIDL_PROGRAMS,
         L"C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
        {CSIDL_PERSONAL, L"C:\\Users\\Ana\\Documents"},
        {CSIDL_STARTMENU, L"C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
        {CSIDL_DESKTOPDIRECTORY, L"C:\\Users\\Ana\\Desktop"},
        {CSIDL_COMMON_STARTMENU, L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
        {CSIDL_COMMON_PROGRAMS, L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
        {CSIDL_COMMON_DESKTOPDIRECTORY, L"C:\\Users\\Public\\Desktop"},
        {CSIDL_APPDATA, L"C:\\Users\\Ana\\AppData\\Roaming"},
        {CSIDL_COMMON_APPDATA, L"C:\\ProgramData"},
        {CSIDL_WINDOWS, L"C:\\Windows"},
        {CSIDL_SYSTEM, L"C:\\Windows\\System32"},
        {CSIDL_PROGRAM_FILES, L"C:\\Program Files"},
        {CSIDL_PROGRAM_FILES_COMMON, L"C:\\Program Files\\Common Files"},
        {CSIDL_COMMON_DOCUMENTS, L"C:\\Users\\Public\\Documents"},
    };
    for (const auto& c : cases) {
        // The machine was made for another user name: the folders of "Ana" come on demand.
        wchar_t buf[MAX_PATH];
        // CSIDL_FLAG_CREATE makes the folder if it is missing, so the plain call two lines down
        // then finds it.
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl | CSIDL_FLAG_CREATE, nullptr,
                                   SHGFP_TYPE_CURRENT, buf),
                  S_OK)
            << c.csidl;
        EXPECT_STREQ(buf, c.path);
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
        wchar_t special[MAX_PATH];
        // FALSE asks the call not to create the folder, which works because the flagged call
        // already made it.
        EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, special, c.csidl, FALSE));
        EXPECT_STREQ(special, c.path);
        // Each path is now a real directory on the machine.
        EXPECT_NE(GetFileAttributesW(c.path) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
    wchar_t buf[MAX_PATH] = L"junk";
    // 0x7F is a folder number the call does not know: it returns E_INVALIDARG and empties the
    // buffer rather than leaving "junk" in it.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, SHGFP_TYPE_CURRENT, buf), E_INVALIDARG);
    EXPECT_STREQ(buf, L"");
}

TEST(ShellFolders, MissingAndRemovedFolders) {
    // Removes two folders from the machine, one given by setting name and one by number; the loop
    // below checks both.
    dvtest::TempMachine tm({"switches.removed_shell_folders=common_appdata, 0x19"});
    wchar_t buf[MAX_PATH] = L"junk";
    // Taken away by the machine's switches: fails whatever the flags, and nothing is made.
    for (int csidl : {CSIDL_COMMON_APPDATA, CSIDL_COMMON_DESKTOPDIRECTORY}) {
        // A removed folder fails with the path-not-found HRESULT and empties the buffer.
        EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf),
                  HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
        EXPECT_STREQ(buf, L"");
        // It stays refused even with the create flag or the create argument.
        EXPECT_TRUE(FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, buf)));
        EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buf, csidl, TRUE));
    }
    // Missing on disk: E_FAIL, unless asked to create it.
    fs::remove_all(tm.host(L"C:\\Users\\Public\\Documents"));
    // A folder missing on disk gives E_FAIL, a different code from a removed folder.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_CURRENT, buf),
              E_FAIL);
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_COMMON_DOCUMENTS, FALSE));
    // CSIDL_FLAG_DONT_VERIFY skips the check: the path comes back, and nothing is made, as the
    // next line shows.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS | CSIDL_FLAG_DONT_VERIFY, nullptr,
                               SHGFP_TYPE_CURRENT, buf),
              S_OK);
    EXPECT_FALSE(fs::exists(tm.host(L"C:\\Users\\Public\\Documents")));
    // TRUE here creates the folder and returns its path.
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_COMMON_DOCUMENTS, TRUE));
    EXPECT_STREQ(buf, L"C:\\Users\\Public\\Documents");
    EXPECT_TRUE(fs::is_directory(tm.host(L"C:\\Users\\Public\\Documents")));
}

} // namespace
