// Item-id lists of the machine's folders and the special folders, as the folder dialog and
// its callers exchange them.
#include "tests/support/temp_machine.h"
#include "win32/com.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/shellfolder.h"
#include "win32/text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace win32;

namespace {

std::wstring path_of(PCIDLIST_ABSOLUTE list, BOOL* ok = nullptr) {
    // Prefilled with '?' so a failing call that left the buffer untouched would return "?"; tests
    // expecting "" thus check that failure clears it.
    wchar_t path[MAX_PATH] = {L'?'};
    BOOL result = SHGetPathFromIDListW(list, path);
    if (ok)
        *ok = result;
    return path;
}

TEST(ShellFolder, SpecialFolderLocations) {
    // Under this setting the CSIDL_APPDATA case below expects ERROR_PATH_NOT_FOUND.
    dvtest::TempMachine tm({"switches.removed_shell_folders=0x1A"});
    struct Case {
        int csidl;
        HRESULT status;
        bool has_path;
        std::wstring path;
    } cases[] = {
        {CSIDL_COMMON_PROGRAMS, S_OK, true,
         L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
        {CSIDL_PROGRAM_FILES, S_OK, true, L"C:\\Program Files"},
        {CSIDL_DRIVES, S_OK, false, L""}, // the computer: no file-system path
        {CSIDL_APPDATA, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), false, L""},
        {0x7F, E_INVALIDARG, false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csidl);
        // A non-null sentinel, so each failure must visibly reset the list to nullptr.
        PIDLIST_ABSOLUTE list = reinterpret_cast<PIDLIST_ABSOLUTE>(1);
        EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, c.csidl, &list), c.status);
        if (FAILED(c.status)) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        BOOL ok = TRUE;
        EXPECT_EQ(path_of(list, &ok), c.path);
        // CSIDL_DRIVES yields a list, but SHGetPathFromIDListW returns FALSE for it.
        EXPECT_EQ(ok != FALSE, c.has_path);
        ILFree(list);
    }

    // The desktop is the empty list; its path is the desktop folder.
    PIDLIST_ABSOLUTE desktop = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
    // The empty list is just its 2-byte terminator.
    EXPECT_EQ(ILGetSize(desktop), 2u);
    std::wstring path = path_of(desktop);
    // "\\Desktop" is 8 characters, so the last 8 of the path are compared.
    EXPECT_EQ(path.substr(path.size() - 8), L"\\Desktop");
    ILFree(desktop);
}

TEST(ShellFolder, ListsOfPathsRoundTrip) {
    dvtest::TempMachine tm;
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Ünïcode Folder", nullptr));
    // Relative names such as "Common Files" resolve against this directory.
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Program Files"));
    struct Case {
        const wchar_t* given;
        const wchar_t* path; // null: no list
    } cases[] = {
        {L"C:\\Ünïcode Folder\\", L"C:\\Ünïcode Folder"},
        {L"c:\\", L"C:\\"},
        {L"Common Files", L"C:\\Program Files\\Common Files"},
        {L"C:\\Missing", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.given));
        // A trailing backslash is dropped, "c:\\" comes back as "C:\\", and a missing or empty
        // path gives a null list.
        PIDLIST_ABSOLUTE list = ILCreateFromPathW(c.given);
        if (!c.path) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(path_of(list), c.path);
        ILFree(list);
    }
}

TEST(ShellFolder, ADamagedOrForeignListHasNoPath) {
    dvtest::TempMachine tm;
    // An item of a kind the layer does not make, then a terminator.
    const unsigned char foreign[] = {5, 0, 'Z', 'a', 0, 0, 0};
    BOOL ok = TRUE;
    EXPECT_EQ(path_of(reinterpret_cast<PCIDLIST_ABSOLUTE>(foreign), &ok), L"");
    EXPECT_FALSE(ok);
    // A null list with a null buffer returns FALSE.
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, nullptr));
    EXPECT_EQ(path_of(nullptr, &ok), L"");
    EXPECT_FALSE(ok);
    // A null output pointer is rejected with E_INVALIDARG.
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, nullptr), E_INVALIDARG);
}

TEST(ShellFolder, WithoutWindowSystemTheDialogCannotBeShown) {
    dvtest::TempMachine tm;
    BROWSEINFOW info = {};
    // Both a zeroed BROWSEINFOW and a null pointer give no list.
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    EXPECT_EQ(SHBrowseForFolderW(nullptr), nullptr);

    // The drives of the machine, for the dialog's tree.
    wchar_t drives[16] = {};
    // The list is "C:\\", its null and a final null; 3 + 1 = 4 is returned, without the final
    // null. A 4-character buffer cannot hold that final null, so the call returns the 5 it needs.
    EXPECT_EQ(GetLogicalDriveStringsW(16, drives), 4u);
    EXPECT_EQ(std::wstring(drives), L"C:\\");
    EXPECT_EQ(GetLogicalDriveStringsW(4, drives), 5u);
}

} // namespace
