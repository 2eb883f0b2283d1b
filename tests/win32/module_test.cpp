/*
 * Tests the machine's module loader inside a test machine. It covers load counting of the system
 * advapi32, whose exports act on the program's own token and last error, and a setting that
 * removes exports in this process and in child processes. It also covers loading files held open
 * against writers, the search-folder flags, and the loader's error codes. Fixture tests get a
 * fresh machine in tm; the others build their own TempMachine so settings can be passed in, and
 * run starts a probe and returns its output.
 */
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/security.h"
#include "win32/text.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace win32;
namespace fs = std::filesystem;

namespace {

using dvtest::run;

using ModuleTest = dvtest::MachineTest;

TEST_F(ModuleTest, SystemAdvapi32IsTheProjectsModuleAndForwardsToTheLayer) {
    EXPECT_EQ(GetModuleHandleW(L"advapi32.dll"), nullptr);
    HMODULE h = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetModuleHandleW(L"ADVAPI32"), h);
    // A load by full path resolves to the module already loaded, so the first FreeLibrary below
    // leaves it in place.
    EXPECT_EQ(LoadLibraryW(L"C:\\Windows\\System32\\advapi32.dll"), h); // counted twice now
    wchar_t path[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(h, path, MAX_PATH), 32u);
    EXPECT_STREQ(path, L"C:\\Windows\\System32\\advapi32.dll");
    // With room for 10 characters the call returns the buffer size, sets ERROR_INSUFFICIENT_BUFFER
    // and keeps 9 characters plus the terminator, giving C:\Window.
    EXPECT_EQ(GetModuleFileNameW(h, path, 10), 10u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(path, L"C:\\Window");

    // Through the module the program's own token answers.
    using CheckFn = BOOL (*)(HANDLE, PSID, BOOL*);
    auto check = reinterpret_cast<CheckFn>(GetProcAddress(h, "CheckTokenMembership"));
    ASSERT_NE(check, nullptr);
    SidBytes admins = sid_from_string("S-1-5-32-544");
    BOOL member = FALSE;
    // A null token handle makes the check use the program's own token, and the fixture's token is
    // a member of the Administrators SID S-1-5-32-544.
    ASSERT_TRUE(check(nullptr, admins.data(), &member));
    EXPECT_TRUE(member);
    using LookupFn = BOOL (*)(LPCWSTR, LPCWSTR, LUID*);
    auto lookup = reinterpret_cast<LookupFn>(GetProcAddress(h, "LookupPrivilegeValueW"));
    ASSERT_NE(lookup, nullptr);
    LUID luid{};
    // The privilege lookup fails inside the module, yet the error it sets is what this program's
    // GetLastError reads.
    EXPECT_FALSE(lookup(nullptr, L"SeNothing", &luid));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE); // the program's last error

    EXPECT_EQ(GetProcAddress(h, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // The first free drops the count to one and the module stays; the second unloads it; a third
    // on the stale handle fails.
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(GetModuleHandleW(L"advapi32.dll"), h);
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(GetModuleHandleW(L"advapi32.dll"), nullptr);
    EXPECT_FALSE(FreeLibrary(h));
}

TEST(ModuleSwitch, EntryPointLeftOutGives127InEveryProcess) {
    {
        // A module of an earlier machine, never freed, is not the one of the next machine.
        dvtest::TempMachine earlier;
        // Left loaded on purpose: if the next machine reused this module, CheckTokenMembership
        // would still be found there despite the switch.
        ASSERT_NE(LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
    }
    dvtest::TempMachine tm(
        {"switches.removed_advapi32_exports=CheckTokenMembership, RevertToSelf"});
    HMODULE h = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetProcAddress(h, "CheckTokenMembership"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(h, "RevertToSelf"), nullptr);
    EXPECT_NE(GetProcAddress(h, "AccessCheck"), nullptr);
    FreeLibrary(h);
    // The probe is a child process on the same machine, so the switch reaches later processes too;
    // it prints error=<code> or found.
    const std::string probe = std::string(DV_PROBE) + " proc advapi32.dll ";
    EXPECT_EQ(run(probe + "CheckTokenMembership"), "error=127\n");
    EXPECT_EQ(run(probe + "ImpersonateSelf"), "found\n");

    // Taking the switch away gives the entry point back.
    tm.machine().set_setting("switches", "removed_advapi32_exports", "");
    EXPECT_EQ(run(probe + "CheckTokenMembership"), "found\n");
}

// A file this process holds against writers and deleters stays at its name on Windows, so
// loading that name loads it; a host process may rename another library over the name, and
// still the held file is what is loaded. A second held library loaded while the first stays
// loaded is itself, not the first one again.
TEST_F(ModuleTest, HeldFileIsWhatLoadingItsNameLoads) {
    const fs::path advapi32 = tm.host(L"C:\\Windows\\System32\\advapi32.dll");
    const std::wstring first = L"C:\\Temp\\first.dll", second = L"C:\\Temp\\second.dll";
    fs::create_directories(tm.host(L"C:\\Temp"));
    fs::copy_file(DV_TEST_MODULE, tm.host(first));
    fs::copy_file(advapi32, tm.host(second));
    // Sharing only FILE_SHARE_READ is what refuses writers and deleters while the handle is open.
    auto hold = [](const std::wstring& path) {
        return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    };
    HANDLE heldFirst = hold(first);
    ASSERT_NE(heldFirst, INVALID_HANDLE_VALUE);
    fs::copy_file(advapi32, tm.host(L"C:\\Temp\\swap.dll"));
    // The host-side rename puts an advapi32 copy at the held name, yet the load below still gets
    // the test module with DvTestValue.
    fs::rename(tm.host(L"C:\\Temp\\swap.dll"), tm.host(first));
    HMODULE one = LoadLibraryW(first.c_str());
    ASSERT_NE(one, nullptr);
    EXPECT_NE(GetProcAddress(one, "DvTestValue"), nullptr);
    EXPECT_EQ(GetProcAddress(one, "CheckTokenMembership"), nullptr);
    wchar_t name[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(one, name, MAX_PATH), 0u);
    EXPECT_EQ(std::wstring(name), first);
    CloseHandle(heldFirst); // the module stays loaded

    HANDLE heldSecond = hold(second);
    ASSERT_NE(heldSecond, INVALID_HANDLE_VALUE);
    HMODULE two = LoadLibraryW(second.c_str());
    ASSERT_NE(two, nullptr);
    // A distinct handle with advapi32's exports shows the second held file was not taken for the
    // first loaded module.
    EXPECT_NE(two, one);
    EXPECT_NE(GetProcAddress(two, "CheckTokenMembership"), nullptr);
    CloseHandle(heldSecond);
    EXPECT_TRUE(FreeLibrary(two));
    EXPECT_TRUE(FreeLibrary(one));
}

TEST_F(ModuleTest, SystemFolderFlagNeverLoadsTheCopyBesideTheProgram) {
    // The program runs from C:\App, with its own dvtest.dll and advapi32.dll beside it.
    ASSERT_TRUE(CreateDirectoryW(L"C:\\App", nullptr));
    fs::copy_file(DV_PROBE, tm.host(L"C:\\App\\probe.exe"));
    fs::copy_file(DV_TEST_MODULE, tm.host(L"C:\\App\\dvtest.dll"));
    fs::copy_file(DV_TEST_MODULE, tm.host(L"C:\\App\\advapi32.dll"));
    fs::copy_file(DV_TEST_MODULE, tm.host(L"C:\\Windows\\System32\\dvtest.dll"));
    // probe.exe lives in C:\App, so that folder is the program's own folder in the search; doubled
    // backslashes reach the probe as single ones through the shell.
    const std::string probe = tm.host(L"C:\\App\\probe.exe").string() + " load ";
    int status = -1;
    // Flag 0x800 picks the System32 copy though one sits beside the program; 0x200 and flags 0
    // pick the program's folder.
    EXPECT_EQ(run(probe + "dvtest.dll 0x800", &status), "C:\\Windows\\System32\\dvtest.dll\n");
    EXPECT_EQ(run(probe + "dvtest 0", &status), "C:\\App\\dvtest.dll\n");
    EXPECT_EQ(run(probe + "dvtest.dll 0x200", &status), "C:\\App\\dvtest.dll\n");
    EXPECT_EQ(run(probe + "advapi32.dll 0", &status), "C:\\Windows\\System32\\advapi32.dll\n");
    // A full path is loaded as given; 0x800 does not redirect it.
    EXPECT_EQ(run(probe + "C:\\\\App\\\\advapi32.dll 0x800", &status), "C:\\App\\advapi32.dll\n");
    // A missing full path makes the probe exit with the loader's error as its status.
    run(probe + "C:\\\\App\\\\missing.dll 0x800", &status);
    EXPECT_EQ(status, static_cast<int>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleTest, LoaderErrors) {
    EXPECT_EQ(LoadLibraryW(L"C:\\Nowhere\\x.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(L"nothing_of_that_name.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    dvtest::write_host_file(tm.host(L"C:\\Windows\\System32\\text.dll"), "not a module");
    EXPECT_EQ(LoadLibraryExW(L"text.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(LoadLibraryExW(L"dvtest.dll", nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A handle value the loader never gave out yields ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x1000), "x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // kernel32 is always there, with what programs look up at run time.
    HMODULE k = GetModuleHandleW(L"Kernel32");
    ASSERT_NE(k, nullptr);
    EXPECT_NE(GetProcAddress(k, "GetSystemWindowsDirectoryW"), nullptr);
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

} // namespace
