// A small installation, scripted as the installation sequence drives the journal, is cut short
// at every recording step (right after the recording, after the change, after the step
// closed) and rolled back: the machine must be exactly as before, files, attributes, security
// descriptors, folders, registry and temporary folder alike.
#include "journal/journal.h"

#include "dv/security.h"
#include "identity/product.h"
#include "tests/journal/support.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/registry.h"
#include "win32/text.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace win32;
using namespace jtest;

namespace {

const std::wstring app = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
const std::wstring menu =
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Dravik & Rodezura\\Marquetta 6";
const std::wstring desktop = L"C:\\Users\\Public\\Desktop";
const std::wstring shared = L"C:\\ProgramData\\Dravik & Rodezura\\Shared\\Palette.dat";
const std::wstring samples = L"C:\\Users\\Public\\Documents\\Marquetta Examples";

// An earlier installation: its files (the program read-only), its menu link, its uninstall key
// and its log.
void install_earlier_version() {
    put_file(app + L"\\Marquetta.exe", "program 6.04", FILE_ATTRIBUTE_READONLY);
    put_file(app + L"\\Uninstall.exe", "uninstaller 6.04", FILE_ATTRIBUTE_READONLY);
    put_file(app + L"\\My notes.txt", "the user's own file");
    put_file(shared, "shared palette", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    put_file(menu + L"\\Marquetta 6.05f.lnk", "earlier link");
    HKEY key = create_key(uninstallKeyPath());
    set_string(key, L"DisplayName", L"Marquetta 6.04");
    set_string(key, L"UninstallString", app + L"\\Uninstall.exe");
    set_dword(key, L"DvLanguage", 0);
    RegCloseKey(create_key(uninstallKeyPath() + L"\\Extra"));
    RegCloseKey(key);
    std::wstring log = L"// Uninstall Log File v1\r\n// warning\r\n// Install Marquetta 6.04\r\n"
                       L"// Install Path : " +
                       app + L"\r\n// Shortcut Path : " + menu +
                       L"\r\n// --\r\n"
                       L"0000:0101:1 -- " +
                       app +
                       L"\\Marquetta.exe\r\n"
                       L"0001:0103:1 -- " +
                       shared +
                       L"\r\n"
                       L"0002:02ff:1 -- " +
                       menu + L"\\Marquetta 6.05f.lnk\r\n";
    std::string bytes = "\xFF\xFE";
    append_utf16le(bytes, log);
    put_file(app + L"\\Uninstall.ulog", bytes,
             FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
}

void write_new(const std::wstring& path, std::string_view bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << to_utf8(path);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

// One step of the installation: its recording, its change to the machine, and how it closes.
struct Step {
    const char* name;
    std::function<void(InstallJournal&)> record;
    std::function<void()> change;
    std::function<void(InstallJournal&)> close;
};

HKEY openKey = nullptr;               // the product key while the registry step runs
InstallJournal* runJournal = nullptr; // the journal of the run, for changes made through it

std::vector<Step> installation() {
    auto file = [](const char* name, std::wstring path, std::uint32_t kind, const char* bytes) {
        return Step{name, [=](InstallJournal& j) { j.RecordFile(path, kind, false); },
                    [=] { write_new(path, bytes); }, [](InstallJournal& j) { j.CloseEntry(true); }};
    };
    // Written whole beside its place, then put in place of the earlier link.
    auto shortcut = [](const char* name, int which, std::wstring folder, const char* bytes) {
        const std::wstring staged = folder + L"\\Marquetta 6.05f.dv-new.lnk";
        const std::wstring link = folder + L"\\Marquetta 6.05f.lnk";
        return Step{name, [=](InstallJournal& j) { j.RecordShortcut(which, folder); },
                    [=] {
                        write_new(staged, bytes);
                        ASSERT_TRUE(runJournal->PlaceShortcut(staged, link));
                    },
                    [=](InstallJournal& j) { j.CloseEntry(true, link); }};
    };
    return {
        file("program over the read-only earlier one", app + L"\\Marquetta.exe", 1,
             "program 6.05f"),
        file("uninstaller", app + L"\\Uninstall.exe", 2, "uninstaller 6.05f"),
        file("file in two new folders", app + L"\\Languages\\French\\fr.dll", 0, "french"),
        file("sample in a new folder", samples + L"\\Chair.mq", 4, "sample"),
        // Shared data is never overwritten: written when missing, else kept; opened up to Users
        // either way. One the earlier installation wrote is not recorded again, only the grant.
        {"shared file",
         [](InstallJournal& j) {
             if (j.ContainsInstalledFile(shared) && exists(shared))
                 j.RecordAccessChange(shared);
             else
                 j.RecordFile(shared, 3, true);
         },
         [] {
             if (!exists(shared))
                 write_new(shared, "new palette");
             ASSERT_TRUE(dv::grant_users_access(shared.c_str(), 0x13019F));
         },
         [](InstallJournal& j) { j.CloseEntry(true); }},
        shortcut("menu shortcut over the earlier one of the same name", 0, menu, "new link"),
        shortcut("desktop shortcut", 2, desktop, "desktop link"),
        {"uninstall key",
         [](InstallJournal& j) {
             HKEY parent = nullptr;
             ASSERT_EQ(
                 RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstallKeyParent, 0, KEY_ALL_ACCESS, &parent),
                 ERROR_SUCCESS);
             DWORD disposition = 0;
             ASSERT_EQ(RegCreateKeyExW(parent, productDisplayName().c_str(), 0, nullptr, 0,
                                       KEY_ALL_ACCESS, nullptr, &openKey, &disposition),
                       ERROR_SUCCESS);
             RegCloseKey(parent);
             j.RecordUninstallKey(disposition == REG_OPENED_EXISTING_KEY ? openKey : nullptr);
         },
         [] {
             set_string(openKey, L"DisplayName", productTitle());
             set_string(openKey, L"UninstallString", app + L"\\Uninstall.exe");
             set_dword(openKey, L"NoModify", 1);
             RegDeleteValueW(openKey, L"DvLanguage");
             set_dword(openKey, L"DvLanguage", 1);
         },
         [](InstallJournal& j) { j.CloseEntry(true); }},
        {"registration", [](InstallJournal& j) { j.RecordRegistration(); }, [] {},
         [](InstallJournal& j) { j.CloseEntry(false); }},
    };
}

enum class Phase { recorded, changed, closed };

// Runs the installation up to `step` in `phase`, then fails and rolls back.
void run_and_fail(InstallJournal& journal, std::size_t failing, Phase phase) {
    runJournal = &journal;
    auto steps = installation();
    for (std::size_t i = 0; i <= failing; ++i) {
        steps[i].record(journal);
        if (i < failing || phase != Phase::recorded)
            steps[i].change();
        if (i < failing || phase == Phase::closed)
            steps[i].close(journal);
        if (openKey && (i < failing || phase != Phase::recorded)) {
            RegCloseKey(openKey);
            openKey = nullptr;
        }
    }
    // As the failure handler does: the open entry is closed as failed.
    journal.CloseEntry(false);
    if (openKey) {
        RegCloseKey(openKey);
        openKey = nullptr;
    }
    journal.Rollback();
}

TEST(JournalRollback, AFailureAtEveryRecordingStepLeavesTheMachineAsItWas) {
    const std::size_t steps = installation().size();
    int points = 0;
    for (bool earlier : {true, false}) {
        for (std::size_t failing = 0; failing < steps; ++failing) {
            for (Phase phase : {Phase::recorded, Phase::changed, Phase::closed}) {
                dvtest::TempMachine tm;
                if (earlier)
                    install_earlier_version();
                InstallJournal journal;
                journal.ReadLog(earlier ? std::optional(app + L"\\Uninstall.ulog") : std::nullopt);
                ASSERT_EQ(journal.previousEntries.size(), earlier ? 3u : 0u);
                // Reading the registry makes a fresh machine's hives.
                const std::string keyBefore = dump_key(uninstallKeyPath());
                const dvtest::Snapshot before = dvtest::snapshot();

                run_and_fail(journal, failing, phase);
                ++points;

                const dvtest::Snapshot after = dvtest::snapshot();
                const std::string where = std::string(earlier ? "update" : "fresh") + ", step " +
                                          std::to_string(failing) + " (" +
                                          installation()[failing].name + "), phase " +
                                          std::to_string(static_cast<int>(phase));
                EXPECT_TRUE(before == after) << where << "\n" << dvtest::diff(before, after);
                EXPECT_EQ(dump_key(uninstallKeyPath()), keyBefore) << where;
                EXPECT_TRUE(backup_files().empty()) << where;
                EXPECT_TRUE(journal.entries.empty()) << where;
                EXPECT_EQ(journal.previousEntries.size(), earlier ? 3u : 0u) << where;
            }
        }
    }
    EXPECT_EQ(points, static_cast<int>(steps * 3 * 2));
    std::printf("rollback injection points: %d\n", points);
}

// Runs the whole installation without a failure, then rolls it back.
void run_all(InstallJournal& journal) {
    runJournal = &journal;
    for (Step& step : installation()) {
        step.record(journal);
        step.change();
        step.close(journal);
        if (openKey) {
            RegCloseKey(openKey);
            openKey = nullptr;
        }
    }
}

// Another program of the user replaces a backup between its making and the rollback (on the
// host, where nothing holds it back): the rollback never puts that foreign content into the
// installation's places or the machine's registry. What the installation made then stays.
TEST(JournalRollback, ABackupReplacedMeanwhileIsNeverPutBack) {
    struct Case {
        const char* name;
        std::int32_t kind;
        std::wstring path;   // of the entry whose backup is replaced
        std::wstring target; // where the backup would go back ("" for the key)
        std::string after;   // what is there after the rollback
    };
    const std::vector<Case> cases = {
        {"moved program", JournalEntry::file, app + L"\\Marquetta.exe", app + L"\\Marquetta.exe",
         "program 6.05f"},
        {"copied shared file", JournalEntry::file, shared, shared, "shared palette"},
        {"moved menu link", JournalEntry::menu_shortcut, menu + L"\\Marquetta 6.05f.lnk",
         menu + L"\\Marquetta 6.05f.lnk", "new link"},
        {"saved uninstall key", JournalEntry::uninstall_key, L"", L"", ""},
    };
    for (const Case& c : cases) {
        dvtest::TempMachine tm;
        install_earlier_version();
        InstallJournal journal;
        journal.ReadLog(app + L"\\Uninstall.ulog");
        // Seen by the installation as a file of its own, so that it is recorded and copied.
        journal.previousEntries.remove_if([](const JournalEntry& e) { return e.path == shared; });
        run_all(journal);

        const JournalEntry* entry = nullptr;
        for (const JournalEntry& e : journal.entries)
            if (e.kind == c.kind && (c.path.empty() || e.path == c.path))
                entry = &e;
        ASSERT_TRUE(entry && !entry->backupPath.empty()) << c.name;
        const std::filesystem::path host = tm.host(entry->backupPath);
        std::string foreign = dvtest::read_host_file(host);
        if (c.target.empty()) {
            // A well-formed hive file with foreign values in it.
            std::string was, now;
            append_utf16le(was, L"Marquetta 6.04");
            append_utf16le(now, L"Intruder 66.06");
            const auto at = foreign.find(was);
            ASSERT_NE(at, std::string::npos);
            foreign.replace(at, was.size(), now);
        } else {
            foreign = "foreign content";
        }
        std::filesystem::remove(host);
        dvtest::write_host_file(host, foreign);

        journal.Rollback();
        if (c.target.empty()) {
            const std::string key = dump_key(uninstallKeyPath());
            EXPECT_EQ(key.find("Intruder"), std::string::npos) << c.name << "\n" << key;
            EXPECT_NE(key.find(to_utf8(productTitle())), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(file_bytes(c.target), c.after) << c.name;
        }
        EXPECT_TRUE(backup_files().empty()) << c.name;
    }
}

// A link planted at the backup's name in the moment between the name being drawn and the
// backup being made (another thread spins on the name the temporary-name counter gives next)
// is never written through, and the backup still comes about under another name: the
// rollback puts the earlier file back exactly, and the link's target is untouched.
TEST(JournalRollback, ALinkPlantedAtTheBackupsNameIsNeverWrittenThrough) {
    dvtest::TempMachine tm;
    const std::wstring victim = L"C:\\Windows\\win.ini";
    put_file(victim, "victim");
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::filesystem::path hostTemp = tm.host(temp);
    std::filesystem::create_directories(hostTemp);
    const std::filesystem::path linkTarget = std::filesystem::relative(tm.host(victim), hostTemp);
    int planted = 0;
    for (int round = 0; round < 24; ++round) {
        const bool copy = round % 2 == 0;
        const std::wstring earlier = copy ? shared : app + L"\\Marquetta.exe";
        put_file(earlier, "earlier bytes", FILE_ATTRIBUTE_READONLY);
        // The name the next backup draws.
        wchar_t drawn[MAX_PATH] = {};
        const UINT n = GetTempFileNameW(temp, L"dv", 0, drawn);
        ASSERT_NE(n, 0u);
        ASSERT_TRUE(DeleteFileW(drawn));
        wchar_t hex[8];
        std::swprintf(hex, 8, L"%X", (n + 1) & 0xFFFF);
        const std::filesystem::path next = tm.host(std::wstring(temp) + L"dv" + hex + L".tmp");

        std::atomic<bool> stop{false};
        std::atomic<bool> won{false};
        std::thread planter([&] {
            std::error_code ec;
            while (!stop && !std::filesystem::exists(std::filesystem::symlink_status(next, ec)))
                std::this_thread::yield();
            while (!stop) {
                std::filesystem::create_symlink(linkTarget, next, ec);
                if (!ec) {
                    won = true;
                    return;
                }
            }
        });
        InstallJournal journal;
        journal.RecordFile(earlier, copy ? 3 : 1, copy);
        stop = true;
        planter.join();
        planted += won ? 1 : 0;
        if (!copy)
            write_new(earlier, "new bytes");
        journal.CloseEntry(true);
        journal.Rollback();

        EXPECT_EQ(file_bytes(victim), "victim") << "round " << round;
        EXPECT_EQ(file_bytes(earlier), "earlier bytes") << "round " << round;
        EXPECT_EQ(attributes(earlier), FILE_ATTRIBUTE_READONLY) << "round " << round;
        std::filesystem::remove(next);
        SetFileAttributesW(earlier.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(earlier.c_str());
        EXPECT_TRUE(backup_files().empty()) << "round " << round;
    }
    std::printf("links planted in the gap: %d of 24\n", planted);
}

} // namespace
