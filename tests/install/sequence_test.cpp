// The installation run in this process, judged by what it showed (log lines, status texts,
// progress), what it journaled and what it left on the machine.
#include "dv/language.h"
#include "dv/shell.h"
#include "install/sequence.h"
#include "install/tempfolder.h"
#include "journal/journal.h"
#include "package/errors.h"
#include "startup/settings.h"
#include "startup/windowless.h"
#include "tests/install/support.h"
#include "tests/journal/support.h"
#include "tests/support/helper_process.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/registry.h"
#include "win32/security.h"
#include "win32/shellnotify.h"
#include "win32/text.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <thread>

using itest::PackageFile;
using namespace win32;
namespace fs = std::filesystem;

namespace {

const std::wstring installFolder = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
const std::wstring menuFolder =
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Dravik & Rodezura\\Marquetta 6";
const std::wstring sharedFile = L"C:\\ProgramData\\Dravik & Rodezura\\Shared\\Shared.dat";
const std::wstring sampleFile = L"C:\\Users\\Public\\Desktop\\Marquetta Examples\\Sample.mqd6";

std::wstring copying(const std::wstring& path) {
    const bool blank = path.find(L' ') != std::wstring::npos;
    return L"Copying File  " + (blank ? L"\"" + path + L"\"" : path) + L"...OK";
}

// How many times the shell was told that file associations changed.
int associationNotices() {
    int count = 0;
    for (const ShellNotification& n : read_shell_notifications())
        if (n.event == SHCNE_ASSOCCHANGED && n.flags == SHCNF_FLUSH)
            ++count;
    return count;
}

// A reporter during whose chosen step the disk takes no more data: files cannot grow (the
// host's file size limit, as a full disk refuses the write) from the step's status to its
// outcome on the log. What follows, a rollback included, finds room again.
class FullDiskReporter : public itest::RecordingReporter {
public:
    std::wstring fullDuring; // the step's text

    ~FullDiskReporter() override { Limit(false); }
    void SetStatus(const std::wstring& text) override {
        RecordingReporter::SetStatus(text);
        if (!fullDuring.empty() && text == fullDuring)
            Limit(true);
    }
    void AppendLog(const std::wstring& text, bool banner = false) override {
        if (text != fullDuring)
            Limit(false);
        RecordingReporter::AppendLog(text, banner);
    }

private:
    void Limit(bool on) {
        if (on == limited_)
            return;
        if (on) {
            ::getrlimit(RLIMIT_FSIZE, &before_);
            handler_ = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = before_;
            limited.rlim_cur = 64;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        } else {
            ::setrlimit(RLIMIT_FSIZE, &before_);
            std::signal(SIGXFSZ, handler_);
        }
        limited_ = on;
    }
    bool limited_ = false;
    rlimit before_{};
    void (*handler_)(int) = nullptr;
};

// Another process holding a file of the machine open (tests/win32/file_helper.cpp).
struct FileHolder : dvtest::HelperProcess {
    FileHolder(const std::wstring& path, DWORD access, DWORD share)
        : HelperProcess(DV_FILE_HELPER,
                        {"hold", to_utf8(path), std::to_string(access), std::to_string(share)}) {
        EXPECT_EQ(answer(), "open");
    }
};

std::vector<int> kinds(const JournalList& list) {
    std::vector<int> out;
    for (const JournalEntry& e : list)
        out.push_back(e.kind);
    return out;
}

class SequenceTest : public ::testing::Test {
protected:
    explicit SequenceTest(std::initializer_list<std::string> ini = {}) : tm(ini) {}
    void SetUp() override {
        dv::SetLanguage(1);
        settings = std::make_unique<InstallSettings>();
        ASSERT_TRUE(TakeProductMutex(*settings));
        settings->installFolder = installFolder;
        settings->shortcutFolder = menuFolder;
        settings->createMenuShortcut = 1;
        settings->createDesktopShortcut = 1;
    }

    bool Run(const std::vector<PackageFile>& files) {
        package = itest::MakePackage(files);
        InstallSequence sequence(
            *settings, page,
            [this](const std::wstring& target, const std::wstring& folder,
                   const std::optional<std::wstring>& name, std::wstring* link) {
                if (afterExtraction)
                    std::exchange(afterExtraction, nullptr)();
                shortcuts.push_back(folder + L"|" + *name + L"|" + target);
                if (realLinks)
                    return dv::create_shortcut(target, folder, name, link);
                if (folder.find(L"Desktop") != std::wstring::npos && failDesktop)
                    return false;
                *link = folder + L"\\" + *name + L".lnk";
                jtest::put_file(*link, "link to " + to_utf8(target));
                return true;
            },
            [this] {
                if (beforeExtraction)
                    std::exchange(beforeExtraction, nullptr)();
                return std::make_unique<std::istringstream>(package);
            });
        const bool result = sequence.RunInstallation();
        mainProgram = sequence.mainProgramPath;
        uninstaller = sequence.uninstallerPath;
        return result;
    }

    // Settings for another run over what the last one installed, found as start-up finds
    // them (the same version: a reinstallation).
    void ReadInstalled() {
        settings.reset();
        settings = std::make_unique<InstallSettings>();
        ASSERT_TRUE(TakeProductMutex(*settings));
        std::wstring error;
        ASSERT_TRUE(ReadInstallSettings(*settings, error)) << to_utf8(error);
        ASSERT_EQ(settings->previousState, PreviousInstall::SameVersion);
        page = {};
        shortcuts.clear();
    }

    // The log lines after the opening banner.
    std::vector<std::wstring> runLines() const {
        std::vector<std::wstring> lines = page.lines();
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines[0], std::wstring(64, L'-'));
            lines.erase(lines.begin());
        }
        return lines;
    }

    dvtest::TempMachine tm;
    std::unique_ptr<InstallSettings> settings;
    FullDiskReporter page;
    std::string package;
    std::vector<std::wstring> shortcuts;
    bool failDesktop = false;
    bool realLinks = false; // the shell's links instead of the test's files
    std::wstring mainProgram, uninstaller;
    // Run once: when the temporary folder is ready and nothing is extracted yet; when the
    // extraction is over and nothing else is done (at the first shortcut).
    std::function<void()> beforeExtraction, afterExtraction;
};

TEST_F(SequenceTest, FreshInstallationShowsOneLinePerStepAndLeavesNoTemporaryFiles) {
    ASSERT_TRUE(Run(itest::ProductFiles()));

    const std::vector<std::wstring> expected = {
        L"Preparing Installation...OK",
        copying(installFolder + L"\\Marquetta.exe"),
        copying(installFolder + L"\\Uninstall.exe"),
        copying(installFolder + L"\\Lang\\English.dll"),
        copying(sharedFile),
        copying(sampleFile),
        copying(settings->tempFolder + L"\\DSetup.dll"),
        copying(settings->tempFolder + L"\\dxupdate.cab"),
        L"Shortcuts Creation...OK",
        L"Mise à jour de DirectX...OK",
        L"Registry Data Writing...OK",
        L"Installation Data Writing...OK",
    };
    EXPECT_EQ(runLines(), expected);
    EXPECT_EQ(page.status(), L"Click on 'Next' to continue.");
    EXPECT_EQ(page.calls.front(), L"banner ");
    EXPECT_EQ(page.calls.back(), L"wait off");
    EXPECT_GT(page.pumps, 0);
    ASSERT_FALSE(page.progressValues.empty());
    EXPECT_EQ(page.progressValues.front(), 0);
    EXPECT_EQ(page.progressValues.back(), 100);
    EXPECT_TRUE(std::is_sorted(page.progressValues.begin(), page.progressValues.end()));

    EXPECT_EQ(mainProgram, installFolder + L"\\Marquetta.exe");
    EXPECT_EQ(uninstaller, installFolder + L"\\Uninstall.exe");
    EXPECT_TRUE(jtest::attributes(mainProgram) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(jtest::attributes(uninstaller) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(jtest::attributes(installFolder + L"\\Lang\\English.dll") &
                 FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(jtest::file_bytes(sharedFile), "shared data");
    EXPECT_TRUE(jtest::exists(installFolder + L"\\Uninstall.ulog"));
    EXPECT_FALSE(jtest::exists(settings->tempFolder));
    EXPECT_TRUE(jtest::backup_files().empty());
    EXPECT_EQ(TempFileList::current(), nullptr);
    // Given up for the registration run, taken back after it.
    EXPECT_TRUE(settings->productMutex.owned());
    EXPECT_EQ(associationNotices(), 1);
    // The product registered its document type.
    EXPECT_NE(jtest::dump_key(L"SOFTWARE\\Classes\\.mqd6"), "<missing>");

    // Each link is written under a name of its own, then takes its place.
    EXPECT_EQ(shortcuts, (std::vector<std::wstring>{
                             menuFolder + L"|Marquetta 6.05f.dv-new|" + mainProgram,
                             menuFolder + L"|Uninstall Marquetta.dv-new|" + uninstaller,
                             L"C:\\Users\\Public\\Desktop|Marquetta 6.05f.dv-new|" + mainProgram,
                         }));
    for (const std::wstring& link :
         {menuFolder + L"\\Marquetta 6.05f", menuFolder + L"\\Uninstall Marquetta",
          std::wstring(L"C:\\Users\\Public\\Desktop\\Marquetta 6.05f")}) {
        EXPECT_TRUE(jtest::exists(link + L".lnk")) << to_utf8(link);
        EXPECT_FALSE(jtest::exists(link + L".dv-new.lnk")) << to_utf8(link);
    }
}

// A link planted in the run's temporary folder before its files are written is never written
// through, whether it leads out of the machine or to a file of it: the installation fails
// and is undone, and the link's target keeps its bytes.
TEST_F(SequenceTest, LinkPlantedInTheTemporaryFolderIsNeverWrittenThrough) {
    const fs::path outside = tm.root().string() + "-outside";
    dvtest::write_host_file(outside, "host canary");
    jtest::put_file(L"C:\\Canary.txt", "machine canary");
    struct Case {
        const char* what;
        fs::path target;
        std::string bytes;
    };
    for (const Case& c : {Case{"out of the machine", outside, "host canary"},
                          Case{"in the machine", tm.host(L"C:\\Canary.txt"), "machine canary"}}) {
        SCOPED_TRACE(c.what);
        beforeExtraction = [&] {
            const fs::path folder = tm.host(settings->tempFolder);
            fs::create_directories(folder);
            fs::create_symlink(c.target, folder / "DSetup.dll");
        };
        EXPECT_FALSE(Run(itest::ProductFiles()));
        EXPECT_EQ(dvtest::read_host_file(c.target), c.bytes);
        EXPECT_EQ(page.status().rfind(L"Installation failed", 0), 0u) << to_utf8(page.status());
        EXPECT_FALSE(jtest::exists(installFolder + L"\\Marquetta.exe"));
    }
    fs::remove(outside);
}

// The setup library that runs is the one the package holds. Through the layer nobody may
// write, delete or rename over it from its extraction to its loading, nor move its folder
// away; a host process, which share modes do not bind, may rename another library over its
// name, and still that one is not what is loaded.
TEST_F(SequenceTest, SetupLibraryCannotBeSwappedBetweenItsExtractionAndItsLoading) {
    afterExtraction = [&] {
        for (const wchar_t* name : {L"DSetup.dll", L"dxupdate.cab"}) {
            SCOPED_TRACE(to_utf8(name));
            const std::wstring path = settings->tempFolder + L"\\" + name;
            EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr),
                      INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            EXPECT_FALSE(DeleteFileW(path.c_str()));
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        const std::wstring moved = settings->tempFolder + L"-moved";
        EXPECT_FALSE(MoveFileW(settings->tempFolder.c_str(), moved.c_str()));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        const std::wstring other = settings->tempFolder + L"\\other.dll";
        jtest::put_file(other, itest::DirectXWithoutSetup());
        fs::rename(tm.host(other), tm.host(settings->tempFolder + L"\\DSetup.dll"));
    };
    ASSERT_TRUE(Run(itest::ProductFiles()));
    const std::vector<std::wstring> lines = runLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"Mise à jour de DirectX...OK"), lines.end());
}

// A bounded race: while installations run, another thread keeps planting links to a host file
// in every temporary folder of the runs (first two runs), then keeps renaming a foreign
// library over the setup library as soon as it is there (last two). Whoever wins, nothing
// outside the machine is written and the foreign library never runs: a run either fails
// (something was at a name first, or its file was replaced before it was held) or runs the
// package's library.
TEST_F(SequenceTest, RacingPlantsAndSwapsNeitherWriteOutsideNorLoadAForeignLibrary) {
    const fs::path outside = tm.root().string() + "-outside";
    dvtest::write_host_file(outside, "host canary");
    const fs::path temp =
        tm.host(L"C:\\Users\\" + tm.machine().user_name() + L"\\AppData\\Local\\Temp");
    const std::string foreign = itest::DirectXWithoutSetup();
    std::atomic<int> mode{0}; // 0 plant, 1 swap, 2 stop
    std::thread racer([&] {
        int serial = 0;
        for (int round = 0; round < 1000000 && mode != 2; ++round) {
            std::error_code ec;
            for (const fs::directory_entry& folder : fs::directory_iterator(temp, ec)) {
                if (folder.path().filename().string().rfind("dravik_", 0) != 0)
                    continue;
                if (mode == 0) {
                    fs::create_symlink(outside, folder.path() / "DSetup.dll", ec);
                    fs::create_symlink(outside, folder.path() / "dxupdate.cab", ec);
                } else if (fs::exists(folder.path() / "DSetup.dll", ec)) {
                    const fs::path other = folder.path() / ("other" + std::to_string(++serial));
                    std::ofstream(other, std::ios::binary) << foreign;
                    fs::rename(other, folder.path() / "DSetup.dll", ec);
                }
            }
            std::this_thread::yield();
        }
    });
    for (int run = 0; run < 4; ++run) {
        mode = run < 2 ? 0 : 1;
        Run(itest::ProductFiles());
    }
    mode = 2;
    racer.join();
    EXPECT_EQ(dvtest::read_host_file(outside), "host canary");
    const std::vector<std::wstring> lines = page.lines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), L"Mise à jour de DirectX...Failed"),
              lines.end());
    fs::remove(outside);
}

TEST_F(SequenceTest, UninstallEntryHasItsTwelveValuesInOrder) {
    ASSERT_TRUE(Run(itest::ProductFiles()));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marquetta 6",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    std::vector<std::wstring> names;
    std::wstring values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameChars = 256, type = 0, size = 0;
        wchar_t data[512] = {};
        size = sizeof data / sizeof data[0] * 2;
        if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data),
                          &size) != ERROR_SUCCESS)
            break;
        names.push_back(name);
        if (type == REG_SZ)
            values += std::wstring(name) + L"=" + data + L"\n";
        else
            values += std::wstring(name) + L"=" + std::to_wstring([&] {
                          DWORD v = 0;
                          std::memcpy(&v, data, sizeof v);
                          return v;
                      }()) +
                      L"\n";
    }
    RegCloseKey(key);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"DisplayName", L"UninstallString", L"DisplayIcon",
                                                L"DisplayVersion", L"Publisher", L"URLInfoAbout",
                                                L"HelpLink", L"URLUpdateInfo", L"HelpTelephone",
                                                L"NoModify", L"NoRepair", L"DvLanguage"}));
    EXPECT_NE(values.find(L"DisplayName=Marquetta 6.05f\n"), std::wstring::npos) << values;
    EXPECT_NE(values.find(L"UninstallString=" + uninstaller + L"\n"), std::wstring::npos);
    EXPECT_NE(values.find(L"DisplayIcon=" + mainProgram + L",0\n"), std::wstring::npos);
    EXPECT_NE(values.find(L"DisplayVersion=6.5.6.3\n"), std::wstring::npos);
    EXPECT_NE(values.find(L"NoModify=1\nNoRepair=1\nDvLanguage=1\n"), std::wstring::npos);
}

// Failures during extraction undo everything: the machine is exactly as before, temporary
// folder and backups included.
TEST_F(SequenceTest, FailedExtractionLeavesTheMachineAsItWas) {
    struct Case {
        const char* name;
        std::function<void(std::vector<PackageFile>&)> change;
        bool holdUninstaller; // an earlier uninstaller exists and another handle holds it
        std::wstring codeText;
        std::vector<std::wstring> lastLines;
        std::wstring folderAt = {}; // a person's folder, with a file in it, at this path
    };
    std::wstring uninstallerPath = installFolder + L"\\Uninstall.exe";
    const std::vector<Case> cases = {
        {"first file fails its check",
         [](auto& files) { files[0].badCrc = true; },
         false,
         L"3",
         {L"Preparing Installation...OK",
          L"Copying File  \"" + installFolder + L"\\Marquetta.exe\"...Failed"}},
        {"a file in the middle is held by another process",
         [](auto& files) { std::rotate(files.begin(), files.begin() + 5, files.end()); },
         true,
         L"1:00000020",
         {L"Copying File  \"" + uninstallerPath + L"\"...Failed"}},
        {"damaged package", [](auto&) {}, false, L"4", {L"Preparing Installation...Failed"}},
        {"a person's folder where the uninstaller goes",
         [](auto&) {},
         false,
         L"1:00000150",
         {L"Copying File  \"" + uninstallerPath + L"\"...Failed"},
         uninstallerPath},
        {"a person's folder where the shared data goes",
         [](auto&) {},
         false,
         L"1:00000150",
         {L"Copying File  \"" + sharedFile + L"\"...Failed"},
         sharedFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::TempMachine machine;
        SetUp();
        page = {};
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.holdUninstaller) {
            jtest::put_file(uninstallerPath, "earlier uninstaller");
            held = CreateFileW(uninstallerPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        if (!c.folderAt.empty())
            jtest::put_file(c.folderAt + L"\\notes.txt", "a person's notes");
        const dvtest::Snapshot before = dvtest::snapshot();
        std::vector<PackageFile> files = itest::ProductFiles();
        c.change(files);
        bool result;
        if (c.codeText == L"4") {
            package = itest::MakePackage(files);
            package.resize(package.size() / 2);
            InstallSequence sequence(*settings, page, {}, [this] {
                return std::make_unique<std::istringstream>(package);
            });
            result = sequence.RunInstallation();
        } else {
            result = Run(files);
        }
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_FALSE(result);
        EXPECT_EQ(page.status(), itest::FailedStatus(c.codeText));
        std::vector<std::wstring> lines = runLines();
        ASSERT_GE(lines.size(), c.lastLines.size());
        EXPECT_EQ(std::vector<std::wstring>(lines.end() - c.lastLines.size(), lines.end()),
                  c.lastLines);
        EXPECT_TRUE(settings->journal.entries.empty());
        EXPECT_EQ(dvtest::diff(before, dvtest::snapshot()), "");
        settings.reset();
    }
}

// Whether the Users group holds exactly the shared-data access on the file: an allowed entry
// with mask 0x13019F for S-1-5-32-545, as the descriptor stores it.
bool usersHaveSharedAccess(const std::wstring& path) {
    DWORD needed = 0;
    GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::string sd(needed, '\0');
    if (!GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, sd.data(), needed, &needed))
        return false;
    static const std::string entry("\x9f\x01\x13\x00\x01\x02\x00\x00\x00\x00\x00\x05"
                                   "\x20\x00\x00\x00\x21\x02\x00\x00",
                                   20);
    return sd.find(entry) != std::string::npos;
}

TEST_F(SequenceTest, SharedDataIsNeverReplaced) {
    struct Case {
        const char* name;
        PreviousInstall previous;
        bool earlierWroteIt;
        const char* onDisk; // null: no file
        bool written;
    };
    const std::vector<Case> cases = {
        {"new file", PreviousInstall::None, false, nullptr, true},
        {"the user's file", PreviousInstall::None, false, "user's", false},
        {"the earlier installation's file", PreviousInstall::OlderVersion, true, "earlier", false},
        {"the earlier installation's file, gone since", PreviousInstall::OlderVersion, true,
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::TempMachine machine;
        SetUp();
        page = {};
        settings->previousState = c.previous;
        if (c.earlierWroteIt) {
            JournalEntry earlier;
            earlier.kind = JournalEntry::file;
            earlier.path = sharedFile;
            earlier.succeeded = 1;
            earlier.detail = 0x33; // tells the earlier record from a new one after the merge
            settings->journal.previousEntries.push_back(earlier);
        }
        if (c.onDisk)
            jtest::put_file(sharedFile, c.onDisk);
        ASSERT_TRUE(Run({{L"Uninstall.exe", L"<InstallPath>", 2, "uninstaller"},
                         {L"Shared.dat", L"<CommonData>\\Dravik & Rodezura\\Shared", 3, "new"}}));
        std::vector<std::wstring> lines = runLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), copying(sharedFile)), c.written ? 1 : 0);
        EXPECT_EQ(jtest::file_bytes(sharedFile), c.onDisk ? c.onDisk : "new");
        EXPECT_TRUE(usersHaveSharedAccess(sharedFile));
        int records = 0;
        for (const JournalEntry& e : settings->journal.entries)
            if (e.path == sharedFile) {
                ++records;
                EXPECT_EQ(e.succeeded, 1);
                EXPECT_EQ(e.detail, c.earlierWroteIt && !c.written ? 0x33 : 3);
            }
        EXPECT_EQ(records, 1);
        settings.reset();
    }
}

// Each option makes its own shortcuts and journals only them; neither makes no step at all.
TEST_F(SequenceTest, ShortcutStepFollowsTheOptions) {
    const std::wstring desktop = L"C:\\Users\\Public\\Desktop";
    const std::wstring menuLinks[] = {
        menuFolder + L"|Marquetta 6.05f.dv-new|" + installFolder + L"\\Marquetta.exe",
        menuFolder + L"|Uninstall Marquetta.dv-new|" + installFolder + L"\\Uninstall.exe"};
    const std::wstring desktopLink =
        desktop + L"|Marquetta 6.05f.dv-new|" + installFolder + L"\\Marquetta.exe";
    struct Case {
        const char* name;
        int menu, onDesktop;
        std::vector<std::wstring> made;
        std::vector<int> journaled; // the shortcut entries' kinds
    };
    const std::vector<Case> cases = {
        {"neither", 0, 0, {}, {}},
        {"menu only",
         1,
         0,
         {menuLinks[0], menuLinks[1]},
         {JournalEntry::menu_shortcut, JournalEntry::uninstall_shortcut}},
        {"desktop only", 0, 1, {desktopLink}, {JournalEntry::desktop_shortcut}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::TempMachine machine;
        SetUp();
        page = {};
        shortcuts.clear();
        settings->createMenuShortcut = c.menu;
        settings->createDesktopShortcut = c.onDesktop;
        ASSERT_TRUE(Run(itest::ProductFiles()));
        EXPECT_EQ(shortcuts, c.made);
        std::vector<int> journaled;
        for (const JournalEntry& e : settings->journal.entries)
            if (e.kind >= JournalEntry::menu_shortcut && e.kind <= JournalEntry::desktop_shortcut) {
                journaled.push_back(e.kind);
                EXPECT_EQ(e.succeeded, 1);
            }
        EXPECT_EQ(journaled, c.journaled);
        const std::vector<std::wstring> lines = runLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), L"Shortcuts Creation...OK"),
                  c.made.empty() ? 0 : 1);
        settings.reset();
    }
}

TEST_F(SequenceTest, FailingDesktopShortcutFailsTheStepOnly) {
    failDesktop = true;
    ASSERT_TRUE(Run(itest::ProductFiles()));
    std::vector<std::wstring> lines = runLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"Shortcuts Creation...Failed"), lines.end());
    std::vector<std::pair<int, int>> outcomes;
    for (const JournalEntry& e : settings->journal.entries)
        if (e.kind >= JournalEntry::menu_shortcut && e.kind <= JournalEntry::desktop_shortcut)
            outcomes.push_back({e.kind, e.succeeded});
    EXPECT_EQ(outcomes, (std::vector<std::pair<int, int>>{{2, 1}, {3, 1}, {4, 0}}));
}

TEST_F(SequenceTest, UnopenableTemporaryFolderStopsBeforeAnything) {
    tm.machine().set_setting("user", "temp_path", "C:\\" + std::string(250, 'T'));
    const dvtest::Snapshot before = dvtest::snapshot();
    EXPECT_FALSE(Run(itest::ProductFiles()));
    EXPECT_EQ(page.status().rfind(L"Installation failed (Error Code ", 0), 0u);
    EXPECT_NE(page.status().find(L" (GetTempPath))."), std::wstring::npos) << page.status();
    EXPECT_EQ(runLines(), std::vector<std::wstring>{page.status()});
    EXPECT_EQ(dvtest::diff(before, dvtest::snapshot()), "");
}

class FailingRegistrationTest : public SequenceTest {
protected:
    FailingRegistrationTest() : SequenceTest({"switches.register_exit_code=0"}) {}
};

TEST_F(FailingRegistrationTest, ExitCodeOtherThanMinusTenFailsTheRegistryLineOnly) {
    ASSERT_TRUE(Run(itest::ProductFiles()));
    std::vector<std::wstring> lines = runLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"Registry Data Writing...Failed"),
              lines.end());
    EXPECT_EQ(lines.back(), L"Installation Data Writing...OK");
    // The product is installed, but the status says what failed instead of inviting to go on.
    EXPECT_EQ(page.status(), L"Registry Data Writing...Failed");
    EXPECT_EQ(associationNotices(), 0);
    for (const JournalEntry& e : settings->journal.entries) {
        if (e.kind == JournalEntry::registration) {
            EXPECT_EQ(e.succeeded, 0);
        } else if (e.kind == JournalEntry::uninstall_key) {
            EXPECT_EQ(e.succeeded, 1);
        }
    }
}

TEST_F(SequenceTest, MissingUninstallKeyFailsTheLineWhileTheProgramRegisters) {
    ASSERT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE,
                           L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
              ERROR_SUCCESS);
    ASSERT_TRUE(Run(itest::ProductFiles()));
    std::vector<std::wstring> lines = runLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"Registry Data Writing...Failed"),
              lines.end());
    std::vector<int> k = kinds(settings->journal.entries);
    EXPECT_EQ(std::count(k.begin(), k.end(), JournalEntry::uninstall_key), 0);
    for (const JournalEntry& e : settings->journal.entries) {
        if (e.kind == JournalEntry::registration) {
            EXPECT_EQ(e.succeeded, 1);
        }
    }
}

// The uninstall log is what lets the installation be removed: one that cannot be written fails
// the installation, which is undone, and an earlier log stays whole and read-only.
TEST_F(SequenceTest, UninstallLogThatCannotBeWrittenUndoesTheInstallation) {
    struct Case {
        const char* name;
        bool reinstall; // over a complete earlier installation
        bool holdLog;   // another process reads the earlier log
        bool fullDisk;  // the disk is full while the log is written
        bool withUninstaller;
        std::wstring codeText;
    };
    const std::vector<Case> cases = {
        {"no uninstaller in the package", false, false, false, false, L"1:00000002"},
        {"the earlier log held open by another process", true, true, false, true, L"1:00000020"},
        {"a full disk at the log", true, false, true, true, L"1:000000DF"},
        {"a full disk at the log of a first installation", false, false, true, true, L"1:000000DF"},
    };
    const std::wstring log = installFolder + L"\\Uninstall.ulog";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::TempMachine machine;
        // The product's own registration of its document types is no change the journal can
        // undo (the uninstaller removes it): here the product registers nothing.
        machine.machine().set_setting("switches", "register_exit_code", "-10");
        jtest::dump_key(L"SOFTWARE"); // a fresh machine's hives exist before the snapshot
        SetUp();
        page = {};
        if (c.reinstall) {
            ASSERT_TRUE(Run(itest::ProductFiles()));
            ReadInstalled();
        }
        std::vector<PackageFile> files = itest::ProductFiles();
        if (!c.withUninstaller)
            files.erase(files.begin() + 1);
        std::optional<FileHolder> holder;
        if (c.holdLog)
            holder.emplace(log, GENERIC_READ, FILE_SHARE_READ);
        if (c.fullDisk)
            page.fullDuring = L"Installation Data Writing...";
        const dvtest::Snapshot before = dvtest::snapshot();

        EXPECT_FALSE(Run(files));
        holder.reset();
        EXPECT_EQ(runLines().back(), L"Installation Data Writing...Failed");
        EXPECT_EQ(page.status(), itest::FailedStatus(c.codeText));
        EXPECT_TRUE(settings->journal.entries.empty());
        EXPECT_TRUE(jtest::backup_files().empty());
        EXPECT_EQ(dvtest::diff(before, dvtest::snapshot()), "");
        settings.reset();
    }
}

// An update's backups are made in the run's own folder, not the user's shared one, and held:
// one replaced on the host before the installation fails (its log cannot be written) is not
// what the rollback puts back; the rest of the machine comes back as it was, and the run's
// folder goes with the backups.
TEST_F(SequenceTest, UpdateBackupsStayInTheRunsFolderAndAReplacedOneIsNotPutBack) {
    dvtest::TempMachine machine;
    machine.machine().set_setting("switches", "register_exit_code", "-10");
    jtest::dump_key(L"SOFTWARE");
    SetUp();
    page = {};
    ASSERT_TRUE(Run(itest::ProductFiles()));
    ReadInstalled();
    const std::wstring program = installFolder + L"\\Marquetta.exe";
    const std::string installed = jtest::file_bytes(program);
    std::wstring runFolder;
    bool replaced = false;
    afterExtraction = [&] {
        runFolder = settings->tempFolder;
        EXPECT_TRUE(jtest::backup_files().empty());
        int backups = 0;
        for (const JournalEntry& e : settings->journal.entries) {
            if (e.backupPath.empty())
                continue;
            ++backups;
            EXPECT_EQ(e.backupPath.rfind(runFolder, 0), 0u) << to_utf8(e.backupPath);
            if (e.path == program) {
                const fs::path host = machine.host(e.backupPath);
                fs::remove(host);
                dvtest::write_host_file(host, "foreign program");
                replaced = true;
            }
        }
        EXPECT_GT(backups, 0);
    };
    std::optional<FileHolder> holder;
    holder.emplace(installFolder + L"\\Uninstall.ulog", GENERIC_READ, FILE_SHARE_READ);
    EXPECT_FALSE(Run(itest::ProductFiles()));
    holder.reset();
    EXPECT_FALSE(runFolder.empty());
    EXPECT_TRUE(replaced);
    EXPECT_EQ(jtest::file_bytes(program), installed);
    EXPECT_FALSE(jtest::exists(runFolder));
    EXPECT_TRUE(jtest::backup_files().empty());
    settings.reset();
}

// The earlier installation's files come back exactly: attributes of one another process held
// (the extraction had opened it up), the access list of shared data the Users grant changed.
TEST_F(SequenceTest, RollbackPutsEarlierFilesBackExactly) {
    struct Case {
        const char* name;
        bool holdProgram;
        bool earlierShared;
        std::wstring codeText;
    };
    const std::vector<Case> cases = {
        {"an earlier read-only program held open by another process", true, false, L"1:00000020"},
        {"shared data the earlier installation wrote", false, true, L"3"},
    };
    const std::wstring program = installFolder + L"\\Marquetta.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::TempMachine machine;
        SetUp();
        page = {};
        std::vector<PackageFile> files = itest::ProductFiles();
        std::optional<FileHolder> holder;
        if (c.holdProgram) {
            jtest::put_file(program, "earlier program",
                            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
            holder.emplace(program, GENERIC_READ, FILE_SHARE_READ);
        }
        if (c.earlierShared) {
            settings->previousState = PreviousInstall::OlderVersion;
            JournalEntry earlier;
            earlier.kind = JournalEntry::file;
            earlier.path = sharedFile;
            earlier.succeeded = 1;
            earlier.detail = 3;
            settings->journal.previousEntries.push_back(earlier);
            jtest::put_file(sharedFile, "earlier shared data");
            std::swap(files[2], files[3]); // the language library comes after the shared data
            files[3].badCrc = true;
        }
        const dvtest::Snapshot before = dvtest::snapshot();
        EXPECT_FALSE(Run(files));
        holder.reset();
        EXPECT_EQ(page.status(), itest::FailedStatus(c.codeText));
        EXPECT_EQ(dvtest::diff(before, dvtest::snapshot()), "");
        settings.reset();
    }
}

// A full disk while the shortcuts are made: the earlier links stay as they were, and stay in
// the log for the uninstaller; the product is installed, the status names the failed step.
TEST_F(SequenceTest, FullDiskAtTheShortcutsKeepsTheEarlierOnes) {
    realLinks = true;
    ASSERT_TRUE(Run(itest::ProductFiles()));
    ReadInstalled();
    auto links = [] {
        std::map<std::string, dvtest::Snapshot::Entry> out;
        for (const auto& [path, entry] : dvtest::snapshot().entries)
            if (path.ends_with(".lnk"))
                out[path] = entry;
        return out;
    };
    const auto before = links();
    ASSERT_EQ(before.size(), 3u);
    page.fullDuring = L"Shortcuts Creation...";

    EXPECT_TRUE(Run(itest::ProductFiles()));
    std::vector<std::wstring> lines = runLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"Shortcuts Creation...Failed"), lines.end());
    EXPECT_EQ(page.status(), L"Shortcuts Creation...Failed");
    EXPECT_EQ(lines.back(), L"Installation Data Writing...OK");
    EXPECT_TRUE(links() == before);
    EXPECT_TRUE(jtest::backup_files().empty());

    InstallJournal written;
    written.ReadLog(installFolder + L"\\Uninstall.ulog");
    // Every record reads back, the failed links' records (without a path) included.
    EXPECT_EQ(written.previousEntries.size(), settings->journal.entries.size());
    int earlierLinks = 0;
    for (const JournalEntry& e : written.previousEntries)
        if (e.kind >= JournalEntry::menu_shortcut && e.kind <= JournalEntry::desktop_shortcut &&
            e.succeeded && jtest::exists(e.path))
            ++earlierLinks;
    EXPECT_EQ(earlierLinks, 3);
}

} // namespace
