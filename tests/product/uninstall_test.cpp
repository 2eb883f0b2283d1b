// Uninstall.exe on machines where an installation was made by hand, step by step as the
// installer makes it: files and shortcuts recorded in the journal, the uninstall key, the
// registration run of the real Marquetta.exe, the log written by the journal.
#include "dv/product.h"
#include "dv/shell.h"
#include "identity/product.h"
#include "journal/journal.h"
#include "product/control.h"
#include "tests/journal/support.h"
#include "tests/support/helper_process.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_machine.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/internal/machine.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/sync.h"
#include "win32/sysinfo.h"
#include "win32/text.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace win32;
namespace fs = std::filesystem;

namespace {

const std::wstring kInstall = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
const std::wstring kProgram = kInstall + L"\\Marquetta.exe";
const std::wstring kUninstaller = kInstall + L"\\Uninstall.exe";
const std::wstring kLanguage = kInstall + L"\\Lang\\MarquettaFRA.dll";
const std::wstring kMenu =
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Dravik & Rodezura\\Marquetta 6";
const std::wstring kDesktop = L"C:\\Users\\Public\\Desktop";
const std::wstring kSample = kDesktop + L"\\Marquetta 6 Examples\\Kitchen.mq-proj";
const std::wstring kShared = L"C:\\ProgramData\\Dravik & Rodezura\\Marquetta 6\\Base.mq-lib";
const std::wstring kOther = L"C:\\Program Files\\Dravik & Rodezura\\Other\\keep.txt";
const std::wstring kLog = kInstall + L"\\Uninstall.ulog";

std::wstring folder_of_path(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

std::string host_bytes(const char* path) {
    return dvtest::read_host_file(path);
}

class Uninstall : public dvtest::MachineTest {
protected:
    Uninstall() {
        // Another product of the publisher was there before.
        jtest::put_file(kOther, "other product");
        // The machine's hive is written out at its first change.
        RegCloseKey(jtest::create_key(L"Software\\Probe"));
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Probe");
        before = dvtest::snapshot();
        install();
    }

    void file(const std::wstring& path, std::uint32_t kind, std::string_view bytes,
              DWORD attributes = 0) {
        journal.RecordFile(path, kind, kind == 3);
        jtest::put_file(path, bytes, attributes);
        journal.CloseEntry(true);
    }

    void shortcut(int which, const std::wstring& folder, const std::wstring& target,
                  const std::optional<std::wstring>& name) {
        journal.RecordShortcut(which, folder);
        std::wstring link;
        ASSERT_TRUE(dv::create_shortcut(target, folder, name, &link));
        journal.CloseEntry(true, link);
    }

    void install() {
        file(kProgram, 1, host_bytes(DV_MARQUETTA), FILE_ATTRIBUTE_READONLY);
        file(kUninstaller, 2, host_bytes(DV_UNINSTALL), FILE_ATTRIBUTE_READONLY);
        file(kLanguage, 0, "french texts");
        file(kSample, 4, "sample");
        file(kShared, 3, "shared library");
        shortcut(0, kMenu, kProgram, std::nullopt);
        shortcut(1, kMenu, kUninstaller, L"Uninstall Marquetta 6");
        shortcut(2, kDesktop, kProgram, L"Marquetta 6");

        // In the installer's order: the DirectX step, the key, the registration run last.
        journal.RecordDirectXSetup();
        journal.CloseEntry(true, L"Mise à jour de DirectX...");
        HKEY key = jtest::create_key(uninstallKeyPath());
        journal.RecordUninstallKey(nullptr);
        jtest::set_string(key, L"DisplayName", productTitle());
        jtest::set_string(key, L"UninstallString", kUninstaller);
        jtest::set_string(key, L"DisplayIcon", kProgram + L",0");
        jtest::set_dword(key, L"DvLanguage", 1);
        RegCloseKey(key);
        journal.CloseEntry(true);

        journal.RecordRegistration();
        journal.CloseEntry(start(L"\"" + kProgram + L"\" /Register /Background") == -10);
        ASSERT_TRUE(journal.WriteLog(kLog, kInstall, kMenu));
    }

    int start(std::wstring command) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   kInstall.c_str(), &si, &pi));
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return static_cast<int>(code);
    }

    // Runs the installed uninstaller as a person would; returns its report.
    std::string uninstall(int& status) {
        // What CreateProcessW would give the program file before starting it.
        fs::permissions(tm.host(kUninstaller), fs::perms::owner_exec, fs::perm_options::add);
        return dvtest::run("'" + tm.host(kUninstaller).string() + "' 2>&1", &status);
    }

    // What is left compared with the machine before the installation.
    std::string left() { return dvtest::diff(before, dvtest::snapshot()); }

    // The log's text without its byte-order mark, and a log written from such a text, as
    // read-only as the installer leaves it.
    std::wstring log_text() {
        const std::string bytes = jtest::file_bytes(kLog);
        return from_utf16le(bytes.data() + 2, bytes.size() - 2);
    }
    void put_log(const std::string& bytes) {
        SetFileAttributesW(kLog.c_str(), FILE_ATTRIBUTE_NORMAL);
        jtest::put_file(kLog, bytes, FILE_ATTRIBUTE_READONLY);
    }
    void put_log_text(const std::wstring& text) {
        std::string bytes = "\xFF\xFE";
        append_utf16le(bytes, text);
        put_log(bytes);
    }
    // The installation's log written again by the journal with `extra` records before its
    // own, as an edit that keeps the log's form would make it.
    void rewrite_log(const std::vector<JournalEntry>& extra) {
        InstallJournal edited;
        edited.ReadLog(kLog);
        edited.previousTitle.clear();
        edited.entries.assign(extra.begin(), extra.end());
        edited.entries.splice(edited.entries.end(), edited.previousEntries);
        SetFileAttributesW(kLog.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(edited.WriteLog(kLog, kInstall, kMenu));
    }

    InstallJournal journal;
    dvtest::Snapshot before;
};

const std::string kSharedLeft = "new: drive_c/ProgramData/Dravik & Rodezura\n"
                                "new: drive_c/ProgramData/Dravik & Rodezura/Marquetta 6\n"
                                "new: drive_c/ProgramData/Dravik & Rodezura/Marquetta 6/"
                                "Base.mq-lib\n";

TEST_F(Uninstall, RemovesTheInstallationButSharedData) {
    ASSERT_TRUE(jtest::exists(kMenu + L"\\Marquetta.lnk"));
    int status = -1;
    const std::string report = uninstall(status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(left(), kSharedLeft) << report;
    EXPECT_NE(report.find("kept     " + to_utf8(kShared) + " (shared data)"), std::string::npos)
        << report;
    EXPECT_NE(report.find("removed  HKEY_CLASSES_ROOT\\Marquetta.Document.6"), std::string::npos)
        << report;
    EXPECT_NE(
        report.find("Marquetta 6 was removed; 4 item(s) listed as kept stay on this computer."),
        std::string::npos)
        << report;
}

TEST_F(Uninstall, KeepsWhatOthersChanged) {
    // After the installation: a changed file, a new file, a link pointed elsewhere, and a
    // later installation elsewhere that owns the uninstall key now.
    const auto later =
        fs::last_write_time(tm.host(kInstall + L"\\Uninstall.ulog")) + std::chrono::seconds(5);
    jtest::put_file(kLanguage, "edited texts");
    fs::last_write_time(tm.host(kLanguage), later);
    jtest::put_file(kInstall + L"\\notes.txt", "mine");
    // The program replaced by another file that carries the old write time, and a sample
    // someone hid: neither is as the installation left it.
    const auto earlier = fs::last_write_time(tm.host(kProgram));
    SetFileAttributesW(kProgram.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(kProgram.c_str());
    jtest::put_file(kProgram, "another program", FILE_ATTRIBUTE_READONLY);
    fs::last_write_time(tm.host(kProgram), earlier);
    SetFileAttributesW(kSample.c_str(), FILE_ATTRIBUTE_HIDDEN);
    jtest::put_file(L"C:\\Tools\\Editor.exe", "editor");
    ASSERT_TRUE(dv::create_shortcut(L"C:\\Tools\\Editor.exe", kDesktop, L"Marquetta 6"));
    HKEY key = jtest::create_key(uninstallKeyPath());
    jtest::set_string(key, L"UninstallString", L"D:\\Elsewhere\\Uninstall.exe");
    RegCloseKey(key);
    const std::string keyAfter = jtest::dump_key(uninstallKeyPath());

    int status = -1;
    const std::string report = uninstall(status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(jtest::file_bytes(kLanguage), "edited texts");
    EXPECT_EQ(jtest::file_bytes(kInstall + L"\\notes.txt"), "mine");
    EXPECT_TRUE(jtest::exists(kDesktop + L"\\Marquetta 6.lnk"));
    EXPECT_EQ(jtest::dump_key(uninstallKeyPath()), keyAfter);
    EXPECT_EQ(jtest::file_bytes(kProgram), "another program");
    EXPECT_EQ(jtest::file_bytes(kSample), "sample");
    EXPECT_FALSE(jtest::exists(kUninstaller));
    EXPECT_FALSE(jtest::exists(kMenu));
    EXPECT_EQ(jtest::file_bytes(kOther), "other product");
    for (const char* line :
         {"(changed since the installation)", "(replaced since the installation)",
          "(attributes changed since the installation)", "(points elsewhere)",
          "(belongs to another installation)", "(not empty)",
          "Marquetta 6 was not removed completely: 2 of its program files changed since the "
          "installation and were kept"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    EXPECT_EQ(report.find("was removed"), std::string::npos) << report;
}

// The default value of a key of the machine's classes; "<none>" without one.
std::wstring class_value(const std::wstring& key) {
    wchar_t data[MAX_PATH] = {};
    DWORD bytes = sizeof data, type = 0;
    if (SHGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &type, data, &bytes) != ERROR_SUCCESS)
        return L"<none>";
    return data;
}

void set_class_value(const std::wstring& key, const std::wstring& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    jtest::set_string(k, nullptr, value);
    RegCloseKey(k);
}

// A folder whose name starts like the installation's is another one.
const std::wstring kSibling = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6 Tools";

// What another program took over stays; a file untouched since the log was written goes.
TEST_F(Uninstall, KeepsWhatAnotherProgramTookOver) {
    set_class_value(L".mqd6", L"Other.Document");
    jtest::put_file(kSibling + L"\\Marquetta.exe", "tools");
    ASSERT_TRUE(dv::create_shortcut(kSibling + L"\\Marquetta.exe", kDesktop, L"Marquetta 6"));
    fs::last_write_time(tm.host(kLanguage), fs::last_write_time(tm.host(kLog)));

    int status = -1;
    const std::string report = uninstall(status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(class_value(L".mqd6"), L"Other.Document") << report;
    EXPECT_EQ(class_value(L"Marquetta.Document.6"), L"<none>") << report;
    EXPECT_TRUE(jtest::exists(kDesktop + L"\\Marquetta 6.lnk")) << report;
    EXPECT_FALSE(jtest::exists(kLanguage)) << report;
}

// The document type opens a program of another installation (in a sibling folder): it and
// the extension that names it stay.
TEST_F(Uninstall, KeepsADocumentTypeThatOpensAnotherInstallation) {
    const std::wstring command = L"\"" + kSibling + L"\\Marquetta.exe\" \"%1\"";
    set_class_value(L"Marquetta.Document.6\\shell\\open\\command", command);
    int status = -1;
    const std::string report = uninstall(status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(class_value(L"Marquetta.Document.6\\shell\\open\\command"), command);
    EXPECT_EQ(class_value(L".mqd6"), L"Marquetta.Document.6");
    EXPECT_NE(report.find("(registered by another installation)"), std::string::npos) << report;
}

TEST_F(Uninstall, AFailureKeepsTheLogSoItCanRunAgain) {
    // Someone holds a file open without letting it be deleted.
    HANDLE held = CreateFileW(kLanguage.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    int status = -1;
    std::string report = uninstall(status);
    EXPECT_EQ(status, 1) << report;
    EXPECT_NE(report.find("FAILED   " + to_utf8(kLanguage) + " (error 32)"), std::string::npos)
        << report;
    EXPECT_TRUE(jtest::exists(kInstall + L"\\Uninstall.ulog"));
    EXPECT_TRUE(jtest::exists(kUninstaller));
    EXPECT_FALSE(jtest::exists(kProgram));
    CloseHandle(held);

    report = uninstall(status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(left(), kSharedLeft) << report;
}

// The Lang folder replaced by a link to a host folder that holds files of the same names: the
// uninstaller reaches nothing through it (every call there answers access denied).
TEST_F(Uninstall, ReachesNothingThroughALinkOutOfTheMachine) {
    const fs::path host = tm.root().parent_path() / (tm.root().filename().string() + "-host");
    dvtest::write_host_file(host / "MarquettaFRA.dll", "french texts");
    dvtest::write_host_file(host / "English.dll", "host");
    dvtest::write_host_file(host / "readme.txt", "host");
    const fs::path lang = tm.host(kInstall + L"\\Lang");
    fs::remove_all(lang);
    fs::create_directory_symlink(host, lang);
    // As old as the installed file, so that only the link can keep it.
    fs::last_write_time(host / "MarquettaFRA.dll",
                        fs::last_write_time(tm.host(kInstall + L"\\Uninstall.ulog")) -
                            std::chrono::seconds(5));

    int status = -1;
    const std::string report = uninstall(status);
    // What it could not reach is a failure, not "already removed".
    EXPECT_EQ(status, 1) << report;
    EXPECT_NE(report.find("was not removed completely"), std::string::npos) << report;
    EXPECT_EQ(report.find("removed  " + to_utf8(kLanguage)), std::string::npos) << report;
    EXPECT_EQ(dvtest::read_host_file(host / "MarquettaFRA.dll"), "french texts");
    EXPECT_EQ(dvtest::read_host_file(host / "English.dll"), "host");
    EXPECT_EQ(dvtest::read_host_file(host / "readme.txt"), "host");
    EXPECT_EQ(std::distance(fs::directory_iterator(host), fs::directory_iterator()), 3);
    EXPECT_TRUE(fs::is_symlink(lang));
    fs::remove_all(host);
}

TEST_F(Uninstall, RefusesWithoutTouchingAnything) {
    const dvtest::Snapshot installed = dvtest::snapshot();
    int status = -1;

    // The product is running.
    std::wstring command = L"\"" + kProgram + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               kInstall.c_str(), &si, &pi));
    ASSERT_TRUE(product::wait_until_running(pi.dwProcessId, 30000));
    std::string report = uninstall(status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(report.find("Marquetta 6 is running"), std::string::npos) << report;
    EXPECT_TRUE(product::request_quit(pi.dwProcessId));
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(dvtest::diff(installed, dvtest::snapshot()), "");

    // The log is damaged from its first line.
    const std::wstring log = kInstall + L"\\Uninstall.ulog";
    const dvtest::Snapshot beforeDamage = dvtest::snapshot();
    SetFileAttributesW(log.c_str(), FILE_ATTRIBUTE_NORMAL);
    jtest::put_file(log, "not a log\r\n0000:0101:1 -- " + to_utf8(kProgram) + "\r\n");
    const dvtest::Snapshot damaged = dvtest::snapshot();
    report = uninstall(status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(report.find("it is not a UTF-16 uninstall log. Nothing was removed."),
              std::string::npos)
        << report;
    EXPECT_EQ(dvtest::diff(damaged, dvtest::snapshot()), "");
    (void)beforeDamage;
}

std::wstring shell_folder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    EXPECT_EQ(
        SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path),
        S_OK);
    return path;
}

using jtest::record;

// Logs edited to name what the installation never wrote, or copied from another product:
// each is refused whole, before anything is touched.
TEST_F(Uninstall, RefusesALogNamingWhatTheInstallationDidNotWrite) {
    const std::wstring system = L"C:\\Windows\\System32\\advapi32.dll";
    const std::wstring documents = shell_folder(CSIDL_PERSONAL);
    const std::wstring userDesktop = shell_folder(CSIDL_DESKTOPDIRECTORY);
    const std::wstring programs = shell_folder(CSIDL_COMMON_PROGRAMS);
    const std::wstring hidden = L"C:\\Tools\\settings.ini";
    const std::wstring ownLink = programs + L"\\Tools\\Marquetta.lnk";
    const std::wstring otherFolder = folder_of_path(kOther);
    struct Case {
        const char* name;
        std::function<void()> edit;
        const char* why; // in the refusal
    };
    const Case cases[] = {
        {"a system file", [&] { rewrite_log({record(JournalEntry::file, system, 0)}); },
         "outside the folders"},
        {"a system file reached through the installation folder",
         [&] {
             rewrite_log({record(JournalEntry::file,
                                 kInstall + L"\\..\\..\\..\\Windows\\System32\\advapi32.dll", 0)});
         },
         "outside the folders"},
        {"a person's document written after the installation",
         [&] {
             jtest::put_file(documents + L"\\Letter.txt", "dear");
             rewrite_log({record(JournalEntry::file, documents + L"\\Letter.txt", 4)});
         },
         "outside the folders"},
        {"a read-only hidden file",
         [&] {
             jtest::put_file(hidden, "mine", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
             rewrite_log({record(JournalEntry::file, hidden, 0)});
         },
         "outside the folders"},
        {"another product's program and folder",
         [&] {
             rewrite_log({record(JournalEntry::folder, otherFolder),
                          record(JournalEntry::file, kOther, 1)});
         },
         "outside the folders"},
        {"a person's own shortcut",
         [&] {
             ASSERT_TRUE(CreateDirectoryW(folder_of_path(ownLink).c_str(), nullptr));
             ASSERT_TRUE(dv::create_shortcut(kProgram, folder_of_path(ownLink), L"Marquetta"));
             rewrite_log({record(JournalEntry::file, ownLink, 0)});
         },
         "outside the folders"},
        {"a person's shortcut as the product's desktop shortcut",
         [&] {
             ASSERT_TRUE(dv::create_shortcut(kProgram, userDesktop, L"Mine"));
             rewrite_log({record(JournalEntry::desktop_shortcut, userDesktop + L"\\Mine.lnk")});
         },
         "repeats a record"},
        {"the log of another product",
         [&] {
             std::wstring text = log_text();
             for (auto [from, to] : {std::pair<std::wstring, std::wstring>{
                                         L"Install Marquetta 6.05f", L"Install Other 2.0"},
                                     {L"\\Marquetta 6\\Marquetta.exe", L"\\Other\\keep.txt"}})
                 text.replace(text.find(from), from.size(), to);
             put_log_text(text);
         },
         "it is the log of Other 2.0"},
        {"the log of another installation folder",
         [&] {
             std::wstring text = log_text();
             const std::wstring from = L"Install Path : " + kInstall;
             text.replace(text.find(from), from.size(), L"Install Path : " + otherFolder);
             put_log_text(text);
         },
         "this uninstaller does not lie in its installation folder"},
    };
    const std::string genuine = jtest::file_bytes(kLog);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_log(genuine);
        c.edit();
        const dvtest::Snapshot edited = dvtest::snapshot();
        int status = -1;
        const std::string report = uninstall(status);
        EXPECT_EQ(status, 1) << report;
        EXPECT_NE(report.find(c.why), std::string::npos) << report;
        EXPECT_NE(report.find("Nothing was removed."), std::string::npos) << report;
        EXPECT_EQ(dvtest::diff(edited, dvtest::snapshot()), "") << report;
    }
}

// A log cut anywhere removes nothing. Each run of the uninstaller takes seconds here, so
// the cuts are a sample of the kinds of cut (the reader's own test cuts at every byte): in the
// byte-order mark, after the header, inside a record, between the two bytes of a character,
// after every record but the last, and inside the last record's line end.
TEST_F(Uninstall, RefusesACutLog) {
    const std::string genuine = jtest::file_bytes(kLog);
    std::vector<std::size_t> ends; // just after each CR LF
    for (std::size_t at = 0; at + 4 <= genuine.size(); at += 2)
        if (genuine.compare(at, 4, std::string("\r\0\n\0", 4)) == 0)
            ends.push_back(at + 4);
    ASSERT_GT(ends.size(), 10u);
    const std::vector<std::size_t> cuts = {
        1, ends[5], ends[8] + 12, ends[8] + 13, ends[ends.size() - 2], genuine.size() - 2};
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " +
                     std::to_string(genuine.size()));
        put_log(genuine.substr(0, cut));
        const dvtest::Snapshot cutLog = dvtest::snapshot();
        int status = -1;
        const std::string report = uninstall(status);
        EXPECT_EQ(status, 1) << report;
        EXPECT_NE(report.find("Nothing was removed."), std::string::npos) << report;
        EXPECT_EQ(dvtest::diff(cutLog, dvtest::snapshot()), "") << report;
    }
    // The whole log still removes the installation.
    put_log(genuine);
    int status = -1;
    const std::string report = uninstall(status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(left(), kSharedLeft) << report;
}

// An uninstaller started while an installer runs (it holds the product mutex) waits for it to
// end, then removes the installation; one that runs past the wait removes nothing.
TEST_F(Uninstall, WaitsForARunningInstallation) {
    const std::wstring name = dv::product_object_name(dv::productMutexSuffix);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(mutex, nullptr);

    tm.machine().set_setting("switches", "uninstall_wait_ms", "300");
    const dvtest::Snapshot installed = dvtest::snapshot();
    int status = -1;
    std::string report = uninstall(status);
    EXPECT_EQ(status, 1) << report;
    EXPECT_NE(report.find("An installation of Marquetta 6 is running. Let it finish, then run "
                          "Uninstall.exe again. Nothing was removed."),
              std::string::npos)
        << report;
    EXPECT_EQ(dvtest::diff(installed, dvtest::snapshot()), "") << report;

    tm.machine().set_setting("switches", "uninstall_wait_ms", "60000");
    dvtest::HelperProcess uninstaller(tm.host(kUninstaller).string());
    EXPECT_EQ(uninstaller.answer(), "Waiting for the installation of Marquetta 6 to end...");
    CloseHandle(mutex); // the installer ends
    report = uninstaller.output();
    EXPECT_EQ(uninstaller.wait(), 0) << report;
    EXPECT_NE(report.find("Marquetta 6 was removed"), std::string::npos) << report;
    EXPECT_EQ(left(), kSharedLeft) << report;
}

} // namespace
