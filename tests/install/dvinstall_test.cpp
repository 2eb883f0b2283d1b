// Whole installations on fresh machines through the unattended installer, judged by what it
// printed and by the machine it left.
#include "dv/messages.h"
#include "dv/sync.h"
#include "product/control.h"
#include "tests/install/support.h"
#include "tests/journal/support.h"
#include "tests/support/helper_process.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/sync.h"
#include "win32/text.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/xattr.h>

using itest::PackageFile;
using namespace win32;
namespace fs = std::filesystem;

namespace {

// The folder every expected line and path below assumes when no --folder is given and no earlier
// installation exists; FailureUndoesEverything and the link test also build their uninstaller and
// Lang paths from it.
const std::wstring installFolder = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
// The Start Menu folder the installer reports and fills by default; it lies under the Start Menu's
// Programs folder, which is also where the relative --shortcut-folder test expects its folder.
const std::wstring menuFolder =
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Dravik & Rodezura\\Marquetta 6";
const std::wstring desktop = L"C:\\Users\\Public\\Desktop";
// Shared data that an update never replaces: UpdateOverAnEarlierVersion changes it and expects the
// user's bytes to survive.
const std::wstring sharedFile = L"C:\\ProgramData\\Dravik & Rodezura\\Shared\\Shared.dat";
// The Common.dat that Product() appends, so it is copied last, after the DirectX files in the
// temporary folder.
const std::wstring keptFile = L"C:\\ProgramData\\Dravik & Rodezura\\Shared\\Common.dat";
// The one sample file, a kind 4 entry: copied on a fresh installation and on a reinstallation, but
// not by an update.
const std::wstring sampleFile = desktop + L"\\Marquetta Examples\\Sample.mqd6";
// Read under HKEY_LOCAL_MACHINE through jtest::dump_key; FreshInstallation expects every listed
// value name in its dump.
const std::wstring productKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marquetta 6";

// The product files with the main program of another version, or without some file.
std::vector<PackageFile> Product(const char* mainProgram = DV_MARQUETTA) {
    // The tests treat index 0 as the main program, index 1 as the uninstaller and index 5 as the
    // DirectX library, and erase or rotate by those positions.
    std::vector<PackageFile> files = itest::ProductFiles();
    files[0].bytes = itest::ReadHostFile(mainProgram);
    // Pushed at the end so the indices above stay put; kind 3 puts it beside the shared data.
    files.push_back({L"Common.dat", L"<CommonData>\\Dravik & Rodezura\\Shared", 3, "common"});
    return files;
}

// Packages are made once per test program: compressing the main program takes a while.
std::string PackageFile_(const std::string& name, const std::vector<PackageFile>& files) {
    // One folder per process id, so two test programs running at once do not share packages; the
    // fixture's destructor registers its removal at exit.
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("dvinstall_tests." + std::to_string(getpid()));
        fs::create_directories(f);
        return f;
    }();
    // Keyed by name only: a second call with the same name returns the first package even if the
    // files differ, so every distinct file list needs its own name.
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    const fs::path path = folder / (name + ".bz2");
    dvtest::write_host_file(path, itest::MakePackage(files));
    return made[name] = path.string();
}

// Single quotes keep spaces and '&' in machine paths and package paths as one shell word on the
// command line that dvtest::run executes.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

struct Result {
    // -1 until dvtest::run stores the exit status.
    int status = -1;
    std::string out;
};

// Each test gets a fresh TempMachine in tm; Install and InstallProduct always point dvinstall at
// tm's root.
class DvinstallTest : public ::testing::Test {
protected:
    // The ini lines go to the TempMachine as its settings; FailingRegistration passes one.
    explicit DvinstallTest(std::initializer_list<std::string> ini = {}) : tm(ini) {}
    ~DvinstallTest() override {
        // A function-local static, so the atexit handler is registered once, on the first
        // fixture's destruction, and the shared package folder lives until the program ends, after
        // every test has used the cache.
        static bool cleaned = (std::atexit([] {
                                   fs::remove_all(fs::temp_directory_path() /
                                                  ("dvinstall_tests." + std::to_string(getpid())));
                               }),
                               true);
        (void)cleaned;
    }

    // The environment text is put before the command, so its variables reach dvinstall and the
    // DirectX library it loads; 2>&1 makes error messages part of out.
    Result Install(const std::string& package, const std::string& options = "",
                   const std::string& environment = "") {
        Result r;
        r.out = dvtest::run(environment + " " + DV_DVINSTALL + " --machine " +
                                Quote(tm.root().string()) + " --package " + Quote(package) + " " +
                                options + " 2>&1",
                            &r.status);
        return r;
    }
    Result InstallProduct(const std::string& options = "") {
        // Every call reuses the cached "product" package.
        return Install(PackageFile_("product", Product()), options);
    }

    dvtest::TempMachine tm;
};

// Joins with "\n", the line ending dvinstall prints; TextReporter logs in parts_test use "\r\n"
// instead.
std::string Lines(std::initializer_list<std::wstring> lines) {
    std::string out;
    for (const std::wstring& line : lines)
        out += to_utf8(line) + "\n";
    return out;
}

// The uninstall log is UTF-16 little-endian after an FF FE mark; each byte pair becomes one
// character, e.g. bytes FF FE 41 00 give "A". A trailing odd byte is dropped by the i + 1 bound.
std::string UlogText(const std::wstring& path) {
    std::string bytes = jtest::file_bytes(path);
    std::wstring text;
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return to_utf8(text);
}

TEST_F(DvinstallTest, FreshInstallation) {
    const Result r = InstallProduct();
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string temp = [&] {
        // 46 characters: the backslash plus the 45 of the name (8 for "dravik_{", 36 for the UUID,
        // 1 for "}"). If it is not found, temp is empty and the comparison of the lines fails.
        const std::size_t at = r.out.find("\\dravik_{");
        return at == std::string::npos ? std::string() : r.out.substr(at, 46);
    }();
    const std::wstring tempFolder =
        L"C:\\Users\\" + tm.machine().user_name() + L"\\AppData\\Local\\Temp" + from_utf8(temp);
    // Files in the temporary folder are printed without quotes, the others with them; the DirectX
    // line is in French whatever the installation's language.
    EXPECT_EQ(r.out, Lines({
                         L"'Marquetta 6.05f' Installation.",
                         L"--------------------- Installation Options ---------------------",
                         L"Installation Folder: \"" + installFolder + L"\".",
                         L"Creating a Shortcut in the Start Menu (Folder \"" + menuFolder + L"\").",
                         L"Creating a Shortcut on the Desktop.",
                         std::wstring(64, L'-'),
                         L"Preparing Installation...OK",
                         L"Copying File  \"" + installFolder + L"\\Marquetta.exe\"...OK",
                         L"Copying File  \"" + installFolder + L"\\Uninstall.exe\"...OK",
                         L"Copying File  \"" + installFolder + L"\\Lang\\English.dll\"...OK",
                         L"Copying File  \"" + sharedFile + L"\"...OK",
                         L"Copying File  \"" + sampleFile + L"\"...OK",
                         L"Copying File  " + tempFolder + L"\\DSetup.dll...OK",
                         L"Copying File  " + tempFolder + L"\\dxupdate.cab...OK",
                         L"Copying File  \"" + keptFile + L"\"...OK",
                         L"Shortcuts Creation...OK",
                         L"Mise à jour de DirectX...OK",
                         L"Registry Data Writing...OK",
                         L"Installation Data Writing...OK",
                         L"Click on 'Next' to continue.",
                     }));

    // Every file with its bytes; the programs read-only.
    for (const PackageFile& f : Product()) {
        // Kind 5 files go to the temporary folder, which is removed after the run, so there is
        // nothing left to compare.
        if (f.kind == 5)
            continue;
        // Kind 4 goes to the sample path, kind 3 to the shared folder, kind 0 to Lang, and the
        // rest straight into the installation folder.
        const std::wstring path = f.kind == 4 ? sampleFile
                                  : f.kind == 3
                                      ? L"C:\\ProgramData\\Dravik & Rodezura\\Shared\\" + f.name
                                  : f.kind == 0 ? installFolder + L"\\Lang\\" + f.name
                                                : installFolder + L"\\" + f.name;
        SCOPED_TRACE(to_utf8(path));
        EXPECT_TRUE(jtest::file_bytes(path) == f.bytes);
        // Read-only exactly for kinds 1 and 2, the main program and the uninstaller in Product().
        EXPECT_EQ((jtest::attributes(path) & FILE_ATTRIBUTE_READONLY) != 0,
                  f.kind == 1 || f.kind == 2);
    }
    // The temporary folder and the journal's backups are gone.
    EXPECT_FALSE(jtest::exists(tempFolder));
    // After a successful run the journal has removed every backup it took.
    EXPECT_TRUE(jtest::backup_files().empty());
    // The stand-in registered its document type.
    EXPECT_NE(jtest::dump_key(L"SOFTWARE\\Classes\\.mqd6"), "<missing>");

    const std::string key = jtest::dump_key(productKey);
    // Only the presence of each value name is checked, not its data.
    for (const char* value : {"DisplayName", "UninstallString", "DisplayIcon", "DisplayVersion",
                              "Publisher", "URLInfoAbout", "HelpLink", "URLUpdateInfo",
                              "HelpTelephone", "NoModify", "NoRepair", "DvLanguage"})
        EXPECT_NE(key.find(value), std::string::npos) << value << "\n" << key;

    const std::string p = to_utf8(installFolder), m = to_utf8(menuFolder);
    const std::string programs = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    // Each record is a four-digit number, a code, then 1 for a step that succeeded
    // (FailingRegistration expects 0 for a failed one). Folders come before what they hold, each
    // parent before its child. The dash line is 16 + m.size() long: "Shortcut Path : " is 16
    // characters, so it spans that label plus the folder.
    EXPECT_EQ(
        UlogText(installFolder + L"\\Uninstall.ulog"),
        "// Uninstall Log File v1\r\n"
        "// ############ WARNING: Do not delete or modify this file. ############\r\n"
        "// Install Marquetta 6.05f\r\n"
        "// Install Path : " +
            p +
            "\r\n"
            "// Shortcut Path : " +
            m +
            "\r\n"
            "// " +
            std::string(16 + m.size(), '-') +
            "\r\n"
            "0000:00ff:1 -- C:\\Program Files\\Dravik & Rodezura\r\n"
            "0001:00ff:1 -- " +
            p +
            "\r\n"
            "0002:0101:1 -- " +
            p +
            "\\Marquetta.exe\r\n"
            "0003:0102:1 -- " +
            p +
            "\\Uninstall.exe\r\n"
            "0004:00ff:1 -- " +
            p +
            "\\Lang\r\n"
            "0005:0100:1 -- " +
            p +
            "\\Lang\\English.dll\r\n"
            "0006:00ff:1 -- C:\\ProgramData\\Dravik & Rodezura\r\n"
            "0007:00ff:1 -- C:\\ProgramData\\Dravik & Rodezura\\Shared\r\n"
            "0008:0103:1 -- " +
            to_utf8(sharedFile) +
            "\r\n"
            "0009:00ff:1 -- C:\\Users\\Public\\Desktop\\Marquetta Examples\r\n"
            "0010:0104:1 -- " +
            to_utf8(sampleFile) +
            "\r\n"
            "0011:0103:1 -- " +
            to_utf8(keptFile) +
            "\r\n"
            "0012:00ff:1 -- " +
            programs +
            "\\Dravik & Rodezura\r\n"
            "0013:00ff:1 -- " +
            m +
            "\r\n"
            "0014:02ff:1 -- " +
            m +
            "\\Marquetta 6.05f.lnk\r\n"
            "0015:03ff:1 -- " +
            m +
            "\\Uninstall Marquetta.lnk\r\n"
            "0016:04ff:1 -- C:\\Users\\Public\\Desktop\\Marquetta 6.05f.lnk\r\n"
            "0017:07ff:1 -- Mise à jour de DirectX...\r\n"
            "0018:05ff:1 -- "
            "HKEY_LOCAL_"
            "MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marquetta 6\r\n"
            "0019:06ff:1 -- HKEY_CLASSES_ROOT\\...\r\n");

    // The three links name their targets and working folders.
    const std::string lnk =
        dvtest::run(std::string(DV_DVMACHINE) + " --machine " + Quote(tm.root().string()) +
                    " lnk " + Quote(m + "\\Marquetta 6.05f.lnk"));
    // Only the menu link's target is checked here; DemoProductInstallsAndUninstalls compares all
    // three links with their working folders.
    EXPECT_NE(lnk.find(p + "\\Marquetta.exe"), std::string::npos) << lnk;
}

TEST_F(DvinstallTest, UpdateOverAnEarlierVersion) {
    const std::wstring earlierFolder = L"C:\\Apps\\Marquetta 6";
    // The earlier version goes into a non-default folder, so the update can be seen to keep it.
    ASSERT_EQ(Install(PackageFile_("product6562", Product(DV_MARQUETTA_6562)),
                      "--folder 'C:\\Apps\\Marquetta 6'")
                  .status,
              0);
    // The user changed the shared data since; another shared file was there already.
    jtest::put_file(sharedFile, "changed by the user");
    const dvtest::Snapshot installed = dvtest::snapshot();
    // (Common.dat was written by the earlier installation too, so this update keeps both.)
    const Result r = InstallProduct();
    // Installs the current version over the earlier one.
    ASSERT_EQ(r.status, 0) << r.out;
    // The update takes the earlier folder, not the default one.
    EXPECT_NE(r.out.find("Installation Folder: \"" + to_utf8(earlierFolder) + "\"."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Sample.mqd6"), std::string::npos) << "samples are not updated";
    EXPECT_EQ(r.out.find("Shared.dat"), std::string::npos) << "shared data is never replaced";
    EXPECT_EQ(r.out.find("DirectX"), std::string::npos) << "it succeeded the first time";
    EXPECT_EQ(jtest::file_bytes(sharedFile), "changed by the user");
    // The main program is replaced by the current one.
    EXPECT_EQ(jtest::file_bytes(earlierFolder + L"\\Marquetta.exe"), itest::MainProgramBytes());
    // The default folder is never made during an update.
    EXPECT_FALSE(jtest::exists(installFolder));

    const std::string log = UlogText(earlierFolder + L"\\Uninstall.ulog");
    // The header marks the run as an update and names the version it updated.
    EXPECT_NE(log.find("// Install Marquetta 6.05f -- Update (Marquetta 6.05f)\r\n"),
              std::string::npos)
        << log;
    // The earlier records come first: the sample and the DirectX setup of the first run.
    EXPECT_NE(log.find(":0104:1 -- " + to_utf8(sampleFile)), std::string::npos) << log;
    // The earlier DirectX record stays even though this run did not set DirectX up.
    EXPECT_NE(log.find(":07ff:1 -- Mise à jour de DirectX..."), std::string::npos) << log;
    EXPECT_NE(log.find(":0103:1 -- " + to_utf8(sharedFile)), std::string::npos) << log;
    // Merged: each path once.
    EXPECT_EQ(log.find("\\Marquetta.exe\r\n"), log.rfind("\\Marquetta.exe\r\n")) << log;
}

// Unlike an update, installing the same version again copies the sample and runs the DirectX setup
// again.
TEST_F(DvinstallTest, ReinstallationRunsDirectXAgain) {
    ASSERT_EQ(InstallProduct().status, 0);
    const Result r = InstallProduct();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Mise à jour de DirectX...OK\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Sample.mqd6\"...OK"), std::string::npos) << r.out;
}

// Every refusal before the installation exits with status 3 and prints only its message.
TEST_F(DvinstallTest, StartUpThatEnds) {
    // A newer version installed.
    ASSERT_EQ(Install(PackageFile_("product6564", Product(DV_MARQUETTA_6564))).status, 0);
    // The current version is older than the installed one.
    Result r = InstallProduct();
    EXPECT_EQ(r.status, 3);
    // The output is exactly this one line: nothing is installed.
    EXPECT_EQ(r.out, "dvinstall: A more recent Version (Marquetta 6.05g) is already installed.\n");

    // The product runs.
    std::wstring command = L"\"" + installFolder + L"\\Marquetta.exe\"";
    // Starts the installed newer version from its own folder, as its working folder.
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               installFolder.c_str(), &si, &pi));
    // Waits up to 60000 ms; the installer's next run must see the product running.
    ASSERT_TRUE(product::wait_until_running(pi.dwProcessId, 60000));
    r = InstallProduct();
    // The newer version is still installed, yet the message is about the running product, so that
    // check comes before the version check.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "dvinstall: You should close 'Marquetta' before continuing Installation.\n");
    // The product is asked to quit and waited for before its handles are closed, so the later runs
    // do not see it.
    product::request_quit(pi.dwProcessId);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    // Another installer holds the product mutex.
    {
        // Taken in this process; leaving the braces releases it before the administrator case.
        dv::NamedMutex other(dv::product_mutex_name().c_str(), false, true);
        ASSERT_TRUE(other.try_lock());
        r = InstallProduct();
        // The newer version is still installed here too: the mutex check also comes before the
        // version check.
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "dvinstall: Another installation is running.\n\nWait for it to finish, "
                         "or close it, then start this installation again.\n");
    }

    // Not an administrator.
    tm.machine().set_setting("token", "administrators", "absent");
    // With the mutex released the newer version would refuse next, so the administrator check
    // comes before the version check.
    r = InstallProduct();
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "dvinstall: You should have Administrator Rights in order to proceed to "
                     "Installation.\n");
}

TEST_F(DvinstallTest, BadArguments) {
    // A language that is not a number, a number the installer refuses, --folder without its value,
    // and an unknown option; each ends with status 2 and the usage text.
    for (const char* options : {"--language 7x", "--language 18", "--folder", "--colour blue"}) {
        SCOPED_TRACE(options);
        const Result r = InstallProduct(options);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find("usage: dvinstall"), std::string::npos) << r.out;
    }
}

// A folder that depends on where dvinstall runs from is refused before anything is written.
TEST_F(DvinstallTest, RelativeInstallationFolderIsRefused) {
    // Reading the key makes the hives, so the snapshot already holds them and the diff only shows
    // what dvinstall wrote.
    jtest::dump_key(L"SOFTWARE"); // a fresh machine's hives exist before the snapshot
    const dvtest::Snapshot before = dvtest::snapshot();
    // A relative path, a drive-relative one and a root-relative one without a drive.
    for (const char* folder : {"'Marquetta 6'", "'C:Marquetta 6'", "'\\Marquetta 6'"}) {
        SCOPED_TRACE(folder);
        const Result r = InstallProduct(std::string("--folder ") + folder);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find("--folder needs a full Windows path"), std::string::npos) << r.out;
        // Checked after every refusal: the machine is unchanged.
        EXPECT_EQ(dvtest::diff(before, dvtest::snapshot()), "");
    }
}

// A relative shortcut folder lies below the Start Menu, as the shortcut page reads it, never
// below dvinstall's current folder.
TEST_F(DvinstallTest, RelativeShortcutFolderLiesBelowTheStartMenu) {
    // "Programs\\Mine" is taken below "...\\Start Menu", giving ...\\Start Menu\\Programs\\Mine;
    // --no-desktop-shortcut keeps the desktop out of it.
    const Result r = InstallProduct("--shortcut-folder 'Programs\\Mine' --no-desktop-shortcut");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::wstring mine = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Mine";
    EXPECT_NE(r.out.find("(Folder \"" + to_utf8(mine) + "\")"), std::string::npos) << r.out;
    EXPECT_NE(GetFileAttributesW((mine + L"\\Marquetta 6.05f.lnk").c_str()),
              INVALID_FILE_ATTRIBUTES);
    // Nothing is made below the drive root.
    EXPECT_EQ(GetFileAttributesW(L"C:\\Programs\\Mine"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DvinstallTest, FailureUndoesEverything) {
    struct Case {
        const char* name;
        std::string package;
        bool hold; // an earlier uninstaller held open by another process
        std::string lastLines;
    };
    std::vector<PackageFile> badFirst = Product();
    // The main program fails its check, and the failure is reported with code 3, the text of the
    // package's checksum error.
    badFirst[0].badCrc = true;
    std::vector<PackageFile> directXFirst = Product();
    // Moves the sixth file, the DirectX library, and those after it to the front, so the
    // uninstaller is copied after files that were already written and must be undone.
    std::rotate(directXFirst.begin(), directXFirst.begin() + 5, directXFirst.end());
    std::vector<PackageFile> noUninstaller = Product();
    // Erasing index 1 removes the uninstaller; the run gets as far as the installation data before
    // failing.
    noUninstaller.erase(noUninstaller.begin() + 1);
    const std::string uninstaller = to_utf8(installFolder + L"\\Uninstall.exe");
    const std::vector<Case> cases = {
        {"first file fails its check", PackageFile_("badfirst", badFirst), false,
         "Preparing Installation...OK\nCopying File  \"" + to_utf8(installFolder) +
             "\\Marquetta.exe\"...Failed\nInstallation failed (Error Code 3).\n"},
        {"a file in the middle held open", PackageFile_("directxfirst", directXFirst), true,
         "Copying File  \"" + uninstaller + "\"...Failed\n" +
             to_utf8(itest::FailedStatus(L"1:00000020")) + "\n"},
        // Nothing could remove an installation without its uninstaller: nothing of it stays,
        // not even the document type the product's registration run would have written.
        {"no uninstaller", PackageFile_("nouninstaller", noUninstaller), false,
         "Installation Data Writing...Failed\n" + to_utf8(itest::FailedStatus(L"1:00000002")) +
             "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine per case; the run points at it, not at tm.
        dvtest::TempMachine machine;
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.hold) {
            jtest::put_file(installFolder + L"\\Uninstall.exe", "earlier");
            // Share mode 0: while the handle is open no other open of the file succeeds, so
            // dvinstall cannot replace it.
            held = CreateFileW((installFolder + L"\\Uninstall.exe").c_str(), GENERIC_READ, 0,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        // A fresh machine makes its hives on first use; the comparison starts after that.
        jtest::dump_key(L"SOFTWARE");
        // Taken after the earlier uninstaller was put there, so an empty diff also means it
        // survived the failed run.
        const dvtest::Snapshot before = dvtest::snapshot();
        Result r;
        // Run directly, as Install() always uses tm's root.
        r.out =
            dvtest::run(std::string(DV_DVINSTALL) + " --machine " + Quote(machine.root().string()) +
                            " --package " + Quote(c.package) + " 2>&1",
                        &r.status);
        // Closed before the snapshot comparison.
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        // Status 1: the installation failed and was undone.
        EXPECT_EQ(r.status, 1) << r.out;
        // Guards the substr below, whose start would wrap around for output shorter than the
        // expected tail.
        ASSERT_GE(r.out.size(), c.lastLines.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.lastLines.size()), c.lastLines) << r.out;
        EXPECT_EQ(dvtest::diff(before, dvtest::snapshot()), "");
    }
}

// A target folder that is a link out of the machine: the layer refuses to write through it, so
// the installation fails and is undone, and the host folder behind the link stays as it was.
TEST_F(DvinstallTest, ATargetFolderLinkedOutOfTheMachineIsRefused) {
    // A sibling of the machine root, outside the machine.
    const fs::path host = tm.root().parent_path() / (tm.root().filename().string() + "-host");
    dvtest::write_host_file(host / "English.dll", "the host's own file");
    dvtest::write_host_file(host / "notes.txt", "notes");
    fs::create_directories(tm.host(installFolder));
    // Lang inside the installation folder becomes a directory link to the host folder, made before
    // the snapshot.
    fs::create_directory_symlink(host, tm.host(installFolder + L"\\Lang"));
    jtest::dump_key(L"SOFTWARE");
    const dvtest::Snapshot before = dvtest::snapshot();

    const Result r = InstallProduct();
    EXPECT_EQ(r.status, 1) << r.out;
    // The first file below Lang fails.
    EXPECT_NE(r.out.find("Lang\\English.dll\"...Failed"), std::string::npos) << r.out;
    EXPECT_EQ(dvtest::diff(before, dvtest::snapshot()), "");
    EXPECT_EQ(dvtest::read_host_file(host / "English.dll"), "the host's own file");
    EXPECT_EQ(dvtest::read_host_file(host / "notes.txt"), "notes");
    // Still exactly the two files written above: nothing was added through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(host), fs::directory_iterator()), 2);
    for (const char* name : {"English.dll", "notes.txt"})
        EXPECT_LT(::listxattr((host / name).c_str(), nullptr, 0), 1) << name;
    fs::remove_all(host);
}

// Steps after the extraction (but the log) do not undo the installation; the status line and
// the exit code (4) say which failed.
class FailingRegistration : public DvinstallTest {
protected:
    // This machine setting makes the registry step fail, as the test below expects.
    FailingRegistration() : DvinstallTest({"switches.register_exit_code=0"}) {}
};

TEST_F(FailingRegistration, RegistryLineFailsInstallationSucceeds) {
    // Without shortcuts there is no Shortcuts Creation line, so the registry line follows the file
    // copies.
    const Result r = InstallProduct("--no-menu-shortcut --no-desktop-shortcut");
    EXPECT_EQ(r.status, 4) << r.out;
    // The failed step's line is printed again after Installation Data Writing, as the final status
    // line.
    EXPECT_NE(r.out.find("\nRegistry Data Writing...Failed\nInstallation Data Writing...OK\n"
                         "Registry Data Writing...Failed\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Shortcuts Creation"), std::string::npos) << r.out;
    // The registration record is kept, with 0 in its third field.
    EXPECT_NE(UlogText(installFolder + L"\\Uninstall.ulog").find(":06ff:0 -- "), std::string::npos);
}

TEST_F(DvinstallTest, LaterStepsThatFailOnlyReport) {
    struct Case {
        const char* name;
        // Edits the product file list before it is packaged.
        std::function<void(std::vector<PackageFile>&)> change;
        std::string environment;
        std::string expected; // must appear
        std::string absent;   // must not appear
        // The exit status expected; 0 unless a case names another.
        int status = 0;
    };
    const std::vector<Case> cases = {
        // Without an uninstaller there is no place for the uninstall log: nothing could remove
        // the installation, which therefore fails and is undone.
        {"no uninstaller", [](auto& f) { f.erase(f.begin() + 1); }, "",
         "Installation Data Writing...Failed\n" + to_utf8(itest::FailedStatus(L"1:00000002")) +
             "\n",
         "", 1},
        {"no DirectX library", [](auto& f) { f.erase(f.begin() + 5); }, "", "Shortcuts Creation",
         "DirectX"},
        {"DirectX too old", [](auto&) {}, "DV_DSETUP_REVISION=902", "Shortcuts Creation",
         "DirectX"},
        {"DirectX fails", [](auto&) {}, "DV_DSETUP_STATUS=-1",
         "Mise à jour de DirectX...Failed\nRegistry Data Writing...OK\n"
         "Installation Data Writing...OK\nMise à jour de DirectX...Failed\n",
         "", 4},
    };
    // Each case on its own fresh machine with its own package, cached under the case's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::TempMachine machine;
        std::vector<PackageFile> files = Product();
        c.change(files);
        Result r;
        // The environment prefix reaches the DirectX test library inside dvinstall, which reads
        // its version, revision and status from the environment of the process that loads it.
        r.out = dvtest::run(c.environment + " " + DV_DVINSTALL + " --machine " +
                                Quote(machine.root().string()) + " --package " +
                                Quote(PackageFile_(c.name, files)) + " 2>&1",
                            &r.status);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        // An empty absent string would always be found at 0, so it means no check.
        if (!c.absent.empty()) {
            EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
        }
    }
}

// The demo product that dvinstall carries, installed and then removed by its own uninstaller:
// the machine is as it was but for the shared data and what the user changed.
TEST_F(DvinstallTest, DemoProductInstallsAndUninstalls) {
    // Reading the key makes the hives before the snapshot, so only the installer's and
    // uninstaller's work shows in the diff.
    jtest::dump_key(L"SOFTWARE"); // a fresh machine makes its hives on first use
    const dvtest::Snapshot before = dvtest::snapshot();
    Result r;
    // Without --package, dvinstall installs the demo product it carries.
    r.out = dvtest::run(
        std::string(DV_DVINSTALL) + " --machine " + Quote(tm.root().string()) + " 2>&1", &r.status);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Shortcuts Creation...OK\nMise à jour de DirectX...OK\n"
                         "Registry Data Writing...OK\nInstallation Data Writing...OK\n"),
              std::string::npos)
        << r.out;

    // The three links read back with their targets and working folders.
    const std::string p = to_utf8(installFolder), m = to_utf8(menuFolder);
    struct Link {
        std::string file, target;
    };
    for (const Link& link :
         {Link{m + "\\Marquetta 6.05f.lnk", p + "\\Marquetta.exe"},
          Link{m + "\\Uninstall Marquetta.lnk", p + "\\Uninstall.exe"},
          Link{to_utf8(desktop) + "\\Marquetta 6.05f.lnk", p + "\\Marquetta.exe"}}) {
        // The whole output of the lnk command: file, target and working folder, which is the
        // installation folder for all three links.
        EXPECT_EQ(dvtest::run(std::string(DV_DVMACHINE) + " --machine " +
                              Quote(tm.root().string()) + " lnk " + Quote(link.file)),
                  link.file + "\n  target          " + link.target + "\n  working folder  " + p +
                      "\n");
    }

    // The user works on a sample, then removes the product.
    const std::wstring sample = desktop + L"\\Marquetta Examples\\Coffret.mq-proj";
    // A user file beside the samples, which the uninstaller must leave.
    jtest::put_file(sample, "the user's own work");
    const std::wstring uninstaller = installFolder + L"\\Uninstall.exe";
    // Started as a person would, through the machine (an installed file has no execute bit).
    int status = -1;
    // The uninstaller's own exit status and report come back through the machine's run command.
    const std::string report =
        dvtest::run(std::string(DV_DVMACHINE) + " --machine " + Quote(tm.root().string()) +
                        " run " + Quote(to_utf8(uninstaller)) + " 2>&1",
                    &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("Marquetta 6 was removed"), std::string::npos) << report;

    // Only new entries remain: the shared data, the samples folder that still holds the user's
    // file, and the user's own data; no changed or removed entry appears, so everything else is as
    // before.
    EXPECT_EQ(dvtest::diff(before, dvtest::snapshot()),
              "new: drive_c/ProgramData/Dravik & Rodezura\n"
              "new: drive_c/ProgramData/Dravik & Rodezura/Marquetta 6\n"
              "new: drive_c/ProgramData/Dravik & Rodezura/Marquetta 6/Motifs.mq-lib\n"
              "new: drive_c/ProgramData/Dravik & Rodezura/Materials\n"
              "new: drive_c/ProgramData/Dravik & Rodezura/Materials/Essences.mat-dravik\n"
              "new: drive_c/Users/Public/Desktop/Marquetta Examples\n"
              "new: drive_c/Users/Public/Desktop/Marquetta Examples/Coffret.mq-proj\n"
              "new: drive_c/Users/" +
                  to_utf8(tm.machine().user_name()) +
                  "/AppData/Roaming/Dravik & Rodezura\n"
                  "new: drive_c/Users/" +
                  to_utf8(tm.machine().user_name()) +
                  "/AppData/Roaming/Dravik & Rodezura/Marquetta 6\n"
                  "new: drive_c/Users/" +
                  to_utf8(tm.machine().user_name()) +
                  "/AppData/Roaming/Dravik & Rodezura/Marquetta 6/Marquetta.bmp\n")
        << report;
}

} // namespace
