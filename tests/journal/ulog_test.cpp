/*
 * Tests the journal's uninstall log in both directions. WriteLog is checked byte for byte: a
 * UTF-16LE file with a byte-order mark, six header lines, then one "index:type:outcome -- path"
 * line per record, where type holds the kind in its high byte and the detail in its low one, so a
 * file with detail 3 is 0103 and a detail of -1 gives ff. It must also merge earlier records,
 * delete backups only once the log is in place, and replace a read-only or held log. ReadLog is
 * checked for stopping at the first line that does not parse, ReadCompleteLog for accepting only
 * the exact written form, and SamePath for its ways of comparing.
 */
#include "journal/journal.h"
#include "journal/log_reader.h"

#include "identity/product.h"
#include "tests/journal/support.h"
#include "tests/support/temp_machine.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/text.h"

#include <gtest/gtest.h>

using namespace win32;
using namespace jtest;

namespace {

using UlogTest = dvtest::MachineTest;

// Like jtest::record, but the outcome is a parameter, so failed records (ok 0) can be built.
JournalEntry entry(std::int32_t kind, std::wstring path, std::int32_t detail = -1,
                   std::uint8_t ok = 1) {
    JournalEntry e;
    e.kind = kind;
    e.path = std::move(path);
    e.detail = detail;
    e.succeeded = ok;
    return e;
}

// ASCII text as the log stores it, encoded here independently of the program's converter.
std::string utf16le_ascii(std::string_view text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// The lines of a UTF-16LE log after its byte-order mark, each without its CR LF.
std::vector<std::wstring> log_lines(const std::wstring& path) {
    // Text after the last CR LF fails the final check and is dropped; index 0 is the format line,
    // 5 the rule and 6 the first record.
    std::string bytes = file_bytes(path);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::wstring text = from_utf16le(bytes.data() + 2, bytes.size() - 2);
    std::vector<std::wstring> lines;
    std::size_t pos = 0, end;
    while ((end = text.find(L"\r\n", pos)) != std::wstring::npos) {
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    EXPECT_EQ(pos, text.size()) << "the last line ends with CR LF";
    return lines;
}

TEST_F(UlogTest, TheExampleLogByteForByte) {
    const std::wstring app = L"C:\\Apps\\Marquetta 6", menu = L"C:\\Menu\\Marquetta 6";
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Apps", nullptr));
    ASSERT_TRUE(CreateDirectoryW(app.c_str(), nullptr));
    InstallJournal journal;
    journal.previousTitle = L"Marquetta 6.04";
    journal.entries = {
        entry(JournalEntry::folder, app),
        entry(JournalEntry::file, app + L"\\Marquetta.exe", 1),
        entry(JournalEntry::file, app + L"\\Uninstall.exe", 2),
        entry(JournalEntry::menu_shortcut, menu + L"\\Marquetta 6.05f.lnk"),
        entry(JournalEntry::uninstall_shortcut, menu + L"\\Uninstall Marquetta.lnk"),
        entry(JournalEntry::uninstall_key, L""),
        entry(JournalEntry::registration, L""),
    };
    const std::wstring log = app + L"\\Uninstall.ulog";
    ASSERT_TRUE(journal.WriteLog(log, app, menu));

    // The menu shortcut, kind 2 with no detail, becomes 02ff. The uninstall key's line names its
    // full registry path and the registration's is fixed text, whatever their paths.
    const char* lines[] = {
        "// Uninstall Log File v1",
        "// ############ WARNING: Do not delete or modify this file. ############",
        "// Install Marquetta 6.05f -- Update (Marquetta 6.04)",
        "// Install Path : C:\\Apps\\Marquetta 6",
        "// Shortcut Path : C:\\Menu\\Marquetta 6",
        "// -----------------------------------",
        "0000:00ff:1 -- C:\\Apps\\Marquetta 6",
        "0001:0101:1 -- C:\\Apps\\Marquetta 6\\Marquetta.exe",
        "0002:0102:1 -- C:\\Apps\\Marquetta 6\\Uninstall.exe",
        "0003:02ff:1 -- C:\\Menu\\Marquetta 6\\Marquetta 6.05f.lnk",
        "0004:03ff:1 -- C:\\Menu\\Marquetta 6\\Uninstall Marquetta.lnk",
        "0005:05ff:1 -- "
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marquetta 6",
        "0006:06ff:1 -- HKEY_CLASSES_ROOT\\...",
    };
    std::string expected = "\xFF\xFE";
    for (const char* line : lines)
        expected += utf16le_ascii(std::string(line) + "\r\n");
    EXPECT_EQ(file_bytes(log), expected);
    // The log is left read-only, which the second WriteLog below still replaces.
    EXPECT_EQ(attributes(log), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);

    // A second installation replaces the read-only log.
    InstallJournal again;
    EXPECT_TRUE(again.WriteLog(log, app, menu));
    // Only the six header lines: the new journal holds no current or earlier records, and nothing
    // of the replaced log is carried over.
    EXPECT_EQ(log_lines(log).size(), 6u);
}

// The index is padded to four digits but never cut, so 10000 takes five; outcomes follow i % 2,
// giving 0 at 0, 1 at 9999 and 0 at 10000. With no earlier title the title line has no Update
// part, and an empty shortcut folder still gets its label.
TEST_F(UlogTest, EmptyTitleEmptyShortcutFolderAndFiveDigitIndex) {
    InstallJournal journal;
    for (int i = 0; i < 10001; ++i)
        journal.entries.push_back(entry(JournalEntry::file, L"C:\\f", 3, i % 2));
    journal.entries.push_back(
        entry(JournalEntry::directx_setup, L"Mise à jour de DirectX...", -1, 0));
    ASSERT_TRUE(journal.WriteLog(L"C:\\u.ulog", L"C:\\Program Files\\X", L""));
    auto lines = log_lines(L"C:\\u.ulog");
    ASSERT_EQ(lines.size(), 6u + 10002u);
    EXPECT_EQ(lines[2], L"// Install Marquetta 6.05f");
    EXPECT_EQ(lines[4], L"// Shortcut Path : ");
    // The rule's length is not fixed: it is shorter here than in the example log.
    EXPECT_EQ(lines[5], L"// ----------------");
    EXPECT_EQ(lines[6], L"0000:0103:0 -- C:\\f");
    EXPECT_EQ(lines[6 + 9999], L"9999:0103:1 -- C:\\f");
    EXPECT_EQ(lines[6 + 10000], L"10000:0103:0 -- C:\\f");
    // Kind 7 with no detail gives 07ff, and the non-ASCII path is written as given.
    EXPECT_EQ(lines[6 + 10001], L"10001:07ff:0 -- Mise à jour de DirectX...");
}

TEST_F(UlogTest, MergeKeepsEarlierRecordsThatNothingSupersedes) {
    const std::wstring app = L"C:\\App";
    put_file(app + L"\\main.exe", "program");
    InstallJournal journal;
    journal.previousEntries = {
        entry(JournalEntry::folder, app),
        entry(JournalEntry::file, app + L"\\main.exe", 1),
        entry(JournalEntry::file, app + L"\\old.dat", 0),
        entry(JournalEntry::file, app + L"\\old.dat", 3), // the newer of two alike survives
        entry(JournalEntry::file, app + L"\\Gone\\moved.dat", 0),
        entry(JournalEntry::desktop_shortcut, L"C:\\Desk\\Marquetta 6.04.lnk"),
        entry(JournalEntry::menu_shortcut, L"C:\\Menu\\Marquetta 6.04.lnk"),
        entry(JournalEntry::registration, L""),
    };
    // This installation writes the program again (the same file under another spelling),
    // makes a menu shortcut, registers; it makes no desktop shortcut.
    journal.entries = {
        entry(JournalEntry::file, L"c:\\app\\.\\MAIN.EXE", 1),
        entry(JournalEntry::file, L"c:\\APP\\gone\\x\\..\\Moved.dat", 0), // exists nowhere
        entry(JournalEntry::menu_shortcut, L"C:\\Menu\\Marquetta 6.05f.lnk"),
        entry(JournalEntry::registration, L""),
    };
    ASSERT_TRUE(journal.WriteLog(L"C:\\u.ulog", app, L"C:\\Menu"));
    // A written log takes over the earlier records, leaving previousEntries empty.
    EXPECT_TRUE(journal.previousEntries.empty());
    auto lines = log_lines(L"C:\\u.ulog");
    std::vector<std::wstring> body(lines.begin() + 6, lines.end());
    // Surviving earlier records come first, then this installation's, renumbered from 0000 and
    // written as spelled. The earlier main.exe goes because MAIN.EXE is the same file on disk;
    // moved.dat goes because both spellings reach one full path although neither exists. Of the
    // two old.dat records only the later, detail 3, stays. The earlier menu shortcut and
    // registration give way to this run's, even though the link has another name, while the
    // desktop shortcut stays.
    EXPECT_EQ(body, (std::vector<std::wstring>{
                        L"0000:00ff:1 -- C:\\App",
                        L"0001:0103:1 -- C:\\App\\old.dat",
                        L"0002:04ff:1 -- C:\\Desk\\Marquetta 6.04.lnk",
                        L"0003:0101:1 -- c:\\app\\.\\MAIN.EXE",
                        L"0004:0100:1 -- c:\\APP\\gone\\x\\..\\Moved.dat",
                        L"0005:02ff:1 -- C:\\Menu\\Marquetta 6.05f.lnk",
                        L"0006:06ff:1 -- HKEY_CLASSES_ROOT\\...",
                    }));
}

TEST_F(UlogTest, BackupsAreDeletedOnlyOnceTheLogIsInPlace) {
    // Read-only files leave read-only backups, which a plain delete would leave behind. A log
    // that cannot be written leaves them, and the journal as it was, for the rollback.
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "log written" : "log not written");
        put_file(L"C:\\App\\a.dat", "a", FILE_ATTRIBUTE_READONLY);
        put_file(L"C:\\App\\b.dat", "b", FILE_ATTRIBUTE_READONLY);
        InstallJournal journal;
        JournalEntry earlier;
        earlier.kind = JournalEntry::file;
        earlier.path = L"C:\\App\\old.dat";
        earlier.succeeded = 1;
        journal.previousEntries.push_back(earlier);
        // True and false match the copied and moved backups of the rollback tests; either way each
        // file leaves one backup, and the read-only attribute carries over to it.
        journal.RecordFile(L"C:\\App\\a.dat", 3, true);
        journal.CloseEntry(true);
        journal.RecordFile(L"C:\\App\\b.dat", 0, false);
        journal.CloseEntry(true);
        ASSERT_EQ(backup_files().size(), 2u);
        for (const auto& backup : backup_files())
            EXPECT_NE(attributes(backup) & FILE_ATTRIBUTE_READONLY, 0u);
        // C:\No is never made, so the log cannot be created and WriteLog fails with
        // ERROR_PATH_NOT_FOUND.
        const std::wstring log = writable ? L"C:\\App\\Uninstall.ulog" : L"C:\\No\\Uninstall.ulog";
        EXPECT_EQ(journal.WriteLog(log, L"C:\\App", L""), writable);
        if (!writable) {
            EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
        }
        EXPECT_EQ(backup_files().empty(), writable);
        // On success the earlier record is merged in (1 + 2 = 3) and previousEntries is emptied;
        // on failure both lists stay as they were, so Rollback still has every backup.
        EXPECT_EQ(journal.entries.size(), writable ? 3u : 2u);
        EXPECT_EQ(journal.previousEntries.size(), writable ? 0u : 1u);
        if (!writable) {
            // Rollback puts b.dat's bytes back from its backup and removes the backups, read-only
            // or not.
            journal.Rollback();
            EXPECT_EQ(file_bytes(L"C:\\App\\b.dat"), "b");
            EXPECT_TRUE(backup_files().empty());
        }
        // Whether WriteLog deleted the backups or Rollback used them up, no entry keeps a backup
        // path.
        for (const auto& e : journal.entries)
            EXPECT_TRUE(e.backupPath.empty());
        ASSERT_TRUE(SetFileAttributesW(L"C:\\App\\a.dat", FILE_ATTRIBUTE_NORMAL));
        ASSERT_TRUE(DeleteFileW(L"C:\\App\\a.dat"));
        // b.dat need not exist here, so these two calls go unchecked.
        SetFileAttributesW(L"C:\\App\\b.dat", FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(L"C:\\App\\b.dat");
    }
}

TEST_F(UlogTest, AnEarlierLogThatCannotBeReplacedStaysWholeAndReadOnly) {
    const std::wstring log = L"C:\\App\\Uninstall.ulog";
    put_file(log, "earlier log", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    const DWORD before = attributes(log);
    put_file(L"C:\\App\\b.dat", "b");
    InstallJournal journal;
    journal.RecordFile(L"C:\\App\\b.dat", 0, false);
    journal.CloseEntry(true);
    // Another process reads it, without letting it be deleted or renamed meanwhile.
    HANDLE held = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle shares reading only, not deletion, so the log can be neither replaced nor
    // renamed; WriteLog fails and leaves the sharing violation in GetLastError.
    EXPECT_FALSE(journal.WriteLog(log, L"C:\\App", L""));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    // The earlier log keeps its bytes and attributes, no side file named .new or .old is left, and
    // b.dat's backup stays because the new log never took its place.
    EXPECT_EQ(file_bytes(log), "earlier log");
    EXPECT_EQ(attributes(log), before);
    EXPECT_FALSE(exists(log + L".new"));
    EXPECT_FALSE(exists(log + L".old"));
    EXPECT_EQ(backup_files().size(), 1u);

    // Once free, the new log takes its place.
    ASSERT_TRUE(journal.WriteLog(log, L"C:\\App", L""));
    // The same journal is written again: six header lines plus b.dat's record, after which its
    // backup is gone.
    EXPECT_EQ(log_lines(log).size(), 7u);
    EXPECT_EQ(attributes(log), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    EXPECT_FALSE(exists(log + L".new"));
    EXPECT_FALSE(exists(log + L".old"));
    EXPECT_TRUE(backup_files().empty());
}

TEST_F(UlogTest, WhatWriteLogWroteReadsBack) {
    const std::wstring app = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
    const std::wstring menu = L"C:\\Menu\\Dravik & Rodezura\\Marquetta 6";
    InstallJournal journal;
    // CreateFolders records the installation folder and leaves it in place, so the log can be
    // written inside it.
    journal.CreateFolders(app);
    journal.RecordFile(app + L"\\Marquetta.exe", 1, false);
    journal.CloseEntry(true);
    journal.RecordFile(app + L"\\Réglages été.dat", 3, true);
    journal.CloseEntry(false);
    journal.RecordShortcut(0, menu);
    journal.CloseEntry(true, menu + L"\\Marquetta 6.05f.lnk");
    journal.RecordShortcut(2, L"C:\\Users\\Public\\Desktop");
    journal.CloseEntry(false); // a failed link has no path
    journal.RecordUninstallKey(nullptr);
    journal.CloseEntry(true);
    journal.RecordRegistration();
    journal.CloseEntry(false);
    journal.RecordDirectXSetup();
    journal.CloseEntry(true, L"Mise à jour de DirectX...");
    // Copied first, because WriteLog may merge earlier records into entries.
    std::vector<JournalEntry> written(journal.entries.begin(), journal.entries.end());
    const std::wstring log = app + L"\\Uninstall.ulog";
    ASSERT_TRUE(journal.WriteLog(log, app, menu));

    InstallJournal back;
    back.ReadLog(log);
    // The title line's first part, the title of the installation that wrote the log, is read back
    // as the earlier title.
    EXPECT_EQ(back.previousTitle, productTitle());
    EXPECT_EQ(back.previousInstallPath, app);
    EXPECT_EQ(back.previousShortcutPath, menu);
    ASSERT_EQ(back.previousEntries.size(), written.size());
    auto it = back.previousEntries.begin();
    for (const JournalEntry& w : written) {
        // The uninstall key and registration carry fixed text, which reads back as an empty path;
        // every other path, the non-ASCII one included, returns as written, and no backup path is
        // read.
        const bool fixedText =
            w.kind == JournalEntry::uninstall_key || w.kind == JournalEntry::registration;
        EXPECT_EQ(it->kind, w.kind);
        EXPECT_EQ(it->path, fixedText ? L"" : w.path);
        EXPECT_EQ(it->detail, w.detail);
        EXPECT_EQ(it->succeeded, w.succeeded);
        EXPECT_TRUE(it->backupPath.empty());
        ++it;
    }
    EXPECT_TRUE(back.entries.empty());

    // Without a shortcut folder the log still reads to its end.
    InstallJournal noMenu;
    noMenu.entries.push_back(entry(JournalEntry::folder, app));
    ASSERT_TRUE(noMenu.WriteLog(log, app, L""));
    InstallJournal back2;
    back2.ReadLog(log);
    EXPECT_EQ(back2.previousInstallPath, app);
    EXPECT_EQ(back2.previousShortcutPath, L"");
    EXPECT_EQ(back2.previousEntries.size(), 1u);
}

// ---- reading logs of every shape ---------------------------------------------------------

std::string utf16_log(std::wstring_view text) {
    std::string bytes = "\xFF\xFE";
    append_utf16le(bytes, text);
    return bytes;
}

// A hand-written version 1 header; the tests make C:\App but never C:\Menu, so the shortcut path
// reads back empty.
const std::wstring header =
    L"// Uninstall Log File v1\r\n"
    L"// ############ WARNING: Do not delete or modify this file. ############\r\n"
    L"// Install Marquetta 6.04 -- Update (Marquetta 6.03)\r\n"
    L"// Install Path : C:\\App\r\n"
    L"// Shortcut Path : C:\\Menu\r\n"
    L"// ------------------------\r\n";

// Numbers are rendered in decimal, e.g. 0001:0104:0 with path C:\App\x y.dat becomes "1 4 0
// C:\App\x y.dat".
struct ReadResult {
    std::wstring title, install, shortcut;
    std::vector<std::wstring> entries; // "kind detail ok path"
};

ReadResult read_bytes(const std::string& bytes) {
    // Each call overwrites the same file and reads it into a fresh journal.
    put_file(L"C:\\test.ulog", bytes);
    InstallJournal journal;
    journal.ReadLog(L"C:\\test.ulog");
    ReadResult r{
        journal.previousTitle, journal.previousInstallPath, journal.previousShortcutPath, {}};
    for (const auto& e : journal.previousEntries)
        r.entries.push_back(std::to_wstring(e.kind) + L" " + std::to_wstring(e.detail) + L" " +
                            std::to_wstring(e.succeeded) + L" " + e.path);
    return r;
}

TEST_F(UlogTest, ReadingStopsWhereTheLogStopsMakingSense) {
    ASSERT_TRUE(CreateDirectoryW(L"C:\\App", nullptr));
    const std::wstring good = L"0000:00ff:1 -- C:\\App\r\n";
    struct Case {
        const char* what;
        std::wstring text;
        std::size_t entries;
        bool header_read;
    };
    // ReadLog keeps the records before the first line that does not parse and drops everything
    // from there on, e.g. the blank line ends reading with one record, though a good line follows.
    // Without the version 1 label or a path label the header is not read, and no record is taken,
    // nor are records placed before a header. A record needs a kind up to 7, a non-negative index,
    // outcome 0 or 1 and the " -- " separator; blanks around fields and the path are dropped, and
    // a final line without CR LF still counts.
    const Case cases[] = {
        {"whole", header + good + L"0001:0104:0 --   C:\\App\\x y.dat  \r\n", 2, true},
        {"blank line between entries", header + good + L"\r\n" + good, 1, true},
        {"version 2",
         L"// Uninstall Log File v2\r\n" + header.substr(header.find(L'\n') + 1) + good, 0, false},
        {"no version label", L"// Uninstall Log\r\n" + good, 0, false},
        {"entry before any header", good, 0, false},
        {"missing path label",
         header.substr(0, header.find(L"// Install Path")) + L"// Path\r\n" + good, 0, false},
        {"kind 8", header + L"0000:0800:1 -- x\r\n", 0, true},
        {"negative index", header + L"-1:00ff:1 -- x\r\n", 0, true},
        {"outcome 2", header + L"0000:00ff:2 -- x\r\n", 0, true},
        {"no separator word", header + L"0000:00ff:1 - x\r\n", 0, true},
        {"glued separator", header + L"0000:00ff:1 --x\r\n", 0, true},
        {"missing colon", header + L"0000 00ff:1 -- x\r\n", 0, true},
        {"blanks inside fields", header + L" 7 : ff : 1  --  C:\\App\r\n", 1, true},
        {"no line end at the end", header + good + L"0001:0100:1 -- C:\\last", 2, true},
        {"empty path", header + L"0000:02ff:0 --\r\n", 1, true},
    };
    for (const Case& c : cases) {
        ReadResult r = read_bytes(utf16_log(c.text));
        EXPECT_EQ(r.entries.size(), c.entries) << c.what;
        EXPECT_EQ(r.install, c.header_read ? L"C:\\App" : L"") << c.what;
    }
    ReadResult whole = read_bytes(utf16_log(cases[0].text));
    EXPECT_EQ(whole.title, L"Marquetta 6.04");
    EXPECT_EQ(whole.shortcut, L"") << "C:\\Menu does not exist";
    EXPECT_EQ(whole.entries,
              (std::vector<std::wstring>{L"0 -1 1 C:\\App", L"1 4 0 C:\\App\\x y.dat"}));
    // The type field "ff" alone reads as hex 0x00ff: kind 0 from the high byte, detail -1 from the
    // low byte 0xff.
    EXPECT_EQ(read_bytes(utf16_log(header + L" 7 : ff : 1  --  C:\\App\r\n")).entries[0],
              L"0 -1 1 C:\\App");
    // The uninstall key's record keeps no path, whatever its line names.
    EXPECT_EQ(
        read_bytes(utf16_log(header + L"0000:05ff:1 -- HKEY_LOCAL_MACHINE\\x\r\n")).entries[0],
        L"5 -1 1 ");
}

TEST_F(UlogTest, AnAnsiLogReadsLikeItsUtf16Form) {
    ASSERT_TRUE(CreateDirectoryW(L"C:\\App", nullptr));
    const std::wstring text = header + L"0000:0103:1 -- C:\\App\\Réglages.dat\r\n";
    std::string ansi;
    for (wchar_t c : text)
        ansi.push_back(static_cast<char>(c)); // every character is in code page 1252
    ReadResult a = read_bytes(ansi), u = read_bytes(utf16_log(text));
    EXPECT_EQ(a.entries, u.entries);
    EXPECT_EQ(a.entries, std::vector<std::wstring>{L"1 3 1 C:\\App\\Réglages.dat"});
    EXPECT_EQ(a.title, u.title);
    EXPECT_EQ(a.install, u.install);
}

TEST_F(UlogTest, AnOverLongLineEndsTheReading) {
    // The over-long line's tail looks like an entry; it must not be taken for one.
    const std::wstring tail = L"0009:0100:1 -- C:\\smuggled\r\n";
    for (bool utf16 : {true, false}) {
        // The limit counts UTF-16 characters in the UTF-16 log and bytes in the ANSI one, line end
        // included.
        const std::size_t limit = utf16 ? 511 : 1023;
        std::wstring longLine = L"0001:0100:1 -- C:\\";
        // Exactly at the limit (line end included) is still a line of its own.
        std::wstring atLimit = longLine + std::wstring(limit - longLine.size() - 2, L'a') + L"\r\n";
        // The 511th character is still an 'a' with no line end, so reading ends at this line: only
        // the first record is kept, and neither the smuggled tail nor the good line after it is
        // taken.
        std::wstring overLimit = longLine + std::wstring(limit - longLine.size(), L'a') + tail;
        for (const auto& [line, entries] : {std::pair{atLimit, 2u}, std::pair{overLimit, 1u}}) {
            std::wstring text =
                header + L"0000:00ff:1 -- C:\\first\r\n" + line + L"0002:00ff:1 -- C:\\after\r\n";
            std::string bytes;
            if (utf16) {
                bytes = utf16_log(text);
            } else {
                for (wchar_t c : text)
                    bytes.push_back(static_cast<char>(c));
            }
            ReadResult r = read_bytes(bytes);
            ASSERT_EQ(r.entries.size(), entries == 2u ? 3u : 1u) << utf16;
            for (const auto& e : r.entries)
                EXPECT_EQ(e.find(L"smuggled"), std::wstring::npos);
        }
    }
}

TEST_F(UlogTest, ReadLogWithoutAFileOnlyClearsTheFolders) {
    InstallJournal journal;
    journal.previousInstallPath = L"C:\\A";
    journal.previousShortcutPath = L"C:\\B";
    journal.previousTitle = L"kept";
    journal.previousEntries.push_back(entry(JournalEntry::folder, L"C:\\A"));
    // Without a file only the two earlier folders are cleared; the title and earlier records stay.
    journal.ReadLog(std::nullopt);
    EXPECT_EQ(journal.previousInstallPath, L"");
    EXPECT_EQ(journal.previousShortcutPath, L"");
    EXPECT_EQ(journal.previousTitle, L"kept");
    EXPECT_EQ(journal.previousEntries.size(), 1u);

    // A log appends to the earlier records and replaces the title.
    put_file(L"C:\\u.ulog", utf16_log(header + L"0000:00ff:1 -- C:\\B\r\n"));
    // A log appends its records after those held and replaces the title; a missing file adds none.
    journal.ReadLog(L"C:\\u.ulog");
    EXPECT_EQ(journal.previousTitle, L"Marquetta 6.04");
    EXPECT_EQ(journal.previousEntries.size(), 2u);
    journal.ReadLog(L"C:\\missing.ulog");
    EXPECT_EQ(journal.previousEntries.size(), 2u);
}

TEST_F(UlogTest, SamePathByElementsByIdentityOrByFullPath) {
    put_file(L"C:\\Dir\\file.txt", "x");
    put_file(L"C:\\Dir\\other.txt", "x");
    // Relative paths below are resolved against this folder.
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Dir"));
    struct Case {
        const wchar_t *a, *b;
        bool same;
    };
    // Two existing paths match only when they name the same file, whatever the spelling, and
    // other.txt having file.txt's size shows that size is not compared. If only one exists they
    // differ. If neither exists, their full paths, with . and .. resolved, are compared without
    // regard to case.
    const Case cases[] = {
        {L"C:\\Dir\\file.txt", L"C:\\Dir\\file.txt", true},
        {L"C:\\Dir\\file.txt", L"C:/Dir//file.txt", true},
        {L"C:\\Dir\\file.txt", L"c:\\DIR\\FILE.TXT", true},      // the same file on disk
        {L"C:\\Dir\\file.txt", L"file.txt", true},               // relative to the current folder
        {L"C:\\Dir\\file.txt", L"C:\\Dir\\other.txt", false},    // same size, not the same file
        {L"C:\\Dir\\file.txt", L"C:\\Dir\\gone.txt", false},     // only one exists
        {L"C:\\No\\Such.txt", L"c:\\no\\x\\..\\such.TXT", true}, // neither: full path, any case
        {L"C:\\No\\Such.txt", L"gone\\..\\..\\No\\such.txt", true},
        {L"C:\\No\\Such.txt", L"C:\\No\\Such.txt2", false},
        {L"C:\\No\\Such.txt", L"C:\\No", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SamePath(c.a, c.b), c.same) << to_utf8(c.a) << " / " << to_utf8(c.b);
}

// The uninstaller's reading: the whole log exactly as written, and nothing of a log cut at
// any byte or edited out of the writer's form.
TEST_F(UlogTest, ACompleteLogReadsWholeAndACutOneNever) {
    const std::wstring app = L"C:\\Apps\\Marquetta 6", menu = L"C:\\Menu\\Marquetta 6";
    const std::wstring log = app + L"\\Uninstall.ulog";
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Apps", nullptr));
    ASSERT_TRUE(CreateDirectoryW(app.c_str(), nullptr));
    InstallJournal journal;
    journal.previousTitle = L"Marquetta 6.04";
    journal.entries = {
        entry(JournalEntry::folder, app),
        entry(JournalEntry::file, app + L"\\Marquetta.exe", 1),
        entry(JournalEntry::file, app + L"\\Uninstall.exe", 2),
        entry(JournalEntry::menu_shortcut, L"", -1, 0),
        entry(JournalEntry::directx_setup, L"Mise à jour de DirectX...", -1, 0),
        entry(JournalEntry::uninstall_key, L""),
        entry(JournalEntry::registration, L""),
    };
    // The log includes a failed menu shortcut with an empty path and a failed DirectX record,
    // which the strict reader must accept as written.
    ASSERT_TRUE(journal.WriteLog(log, app, menu));
    const std::string genuine = file_bytes(log);

    CompleteUninstallLog read;
    std::string problem;
    ASSERT_TRUE(ReadCompleteLog(log, read, problem)) << problem;
    // Both titles come back separately, and paths come back exactly, the empty one of the last
    // record included.
    EXPECT_EQ(read.title, productTitle());
    EXPECT_EQ(read.previousTitle, L"Marquetta 6.04");
    EXPECT_EQ(read.installPath, app);
    EXPECT_EQ(read.shortcutPath, menu);
    ASSERT_EQ(read.entries.size(), 7u);
    EXPECT_EQ(read.entries.front().path, app);
    EXPECT_EQ(std::next(read.entries.begin(), 4)->path, L"Mise à jour de DirectX...");
    EXPECT_TRUE(read.entries.back().path.empty());

    const std::wstring cut = L"C:\\cut.ulog";
    // Every proper prefix is rejected, including cuts just after a CR LF that leave only
    // well-formed lines, while the whole file is accepted.
    for (std::size_t size = 0; size < genuine.size(); ++size) {
        put_file(cut, genuine.substr(0, size));
        EXPECT_FALSE(ReadCompleteLog(cut, read, problem)) << "cut at byte " << size;
    }
    struct Edit {
        const char* name;
        std::string bytes;
    };
    // Swaps the first occurrence of ASCII text in its UTF-16LE form; a miss fails the check and
    // returns the genuine bytes, which the reader would accept, so that edit's check fails too.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string bytes = genuine;
        const std::string a = utf16le_ascii(from), b = utf16le_ascii(to);
        const auto at = bytes.find(a);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? bytes : bytes.replace(at, a.size(), b);
    };
    // Each edit breaks one part of the writer's form: the byte-order mark, indexes from 0000
    // without gaps padded to four digits, lowercase hex, CR LF with no blank line, the rule's
    // written length, this product's key and a single registration. Even a well-formed record
    // appended with the next index is refused.
    const Edit edits[] = {
        {"a byte more", genuine + "\n"},
        {"a line more", genuine + utf16le_ascii("0007:0100:1 -- C:\\x\r\n")},
        {"without byte-order mark", genuine.substr(2)},
        {"an index skipped", replaced("0002:0102", "0003:0102")},
        {"an index unpadded", replaced("0002:0102", "2:0102")},
        {"a type in capitals", replaced("00ff:1", "00FF:1")},
        {"a line end without CR", replaced("exe\r\n", "exe\n")},
        {"a blank line", replaced("exe\r\n", "exe\r\n\r\n")},
        {"a longer rule", replaced("------\r\n", "-------\r\n")},
        {"another key", replaced("Uninstall\\Marquetta 6", "Uninstall\\Other")},
        {"a second registration",
         genuine + utf16le_ascii("0007:06ff:1 -- HKEY_CLASSES_ROOT\\...\r\n")},
    };
    for (const Edit& e : edits) {
        put_file(cut, e.bytes);
        EXPECT_FALSE(ReadCompleteLog(cut, read, problem)) << e.name;
    }
}

} // namespace
