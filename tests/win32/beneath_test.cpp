// The machine's paths never lead out of its drive: symbolic links planted inside it are
// followed only while they stay beneath the drive's folder. Every call that turns a Windows
// path into a host one is tried through a link to a host folder, a link to a host file, a
// link to nothing and a link that stays inside; the host folder must come out untouched.
#include "tests/support/temp_machine.h"
#include "win32/com.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/security.h"
#include "win32/shelllink.h"
#include "win32/text.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace win32;

namespace {

// Everything of a host folder: each entry's bytes (folders as "<dir>") and extended
// attribute names, links not followed.
std::map<std::string, std::string> host_state(const fs::path& root) {
    // Keys are paths relative to the root, and each entry adds a second key for its extended
    // attributes.
    std::map<std::string, std::string> out;
    // recursive_directory_iterator does not follow directory links by default, so a link would be
    // listed, not entered.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string key = e.path().lexically_relative(root).string();
        out[key] = e.is_directory() ? "<dir>" : dvtest::read_host_file(e.path());
        char names[256];
        // llistxattr reads the link itself. A failure and an empty list both record an empty
        // string.
        ssize_t n = ::llistxattr(e.path().c_str(), names, sizeof names);
        out[key + " xattrs"] = n > 0 ? std::string(names, static_cast<std::size_t>(n)) : "";
    }
    return out;
}

DWORD error_of(bool ok) {
    return ok ? ERROR_SUCCESS : GetLastError();
}

DWORD open_error(const wchar_t* path, DWORD access, DWORD disposition) {
    SetLastError(ERROR_SUCCESS);
    HANDLE h = CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(h);
    return ERROR_SUCCESS;
}

DWORD find_error(const wchar_t* pattern) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern, &data);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError();
    FindClose(h);
    return ERROR_SUCCESS;
}

DWORD start_error(const wchar_t* program, const wchar_t* folder) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Quoting the program keeps a path with spaces as a single first argument.
    std::wstring line = L"\"" + std::wstring(program) + L"\"";
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &si,
                        &pi))
        return GetLastError();
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return ERROR_SUCCESS;
}

// A target is set so that Save has something to write. The path is saved to when save is true and
// loaded otherwise, and the HRESULT is returned as is.
HRESULT shell_link(const wchar_t* path, bool save) {
    IShellLinkW* link = nullptr;
    if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                         reinterpret_cast<void**>(&link)) != S_OK)
        return E_FAIL;
    IPersistFile* file = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    link->SetPath(L"C:\\Windows\\notepad.exe");
    HRESULT hr = save ? file->Save(path, TRUE) : file->Load(path, STGM_READ);
    file->Release();
    link->Release();
    return hr;
}

class Beneath : public ::testing::Test {
protected:
    void SetUp() override {
        // The host folder the links point at, beside the machine's folder.
        outside = tm.root().parent_path() / (tm.root().filename().string() + "-host");
        fs::create_directories(outside / "dir");
        dvtest::write_host_file(outside / "canary.txt", "host file, not the machine's");
        // The literal is split because \x7F followed by E would be read as one longer hex escape.
        dvtest::write_host_file(outside / "canary.dll", "\x7F"
                                                        "ELF not a library");
        dvtest::write_host_file(outside / "canary.exe", "\x7F"
                                                        "ELF not a program");
        dvtest::write_host_file(outside / "canary.hiv", "not a hive");
        dvtest::write_host_file(outside / "dir" / "inner.txt", "inner");
        // The snapshot is taken before any Windows call and compared in TearDown.
        before = host_state(outside);

        ASSERT_TRUE(CreateDirectoryW(L"C:\\T", nullptr));
        ASSERT_TRUE(CreateDirectoryW(L"C:\\T\\Real", nullptr));
        HANDLE h = CreateFileW(L"C:\\T\\Real\\file.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        const fs::path t = tm.host(L"C:\\T");
        // The four links are a folder outside, a file outside, a missing name inside, and a folder
        // inside pointing at Real.
        fs::create_directory_symlink(outside, t / "Out"); // a folder outside
        fs::create_symlink("../../../" + outside.filename().string() + "/canary.txt",
                           t / "Out.txt");                     // a file outside
        fs::create_symlink("missing.txt", t / "Dangling.txt"); // nothing, inside
        fs::create_directory_symlink("Real", t / "In");        // a folder inside
        // COM is needed by shell_link's CoCreateInstance.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        // This runs after each test whatever its result, so any call that wrote through a link
        // fails the test here.
        EXPECT_EQ(host_state(outside), before) << "the host folder was changed";
        std::error_code ec;
        fs::remove_all(outside, ec);
    }

    // Backup and restore privileges are enabled so that RegSaveKeyW and RegRestoreKeyW get as far
    // as the path, and a refusal comes from where it leads.
    dvtest::TempMachine tm{{"token.enabled_privileges=SeBackupPrivilege,SeRestorePrivilege"}};
    fs::path outside;
    std::map<std::string, std::string> before;
};

TEST_F(Beneath, EveryCallRefusesAWayOutOfTheDrive) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Beneath", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    // A present but null DACL; SetFileSecurityW is tried with it below.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
    std::vector<BYTE> got(4096);

    using Call = std::function<DWORD(const wchar_t*)>;
    // Each entry returns a Win32 error code, 0 on success, so every call can be compared with
    // ERROR_ACCESS_DENIED.
    const std::map<std::string, Call> calls = {
        {"open for reading", [](auto p) { return open_error(p, GENERIC_READ, OPEN_EXISTING); }},
        {"open for writing", [](auto p) { return open_error(p, GENERIC_WRITE, OPEN_EXISTING); }},
        {"create always", [](auto p) { return open_error(p, GENERIC_WRITE, CREATE_ALWAYS); }},
        {"open always", [](auto p) { return open_error(p, GENERIC_WRITE, OPEN_ALWAYS); }},
        {"create new", [](auto p) { return open_error(p, GENERIC_WRITE, CREATE_NEW); }},
        {"create folder", [](auto p) { return error_of(CreateDirectoryW(p, nullptr)); }},
        {"remove folder", [](auto p) { return error_of(RemoveDirectoryW(p)); }},
        {"delete", [](auto p) { return error_of(DeleteFileW(p)); }},
        {"move away", [](auto p) { return error_of(MoveFileW(p, L"C:\\T\\moved")); }},
        {"move there", [](auto p) { return error_of(MoveFileW(L"C:\\T\\Real\\file.txt", p)); }},
        {"copy away", [](auto p) { return error_of(CopyFileW(p, L"C:\\T\\copied", FALSE)); }},
        {"copy there",
         [](auto p) { return error_of(CopyFileW(L"C:\\T\\Real\\file.txt", p, FALSE)); }},
        {"get attributes",
         [](auto p) {
             return GetFileAttributesW(p) == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
         }},
        {"set attributes",
         [](auto p) { return error_of(SetFileAttributesW(p, FILE_ATTRIBUTE_HIDDEN)); }},
        {"find", [](auto p) { return find_error((std::wstring(p) + L"\\*").c_str()); }},
        {"get security",
         [&](auto p) {
             DWORD needed = 0;
             return error_of(GetFileSecurityW(p, DACL_SECURITY_INFORMATION, got.data(),
                                              static_cast<DWORD>(got.size()), &needed));
         }},
        {"set security",
         [&](auto p) { return error_of(SetFileSecurityW(p, DACL_SECURITY_INFORMATION, &sd)); }},
        {"load library", [](auto p) { return LoadLibraryExW(p, nullptr, 0) ? 0 : GetLastError(); }},
        {"start program", [](auto p) { return start_error(p, nullptr); }},
        {"start in folder",
         [](auto p) { return start_error(L"C:\\Windows\\System32\\advapi32.dll", p); }},
        {"save shell link",
         [](auto p) { return static_cast<DWORD>(shell_link(p, true) & 0xFFFF); }},
        {"load shell link",
         [](auto p) { return static_cast<DWORD>(shell_link(p, false) & 0xFFFF); }},
        {"save key", [&](auto p) { return static_cast<DWORD>(RegSaveKeyW(key, p, nullptr)); }},
        {"restore key", [&](auto p) { return static_cast<DWORD>(RegRestoreKeyW(key, p, 0)); }},
        {"temporary name",
         [](auto p) {
             wchar_t name[MAX_PATH];
             // With unique 0 the call creates the file in folder p, so this also tries a write
             // through the link.
             return GetTempFileNameW(p, L"dv", 0, name) ? 0 : GetLastError();
         }},
    };
    // Through the folder link: the existing host file, a new name, the host's sub-folder.
    const wchar_t* const outside_paths[] = {
        L"C:\\T\\Out\\canary.txt", L"C:\\T\\Out\\new.txt",
        L"C:\\T\\Out\\dir",        L"C:\\T\\Out",
        L"C:\\T\\Out.txt",         L"C:\\T\\In\\..\\Out\\canary.dll"};
    for (const auto& [name, call] : calls) {
        for (const wchar_t* path : outside_paths) {
            // Those two add an extension to a last name without one ("C:\T\Out.dll"); the
            // library and program names are tried below.
            std::wstring_view p = path;
            if ((name == "start program" || name == "load library") &&
                (p.ends_with(L".txt") || p.ends_with(L"\\Out")))
                continue;
            // Even names that do not exist on the host, such as new.txt, must give access denied
            // rather than file not found.
            EXPECT_EQ(call(path), ERROR_ACCESS_DENIED) << name << " " << to_utf8(path);
        }
    }
    // The library, program and hive are tried here by their full names, which the loop skips for
    // these calls.
    EXPECT_EQ(calls.at("load library")(L"C:\\T\\Out\\canary.dll"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(calls.at("start program")(L"C:\\T\\Out\\canary.exe"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(calls.at("restore key")(L"C:\\T\\Out\\canary.hiv"), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

// A link to nothing inside the drive: opening finds nothing (2), and nothing is created
// through it (5): the file would live under a name the caller never gave.
TEST_F(Beneath, NothingIsCreatedThroughALinkToNothing) {
    struct Case {
        DWORD access, disposition, error;
    } const cases[] = {
        {GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {GENERIC_WRITE, CREATE_NEW, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(open_error(L"C:\\T\\Dangling.txt", c.access, c.disposition), c.error)
            << c.disposition;
    // GetFileAttributesW on the dangling link reports not found, just like opening it for reading.
    EXPECT_EQ(GetFileAttributesW(L"C:\\T\\Dangling.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Beneath", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    EXPECT_EQ(RegSaveKeyW(key, L"C:\\T\\Dangling.txt", nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    // The link's target, missing.txt, must still not exist on the host after all the refused
    // creates.
    EXPECT_FALSE(fs::exists(tm.host(L"C:\\T") / "missing.txt"));
}

// Links that stay inside the drive keep working, and the listing of a folder describes a link
// that leads out by itself, without reading what is behind it.
TEST_F(Beneath, LinksInsideTheDriveKeepWorking) {
    EXPECT_EQ(open_error(L"C:\\T\\In\\file.txt", GENERIC_WRITE, OPEN_EXISTING), ERROR_SUCCESS);
    EXPECT_EQ(open_error(L"C:\\T\\In\\new.txt", GENERIC_WRITE, CREATE_NEW), ERROR_SUCCESS);
    // A file created through In lands in Real's host folder.
    EXPECT_TRUE(fs::exists(tm.host(L"C:\\T\\Real\\new.txt")));
    EXPECT_TRUE(CreateDirectoryW(L"C:\\T\\In\\Sub", nullptr));
    EXPECT_TRUE(SetFileAttributesW(L"C:\\T\\In\\file.txt", FILE_ATTRIBUTE_HIDDEN));
    // The attributes set through the link are seen through the real path. They read back as
    // exactly HIDDEN, with no other bit set.
    EXPECT_EQ(GetFileAttributesW(L"C:\\T\\Real\\file.txt"), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(MoveFileW(L"C:\\T\\In\\new.txt", L"C:\\T\\In\\Sub\\moved.txt"));
    EXPECT_TRUE(DeleteFileW(L"C:\\T\\In\\Sub\\moved.txt"));

    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(L"C:\\T\\*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::map<std::wstring, DWORD> listed;
    do
        listed[data.cFileName] = data.dwFileAttributes;
    while (FindNextFileW(h, &data));
    FindClose(h);
    EXPECT_EQ(listed[L"In"], FILE_ATTRIBUTE_DIRECTORY);
    // Links that lead out, or lead nowhere, are listed only as reparse points without the
    // directory bit. In, which stays inside, is described by its target as a directory.
    EXPECT_EQ(listed[L"Out"], FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(listed[L"Out.txt"], FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(listed[L"Dangling.txt"], FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace
