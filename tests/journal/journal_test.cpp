/*
 * Tests of InstallJournal, which records each change an installation makes (files, folders,
 * shortcuts, the uninstall key) and undoes them on Rollback, newest first. A Record call opens an
 * entry and CloseEntry(success[, path]) closes it; Rollback undoes the entries, deletes the
 * backups and leaves the list empty. A file that is replaced is moved aside into a backup in the
 * temporary folder; one that is kept in place is copied there instead. previousEntries holds the
 * earlier installation's entries, which shortcut recording and ContainsInstalledFile consult but
 * Rollback leaves alone.
 */
#include "journal/journal.h"

#include "dv/security.h"
#include "identity/product.h"
#include "tests/journal/support.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/registry.h"
#include "win32/shellnotify.h"
#include "win32/text.h"
#include "win32/token.h"

#include <functional>
#include <gtest/gtest.h>

using namespace win32;
using namespace jtest;

namespace {

using JournalTest = dvtest::MachineTest;

// Reduces entries to kind and path so that a whole expected list can be compared in one check,
// ignoring succeeded, detail and backups.
std::vector<std::pair<std::int32_t, std::wstring>> kinds_and_paths(const JournalList& list) {
    std::vector<std::pair<std::int32_t, std::wstring>> out;
    for (const auto& e : list)
        out.emplace_back(e.kind, e.path);
    return out;
}

// Whoever owns a folder where the package puts a file keeps it where it is, as it is.
TEST_F(JournalTest, AFolderInAFilesPlaceIsNeverRecordedNorTouched) {
    put_file(L"C:\\App\\main.exe\\notes.txt", "a person's notes");
    const dvtest::Snapshot before = dvtest::snapshot();
    // Both ways of recording must refuse a folder in the same way, and after each rollback the
    // machine must still equal the snapshot taken before the loop, so neither the folder nor the
    // notes inside it may change.
    for (const bool keepInPlace : {false, true}) {
        InstallJournal journal;
        // Clearing the error first proves that RecordFile itself set ERROR_DIRECTORY_NOT_SUPPORTED
        // rather than some earlier call.
        SetLastError(0);
        EXPECT_FALSE(journal.RecordFile(L"C:\\App\\main.exe", 1, keepInPlace));
        EXPECT_EQ(GetLastError(), ERROR_DIRECTORY_NOT_SUPPORTED);
        EXPECT_TRUE(journal.entries.empty());
        EXPECT_FALSE(journal.entryOpen);
        journal.Rollback();
        EXPECT_EQ(dvtest::diff(before, dvtest::snapshot()), "") << keepInPlace;
    }
}

TEST_F(JournalTest, RecordFileCreatesOnlyTheMissingFoldersBeforeItsEntry) {
    ASSERT_TRUE(CreateDirectoryW(L"C:\\A", nullptr));
    InstallJournal journal;
    // C:\A exists already, so only the file's own entry appears: it is open, has succeeded 0 and
    // detail 1 (the number passed), and has no backup because no file was there before.
    journal.RecordFile(L"C:\\A\\f.txt", 1, false);
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_TRUE(journal.entryOpen);
    const JournalEntry& only = journal.entries.back();
    EXPECT_EQ(only.kind, JournalEntry::file);
    EXPECT_EQ(only.detail, 1);
    EXPECT_EQ(only.succeeded, 0);
    EXPECT_TRUE(only.backupPath.empty());

    // Closing first keeps the next recording from leaving this entry failed. The second path needs
    // B and C, so two folder entries come before the file, outermost first, and none is made for
    // C:\A, which already existed.
    journal.CloseEntry(true);
    journal.RecordFile(L"C:\\A\\B\\C\\g.txt", 3, false);
    using P = std::pair<std::int32_t, std::wstring>;
    EXPECT_EQ(kinds_and_paths(journal.entries),
              (std::vector<P>{{JournalEntry::file, L"C:\\A\\f.txt"},
                              {JournalEntry::folder, L"C:\\A\\B"},
                              {JournalEntry::folder, L"C:\\A\\B\\C"},
                              {JournalEntry::file, L"C:\\A\\B\\C\\g.txt"}}));
    // Folder entries are closed at once with succeeded 1 and detail -1; only the file's entry is
    // left open.
    auto folder = std::next(journal.entries.begin());
    EXPECT_EQ(folder->succeeded, 1);
    EXPECT_EQ(folder->detail, -1);
    EXPECT_TRUE(journal.entryOpen);
    EXPECT_NE(attributes(L"C:\\A\\B\\C") & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // The shell hears of each folder made.
    std::vector<std::wstring> made;
    // Only the SHCNE_MKDIR events are kept, and they must come in creation order, B before C.
    for (const auto& n : read_shell_notifications())
        if (n.event == SHCNE_MKDIR)
            made.push_back(n.item1);
    EXPECT_EQ(made, (std::vector<std::wstring>{L"C:\\A\\B", L"C:\\A\\B\\C"}));
}

TEST_F(JournalTest, CreateFoldersStopsAtTheFirstFolderItCannotMake) {
    // Because x is a file, the first folder (C:\A\x\y) cannot be made: no entry is recorded,
    // nothing deeper is tried and no entry stays open.
    put_file(L"C:\\A\\x", "a file where a folder should be");
    InstallJournal journal;
    journal.CreateFolders(L"C:\\A\\x\\y\\z");
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_FALSE(exists(L"C:\\A\\x\\y"));
    EXPECT_FALSE(journal.entryOpen);
}

TEST_F(JournalTest, ReadOnlyFileIsMovedAsideAndComesBackWithItsAttribute) {
    // Replacing a read-only file moves it aside, so its place is free. The backup keeps both its
    // bytes and the read-only attribute.
    put_file(L"C:\\App\\main.exe", "old program", FILE_ATTRIBUTE_READONLY);
    InstallJournal journal;
    journal.RecordFile(L"C:\\App\\main.exe", 1, false);
    const std::wstring backup = journal.entries.back().backupPath;
    ASSERT_EQ(backup_files(), std::vector<std::wstring>{backup});
    EXPECT_FALSE(exists(L"C:\\App\\main.exe"));
    EXPECT_EQ(file_bytes(backup), "old program");
    EXPECT_NE(attributes(backup) & FILE_ATTRIBUTE_READONLY, 0u);

    // The new file is read-only too. Rollback must still remove it, move the backup back with its
    // attribute, and leave no backup behind.
    put_file(L"C:\\App\\main.exe", "new program", FILE_ATTRIBUTE_READONLY);
    journal.CloseEntry(true);
    journal.Rollback();
    EXPECT_EQ(file_bytes(L"C:\\App\\main.exe"), "old program");
    EXPECT_NE(attributes(L"C:\\App\\main.exe") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(backup_files().empty());
    EXPECT_TRUE(journal.entries.empty());
}

TEST_F(JournalTest, KeptFileIsCopiedAndBothKeepTheirAttributes) {
    // When the file is kept in place, the original stays with its bytes and attributes, and the
    // backup is a copy that also keeps hidden and read-only.
    const DWORD hidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    put_file(L"C:\\Data\\shared.dat", "shared", hidden);
    InstallJournal journal;
    journal.RecordFile(L"C:\\Data\\shared.dat", 3, true);
    const std::wstring backup = journal.entries.back().backupPath;
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(file_bytes(L"C:\\Data\\shared.dat"), "shared");
    EXPECT_EQ(file_bytes(backup), "shared");
    EXPECT_EQ(attributes(L"C:\\Data\\shared.dat") & hidden, hidden);
    EXPECT_EQ(attributes(backup) & hidden, hidden);
}

// A kept file belongs to the user: whatever happened to it during the installation, the
// rollback leaves the same file with its bytes, attributes and access list, and never deletes
// it, with or without a backup.
TEST(JournalKeptFile, RollbackLeavesTheUsersFileAsItWas) {
    const std::wstring shared = L"C:\\ProgramData\\Shared\\palette.dat";
    struct Case {
        const char* name;
        bool backup;
        std::function<void()> change;
        bool sameFile; // false: the installation removed it, and its copy comes back
    };
    // Changes the file's access list, which the snapshot compares along with bytes and attributes.
    // The mask is passed as it stands.
    const auto open_up = [&] { ASSERT_TRUE(dv::grant_users_access(shared.c_str(), 0x13019F)); };
    const Case cases[] = {
        {"opened up", true, open_up, true},
        {"opened up, no backup", false, open_up, true},
        {"written over", true,
         [&] {
             ASSERT_TRUE(SetFileAttributesW(shared.c_str(), FILE_ATTRIBUTE_NORMAL));
             put_file(shared, "written over");
         },
         true},
        {"removed", true,
         [&] {
             ASSERT_TRUE(SetFileAttributesW(shared.c_str(), FILE_ATTRIBUTE_NORMAL));
             ASSERT_TRUE(DeleteFileW(shared.c_str()));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own TempMachine, so it starts from a machine untouched by the
        // previous case.
        dvtest::TempMachine tm;
        // A temporary folder that does not exist leaves no room for a backup, as the unique-name
        // test below shows, so this case checks a rollback without a copy.
        if (!c.backup)
            tm.machine().set_setting("user", "temp_path", "C:\\NoSuchTemp\\");
        put_file(shared, "the user's palette", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
        const dvtest::Snapshot before = dvtest::snapshot();

        InstallJournal journal;
        journal.RecordFile(shared, 3, true);
        // There must be a backup exactly when the case asks for one.
        ASSERT_EQ(journal.entries.back().backupPath.empty(), !c.backup);
        journal.CloseEntry(true);
        c.change();
        journal.Rollback();

        dvtest::Snapshot after = dvtest::snapshot();
        // A removed file that comes back from its copy is a different file, so only its identity
        // may differ. Copying the identity from before makes the comparison ignore it, while
        // bytes, attributes and access list still count.
        if (!c.sameFile) {
            const std::string name = "drive_c/ProgramData/Shared/palette.dat";
            after.entries[name].identity = before.entries.at(name).identity;
        }
        EXPECT_TRUE(before == after) << dvtest::diff(before, after);
    }
}

// If the kept file cannot be put back, the backup is the only copy of the user's data, so it must
// survive the rollback.
TEST_F(JournalTest, AKeptFileThatCannotBePutBackKeepsItsBackup) {
    put_file(L"C:\\Data\\shared.dat", "the user's data");
    InstallJournal journal;
    journal.RecordFile(L"C:\\Data\\shared.dat", 3, true);
    const std::wstring backup = journal.entries.back().backupPath;
    put_file(L"C:\\Data\\shared.dat", "damaged");
    // Another program holds the file without sharing it.
    HANDLE held = CreateFileW(L"C:\\Data\\shared.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle stays open through Rollback and is closed only afterwards, so the put-back fails
    // while the file is held.
    journal.Rollback();
    CloseHandle(held);
    EXPECT_EQ(file_bytes(backup), "the user's data");
    EXPECT_EQ(file_bytes(L"C:\\Data\\shared.dat"), "damaged");
}

TEST_F(JournalTest, NoBackupWithoutRoomForAUniqueNameInTheTemporaryFolder) {
    put_file(L"C:\\App\\f.txt", "stays");
    // Lengths with the trailing backslash; a unique name adds "dv", four digits and ".tmp".
    struct Case {
        // Whether the test creates the folder before trying it.
        std::wstring folder;
        bool exists;
        // Whether a unique name can be made there. GetTempFileNameW is checked against this below,
        // so MakeBackup is held to the same boundary as the system call.
        bool usable;
    };
    const Case cases[] = {
        {L"C:\\" + std::wstring(242, L'a') + L"\\", true, true},   // 246
        {L"C:\\" + std::wstring(243, L'b') + L"\\", true, false},  // 247
        {L"C:\\" + std::wstring(300, L'c') + L"\\", false, false}, // over MAX_PATH
        {L"C:\\NoSuchTemp\\", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.folder.size()) + " characters");
        if (c.exists) {
            ASSERT_TRUE(CreateDirectoryW(c.folder.c_str(), nullptr));
        }
        tm.machine().set_setting("user", "temp_path", to_utf8(c.folder));
        // Looks for any name starting with dv in the root of C:, to catch a backup name placed
        // there when the temporary folder cannot be used.
        const auto in_root = [] {
            WIN32_FIND_DATAW data{};
            HANDLE find = FindFirstFileW(L"C:\\dv*", &data);
            if (find != INVALID_HANDLE_VALUE)
                FindClose(find);
            return find != INVALID_HANDLE_VALUE;
        };

        wchar_t name[MAX_PATH] = {};
        // With 0 as the unique number the call creates the file, so a successful name is deleted
        // again to leave the folder as it was.
        const bool named = GetTempFileNameW(c.folder.c_str(), L"dv", 0, name) != 0;
        EXPECT_EQ(named, c.usable);
        if (named) {
            EXPECT_TRUE(DeleteFileW(name));
        }

        // Asking for a fresh name without a file: it is empty when the folder cannot hold one, and
        // otherwise begins with the folder.
        const std::wstring fresh = MakeBackup(std::nullopt, false).path;
        EXPECT_EQ(fresh.empty(), !c.usable);
        EXPECT_EQ(fresh.substr(0, c.folder.size()), fresh.empty() ? L"" : c.folder);
        // With a file the backup moves it away. The test moves it back, so every case starts with
        // f.txt in its place.
        const std::wstring moved = MakeBackup(L"C:\\App\\f.txt", false).path; // let go
        EXPECT_EQ(moved.empty(), !c.usable);
        if (!moved.empty()) {
            EXPECT_EQ(file_bytes(moved), "stays");
            ASSERT_TRUE(MoveFileW(moved.c_str(), L"C:\\App\\f.txt"));
        }
        EXPECT_EQ(file_bytes(L"C:\\App\\f.txt"), "stays");
        EXPECT_FALSE(in_root()); // no name made elsewhere instead
    }
}

TEST_F(JournalTest, ASecondRecordingLeavesTheFirstEntryFailed) {
    InstallJournal journal;
    journal.CloseEntry(true); // nothing open: nothing happens
    EXPECT_TRUE(journal.entries.empty());

    journal.RecordFile(L"C:\\a.txt", 0, false);
    // Recording a registration while the file's entry is open leaves that entry at succeeded 0.
    // The close then applies to the registration entry, whose path becomes "closed".
    journal.RecordRegistration();
    journal.CloseEntry(true, L"closed");
    journal.CloseEntry(true, L"again"); // no entry open any more
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries.front().succeeded, 0);
    EXPECT_EQ(journal.entries.front().path, L"C:\\a.txt");
    EXPECT_EQ(journal.entries.back().succeeded, 1);
    EXPECT_EQ(journal.entries.back().path, L"closed");
    EXPECT_FALSE(journal.entryOpen);
}

TEST_F(JournalTest, RollbackUndoesNewestFirst) {
    // Oldest first: folder B, a file in it, folder C in it. Only newest first can remove B.
    ASSERT_TRUE(CreateDirectoryW(L"C:\\A", nullptr));
    InstallJournal journal;
    // Entries, oldest first: folder B, file f, folder C. Newest first, C goes, then the read-only
    // f, then the empty B. C:\A existed before and stays.
    journal.CreateFolders(L"C:\\A\\B");
    journal.RecordFile(L"C:\\A\\B\\f.txt", 0, false);
    put_file(L"C:\\A\\B\\f.txt", "new", FILE_ATTRIBUTE_READONLY);
    journal.CloseEntry(true);
    journal.CreateFolders(L"C:\\A\\B\\C");
    ASSERT_EQ(journal.entries.size(), 3u);

    journal.Rollback();
    EXPECT_FALSE(exists(L"C:\\A\\B"));
    EXPECT_TRUE(exists(L"C:\\A"));
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_FALSE(journal.entryOpen);
    // After Rollback nothing is open, so a close adds nothing.
    journal.CloseEntry(true);
    EXPECT_TRUE(journal.entries.empty());
}

TEST_F(JournalTest, RollbackLeavesAFolderThatStillHoldsSomething) {
    // The journal made C:\A, but the user's file inside it must keep the folder from being
    // removed.
    InstallJournal journal;
    journal.CreateFolders(L"C:\\A");
    put_file(L"C:\\A\\user.txt", "not ours");
    journal.Rollback();
    EXPECT_EQ(file_bytes(L"C:\\A\\user.txt"), "not ours");
}

TEST_F(JournalTest, ShortcutOfTheEarlierInstallationIsReplacedOnlyByACompleteLink) {
    const std::wstring menu = L"C:\\Menu\\Marquetta 6";
    // The new link is written under this staged name and only then put in place as the link.
    const std::wstring staged = menu + L"\\Marquetta 6.05f.dv-new.lnk";
    const std::wstring link = menu + L"\\Marquetta 6.05f.lnk";
    put_file(menu + L"\\Marquetta 6.04.lnk", "earlier link", FILE_ATTRIBUTE_READONLY);
    InstallJournal journal;
    JournalEntry earlier;
    earlier.kind = JournalEntry::menu_shortcut;
    earlier.path = menu + L"\\Marquetta 6.04.lnk";
    earlier.succeeded = 1;
    // The earlier installation recorded a menu shortcut that succeeded, and it is still on disk.
    journal.previousEntries.push_back(earlier);

    // No earlier desktop link: no backup.
    journal.RecordShortcut(2, L"C:\\Users\\Public\\Desktop");
    EXPECT_EQ(journal.entries.back().kind, JournalEntry::desktop_shortcut);
    EXPECT_TRUE(journal.entries.back().backupPath.empty());
    journal.CloseEntry(false);

    // A link that could not be written (or put in place) leaves the earlier one untouched.
    journal.RecordShortcut(0, menu);
    EXPECT_TRUE(exists(earlier.path));
    // The staged file was never written, so PlaceShortcut fails and the earlier link is neither
    // moved nor backed up.
    EXPECT_FALSE(journal.PlaceShortcut(staged, link));
    journal.CloseEntry(false);
    EXPECT_EQ(file_bytes(earlier.path), "earlier link");
    EXPECT_NE(attributes(earlier.path) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(backup_files().empty());

    journal.RecordShortcut(0, menu);
    EXPECT_EQ(journal.entries.back().kind, JournalEntry::menu_shortcut);
    // The entry's path stays empty until CloseEntry gives it the placed link.
    EXPECT_TRUE(journal.entries.back().path.empty());
    EXPECT_TRUE(exists(earlier.path)); // until the new link is complete
    put_file(staged, "new link");
    ASSERT_TRUE(journal.PlaceShortcut(staged, link));
    // Only a complete placement moves the earlier link into the single backup and renames the
    // staged file to the link.
    EXPECT_FALSE(exists(earlier.path));
    EXPECT_FALSE(exists(staged));
    EXPECT_EQ(file_bytes(link), "new link");
    EXPECT_EQ(backup_files().size(), 1u);
    journal.CloseEntry(true, link);

    // Rollback removes the new link and brings the earlier one back with its read-only attribute,
    // leaving previousEntries as they were.
    journal.Rollback();
    EXPECT_FALSE(exists(link));
    EXPECT_EQ(file_bytes(earlier.path), "earlier link");
    EXPECT_NE(attributes(earlier.path) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(backup_files().empty());
    EXPECT_EQ(journal.previousEntries.size(), 1u);
}

TEST_F(JournalTest, AnEarlierShortcutThatIsNoLinkStaysWhereItIs) {
    // A damaged log names a file of the system as the earlier uninstaller shortcut.
    put_file(L"C:\\Windows\\System32\\kernel.dat", "system file");
    InstallJournal journal;
    JournalEntry earlier;
    earlier.kind = JournalEntry::uninstall_shortcut;
    earlier.path = L"C:\\Windows\\System32\\kernel.dat";
    journal.previousEntries.push_back(earlier);
    journal.RecordShortcut(1, L"C:\\Menu");
    // An earlier entry that names a file which is not a link gets no backup, and the file keeps
    // its bytes.
    EXPECT_TRUE(journal.entries.back().backupPath.empty());
    EXPECT_EQ(file_bytes(earlier.path), "system file");
}

TEST_F(JournalTest, ContainsInstalledFileIsExactAndNeedsSuccess) {
    InstallJournal journal;
    // Adds entries to the earlier installation's list. ContainsInstalledFile matches only a file
    // entry that succeeded, with the exact path and the same letter case.
    auto add = [&](std::int32_t kind, const wchar_t* path, std::uint8_t ok) {
        JournalEntry e;
        e.kind = kind;
        e.path = path;
        e.succeeded = ok;
        journal.previousEntries.push_back(e);
    };
    add(JournalEntry::file, L"C:\\P\\written.dat", 1);
    add(JournalEntry::file, L"C:\\P\\failed.dat", 0);
    add(JournalEntry::folder, L"C:\\P\\folder", 1);
    EXPECT_TRUE(journal.ContainsInstalledFile(L"C:\\P\\written.dat"));
    EXPECT_FALSE(journal.ContainsInstalledFile(L"C:\\P\\WRITTEN.dat"));
    EXPECT_FALSE(journal.ContainsInstalledFile(L"C:\\P\\failed.dat"));
    EXPECT_FALSE(journal.ContainsInstalledFile(L"C:\\P\\folder"));
    EXPECT_FALSE(journal.ContainsInstalledFile(L"C:\\P\\other.dat"));
}

// ---- the uninstall key -------------------------------------------------------------------

const std::wstring productKeyPath = uninstallKeyPath();

// Used to check that the backup and restore privileges are switched off again after the key has
// been saved or restored.
bool privilege_enabled(const wchar_t* name) {
    return token_privilege_enabled(*process_token(), name);
}

TEST_F(JournalTest, RollbackDeletesAKeyThatWasNew) {
    HKEY key = create_key(productKeyPath);
    InstallJournal journal;
    // Passing no handle records the key as new: there is no backup, and Rollback deletes the key
    // with all its subkeys but keeps its parent.
    journal.RecordUninstallKey(nullptr);
    EXPECT_TRUE(journal.entries.back().backupPath.empty());
    set_string(key, L"DisplayName", L"Marquetta 6.05f");
    RegCloseKey(create_key(productKeyPath + L"\\Sub\\Deeper"));
    RegCloseKey(key);
    journal.CloseEntry(true);

    journal.Rollback();
    EXPECT_EQ(dump_key(productKeyPath), "<missing>");
    EXPECT_NE(dump_key(uninstallKeyParent), "<missing>");
}

TEST_F(JournalTest, RollbackRestoresAKeyThatExistedExactly) {
    HKEY key = create_key(productKeyPath);
    set_string(key, L"DisplayName", L"Marquetta 6.04");
    set_dword(key, L"DvLanguage", 2);
    HKEY sub = create_key(productKeyPath + L"\\Old");
    set_string(sub, L"Kept", L"yes");
    RegCloseKey(sub);
    // The dump takes in the values and subkeys that the restore must reproduce.
    const std::string before = dump_key(productKeyPath);

    InstallJournal journal;
    // Saving the existing key writes a backup file, and the backup privilege must not be left
    // enabled afterwards.
    journal.RecordUninstallKey(key);
    const std::wstring backup = journal.entries.back().backupPath;
    ASSERT_FALSE(backup.empty());
    EXPECT_TRUE(exists(backup));
    EXPECT_FALSE(privilege_enabled(L"SeBackupPrivilege"));

    // Each kind of change is covered: a value changed, a value added, a value deleted, a subkey
    // added and a subkey removed.
    set_string(key, L"DisplayName", L"Marquetta 6.05f");
    set_string(key, L"Added", L"after the save");
    RegDeleteValueW(key, L"DvLanguage");
    RegCloseKey(create_key(productKeyPath + L"\\New"));
    SHDeleteKeyW(key, L"Old");
    RegCloseKey(key);
    journal.CloseEntry(true);
    ASSERT_NE(dump_key(productKeyPath), before);

    // The restore must give back the exact earlier dump, delete the backup file and leave the
    // restore privilege disabled.
    journal.Rollback();
    EXPECT_EQ(dump_key(productKeyPath), before);
    EXPECT_FALSE(exists(backup));
    EXPECT_FALSE(privilege_enabled(L"SeRestorePrivilege"));
}

TEST(JournalKeyWithoutPrivilege, AKeyThatCannotBeSavedLeavesNoFileAndIsDeletedOnRollback) {
    // The token does not hold the backup privilege: the save fails.
    dvtest::TempMachine tm({"token.privileges=SeChangeNotifyPrivilege,SeRestorePrivilege"});
    HKEY key = create_key(productKeyPath);
    set_string(key, L"DisplayName", L"Marquetta 6.04");
    InstallJournal journal;
    // Without a saved copy the key is treated like a new one, so Rollback deletes it instead of
    // restoring it.
    journal.RecordUninstallKey(key);
    RegCloseKey(key);
    EXPECT_TRUE(journal.entries.back().backupPath.empty());
    EXPECT_TRUE(backup_files().empty());
    journal.Rollback();
    EXPECT_EQ(dump_key(productKeyPath), "<missing>");
}

} // namespace
