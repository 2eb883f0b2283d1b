// The uninstaller's check of a whole log against the folders an installation uses, in
// process: what a log may name with an ordinary installation folder and with one at the root
// of a drive, and which logs are another product's.
#include "product/uninstall_rules.h"

#include "identity/product.h"
#include "tests/journal/support.h"
#include "tests/support/temp_machine.h"

#include <gtest/gtest.h>

namespace {

using UninstallRules = dvtest::MachineTest;

using jtest::record;

// Every log uses this shortcut folder, and so does every ProductFolders in WhatALogMayName; the
// log's menu link record lies inside it.
const std::wstring kMenu =
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Dravik & Rodezura\\Marquetta 6";

// Builds a log as an installation into install leaves it: the program, a language DLL, the menu
// link and the registration, with the product's title. The extra records are placed ahead of
// these.
CompleteUninstallLog log_of(const std::wstring& install, std::vector<JournalEntry> extra) {
    CompleteUninstallLog log;
    log.title = productTitle();
    log.installPath = install;
    log.shortcutPath = kMenu;
    const std::wstring in = install.ends_with(L'\\') ? install : install + L"\\";
    for (JournalEntry& e :
         std::vector<JournalEntry>{record(JournalEntry::file, in + L"Marquetta.exe", 1),
                                   record(JournalEntry::file, in + L"Lang\\MarquettaFRA.dll", 0),
                                   record(JournalEntry::menu_shortcut, kMenu + L"\\Marquetta.lnk"),
                                   record(JournalEntry::registration, L"")})
        log.entries.push_back(std::move(e));
    // push_front reverses extra: of records a then b, b ends up first and a second, and both come
    // before the installation's own records.
    for (JournalEntry& e : extra)
        log.entries.push_front(std::move(e));
    return log;
}

// Each case is decided by whether problem stays empty. Among the cases, a trailing dot is accepted
// because Windows drops it, while a path that climbs out with .. is refused. A root installation
// folder accepts the product's files but no system, program or personal files elsewhere on the
// drive.
TEST_F(UninstallRules, WhatALogMayName) {
    const std::wstring program = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
    struct Case {
        const char* name;
        std::wstring install;
        std::vector<JournalEntry> extra;
        bool accepted;
    };
    const Case cases[] = {
        {"the installation alone", program, {}, true},
        {"the folders made on the way",
         program,
         {record(JournalEntry::folder, L"C:\\Program Files\\Dravik & Rodezura"),
          record(JournalEntry::folder, program + L"\\Lang"),
          record(JournalEntry::folder, L"C:\\ProgramData\\Dravik & Rodezura\\Textures")},
         true},
        {"samples in their desktop folder and the textures",
         program,
         {record(JournalEntry::file, L"C:\\Users\\Public\\Desktop\\Exemples Marquetta\\a.mq-proj",
                 4),
          record(JournalEntry::file,
                 L"C:\\ProgramData\\Dravik & Rodezura\\Textures\\Marquetta 6\\Chene.jpg", 4)},
         true},
        {"a sample in a person's folder on the desktop",
         program,
         {record(JournalEntry::file, L"C:\\Users\\Public\\Desktop\\Letters\\a.doc", 4)},
         false},
        {"Program Files itself as a folder",
         program,
         {record(JournalEntry::folder, L"C:\\Program Files")},
         false},
        {"a program file among the shared data",
         program,
         {record(JournalEntry::file, L"C:\\ProgramData\\Dravik & Rodezura\\x.dll", 0)},
         false},
        {"a redistributable",
         program,
         {record(JournalEntry::file, program + L"\\x.cab", 5)},
         false},
        {"a path climbing out of the installation folder",
         program,
         {record(JournalEntry::file, program + L"\\..\\..\\..\\Windows\\notepad.exe", 0)},
         false},
        {"a path with a trailing dot, as Windows reads it",
         program,
         {record(JournalEntry::file, program + L"\\Marquetta.exe.", 1)},
         true},
        {"an installation folder typed with a trailing backslash", program + L"\\", {}, true},
        {"a relative path", program, {record(JournalEntry::file, L"Marquetta.exe", 1)}, false},
        {"a menu link outside the shortcut folder",
         program,
         {record(JournalEntry::uninstall_shortcut,
                 L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Tools\\x.lnk")},
         false},
        {"a desktop link that is no link",
         program,
         {record(JournalEntry::desktop_shortcut, L"C:\\Users\\Public\\Desktop\\Notes.txt")},
         false},
        // Someone else installed: the user data and the desktop link went to that profile.
        {"another person's user data and desktop link",
         program,
         {record(JournalEntry::file,
                 L"C:\\Users\\Someone\\AppData\\Roaming\\Dravik & Rodezura\\Marquetta 6\\M.bmp", 3),
          record(JournalEntry::folder, L"C:\\Users\\Someone\\AppData\\Roaming\\Dravik & Rodezura"),
          record(JournalEntry::desktop_shortcut, L"C:\\Users\\Someone\\Desktop\\Marquetta.lnk")},
         true},
        {"another person's documents",
         program,
         {record(JournalEntry::file, L"C:\\Users\\Someone\\Documents\\a.doc", 3)},
         false},
        {"another person's application data",
         program,
         {record(JournalEntry::folder, L"C:\\Users\\Someone\\AppData\\Roaming")},
         false},
        // A root installation folder holds the product's files but not the system's.
        {"the installation at a drive's root", L"C:\\", {}, true},
        {"a system file beside a root installation",
         L"C:\\",
         {record(JournalEntry::file, L"C:\\Windows\\System32\\advapi32.dll", 0)},
         false},
        {"another program beside a root installation",
         L"C:\\",
         {record(JournalEntry::file, L"C:\\Program Files\\Other\\other.exe", 0)},
         false},
        {"a person's document beside a root installation",
         L"C:\\",
         {record(JournalEntry::file, L"C:\\Users\\Public\\Documents\\a.doc", 0)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompleteUninstallLog log = log_of(c.install, c.extra);
        // The uninstaller's own path is built with the same separator rule as log_of, so a root
        // installation gives C:\Uninstall.exe.
        const std::wstring self =
            (c.install.ends_with(L'\\') ? c.install : c.install + L"\\") + L"Uninstall.exe";
        std::string problem;
        // check runs only when resolve_paths succeeds, so a refusal from either step leaves a
        // non-empty problem.
        if (uninstall::resolve_paths(log, problem))
            problem = uninstall::ProductFolders(log.installPath, kMenu).check(log, self);
        EXPECT_EQ(problem.empty(), c.accepted) << problem;
    }
}

// Titles are compared as whole names: "Marquetta 60" is refused even though it begins with
// "Marquetta 6". The previous title must also be this product's. The uninstaller must lie in the
// installation folder itself, not in the sibling "Marquetta 6 old". The shortcut folder must lie
// in the start menus or be empty.
TEST_F(UninstallRules, AnotherProductsLog) {
    const std::wstring program = L"C:\\Apps\\Marquetta 6";
    const std::wstring self = program + L"\\Uninstall.exe";
    struct Case {
        const char* name;
        std::wstring title, previousTitle, shortcuts, self;
        bool accepted;
    };
    const Case cases[] = {
        {"this version", L"Marquetta 6.05f", L"", kMenu, self, true},
        {"an update over an earlier one", L"Marquetta 6.05f", L"Marquetta 6.04", kMenu, self, true},
        {"another product", L"Other 2.0", L"", kMenu, self, false},
        {"a product whose name begins alike", L"Marquetta 60", L"", kMenu, self, false},
        {"an update over another product", L"Marquetta 6.05f", L"Other 2.0", kMenu, self, false},
        {"an uninstaller outside the folder", L"Marquetta 6.05f", L"", kMenu,
         L"C:\\Apps\\Other\\Uninstall.exe", false},
        {"an uninstaller in a folder whose name begins alike", L"Marquetta 6.05f", L"", kMenu,
         L"C:\\Apps\\Marquetta 6 old\\Uninstall.exe", false},
        {"a shortcut folder outside the start menus", L"Marquetta 6.05f", L"", L"C:\\Links", self,
         false},
        {"no shortcut folder", L"Marquetta 6.05f", L"", L"", self, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompleteUninstallLog log = log_of(program, {});
        // Without a shortcut folder the menu link record is dropped as well, so the log names no
        // link outside the empty shortcut folder.
        if (c.shortcuts.empty())
            log.entries.remove_if(
                [](const JournalEntry& e) { return e.kind == JournalEntry::menu_shortcut; });
        log.title = c.title;
        log.previousTitle = c.previousTitle;
        log.shortcutPath = c.shortcuts;
        // Unlike WhatALogMayName, check is called directly here, without resolve_paths first.
        const std::string problem =
            uninstall::ProductFolders(program, c.shortcuts).check(log, c.self);
        EXPECT_EQ(problem.empty(), c.accepted) << problem;
    }
}

} // namespace
