// The windowless start-up: the language, the earlier installation and its version, the
// earlier uninstall log, the default folders and options.
#include "dv/language.h"
#include "startup/settings.h"
#include "startup/windowless.h"
#include "tests/journal/support.h"
#include "tests/support/temp_machine.h"
#include "win32/registry.h"
#include "win32/text.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using namespace win32;

namespace {

// Uninstall key of the earlier installation: Install writes its UninstallString and DisplayIcon,
// and the language test writes DvLanguage into it.
const std::wstring productKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marquetta 6";
// Folders expected whenever no uninstall log is read.
const std::wstring defaultFolder = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
const std::wstring defaultMenu =
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Dravik & Rodezura\\Marquetta 6";

class StartupTest : public ::testing::Test {
protected:
    // Every test starts on a fresh machine whose user language and locale are 0x040C; the language
    // test changes both per case.
    StartupTest() : tm({"user.langid=0x040C", "user.lcid=0x040C"}) {}

    // An earlier installation in `folder`: its main program (a copy of `program`, when
    // given), an uninstall log naming `folder`, and the uninstall key.
    void Install(const std::wstring& folder, const char* program, bool withLog = true,
                 const wchar_t* displayIcon = nullptr) {
        // Created even without a program, so the log can still be written into it.
        std::filesystem::create_directories(machine->host(folder));
        if (withLog) {
            InstallJournal earlier;
            // One recorded file, so a read log gives exactly one previous entry.
            earlier.RecordFile(folder + L"\\Marquetta.exe", 1, false);
            earlier.CloseEntry(true);
            // The log names `folder` and C:\Menu\M6, the install and shortcut folders expected
            // back when it is read.
            ASSERT_TRUE(earlier.WriteLog(folder + L"\\Uninstall.ulog", folder, L"C:\\Menu\\M6"));
            std::filesystem::create_directories(machine->host(L"C:\\Menu\\M6"));
        }
        // Without `program` no Marquetta.exe exists; the "program gone" case still counts as the
        // same version.
        if (program)
            std::filesystem::copy_file(program, machine->host(folder + L"\\Marquetta.exe"));
        HKEY key = jtest::create_key(productKey);
        jtest::set_string(key, L"UninstallString", folder + L"\\Uninstall.exe");
        // By default the icon points at the program with icon index 0; a caller can point it at a
        // path that does not exist.
        jtest::set_string(key, L"DisplayIcon",
                          displayIcon ? displayIcon : (folder + L"\\Marquetta.exe,0").c_str());
        RegCloseKey(key);
    }

    // A fresh InstallSettings on each call, so no case sees values left by an earlier Read.
    bool Read(std::wstring& error) {
        settings = std::make_unique<InstallSettings>();
        return ReadInstallSettings(*settings, error);
    }

    dvtest::TempMachine tm;
    // The table test points this at a per-case machine and sets it back to null before that
    // machine is destroyed.
    dvtest::TempMachine* machine = &tm; // the one in use
    std::unique_ptr<InstallSettings> settings;
};

TEST_F(StartupTest, NothingInstalledGivesTheDefaults) {
    std::wstring error;
    ASSERT_TRUE(Read(error));
    EXPECT_EQ(settings->previousState, PreviousInstall::None);
    EXPECT_EQ(settings->previousVersion, L"");
    EXPECT_EQ(settings->installFolder, defaultFolder);
    EXPECT_EQ(settings->shortcutFolder, defaultMenu);
    EXPECT_EQ(settings->createMenuShortcut, 1);
    EXPECT_EQ(settings->createDesktopShortcut, 1);
    EXPECT_EQ(settings->advancedInstall, 0);
    EXPECT_TRUE(settings->journal.previousEntries.empty());
}

// Older and same versions read the log; a newer one keeps the defaults and reads no entries. Only
// an older version reports its name.
TEST_F(StartupTest, InstalledVersionDecidesTheStateAndWhetherTheLogIsRead) {
    struct Case {
        const char* name;
        const char* program;
        PreviousInstall state;
        std::wstring version;
        bool logRead;
    };
    const std::vector<Case> cases = {
        {"same version", DV_MARQUETTA, PreviousInstall::SameVersion, L"", true},
        {"older version", DV_MARQUETTA_6562, PreviousInstall::OlderVersion, L"Marquetta 6.05e",
         true},
        {"newer version", DV_MARQUETTA_6564, PreviousInstall::NewerVersion, L"Marquetta 6.05g",
         false},
        {"program gone", nullptr, PreviousInstall::SameVersion, L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own machine, so no earlier case's files or key remain.
        dvtest::TempMachine caseMachine({"user.langid=0x040C", "user.lcid=0x040C"});
        machine = &caseMachine;
        const std::wstring folder = L"C:\\Apps\\Marquetta 6";
        Install(folder, c.program);
        std::wstring error;
        ASSERT_TRUE(Read(error)) << to_utf8(error);
        EXPECT_EQ(settings->previousState, c.state);
        EXPECT_EQ(settings->previousVersion, c.version);
        // For example "newer version" expects defaultFolder, not C:\Apps\Marquetta 6.
        EXPECT_EQ(settings->installFolder, c.logRead ? folder : defaultFolder);
        EXPECT_EQ(settings->shortcutFolder, c.logRead ? L"C:\\Menu\\M6" : defaultMenu);
        EXPECT_EQ(settings->journal.previousEntries.size(), c.logRead ? 1u : 0u);
        // Released while caseMachine still exists, before it goes out of scope at the end of the
        // iteration.
        settings.reset();
        machine = nullptr;
    }
}

TEST_F(StartupTest, LocatorFallsBackToTheUninstallersFolder) {
    const std::wstring folder = L"C:\\Apps\\Marquetta 6";
    // "DisplayIcon" names nothing that exists; the uninstaller's folder holds the program.
    Install(folder, DV_MARQUETTA_6562, true, L"C:\\Gone\\Marquetta.exe,0");
    InstalledProduct found;
    std::wstring error;
    ASSERT_TRUE(LocateInstalledProduct(found, error));
    EXPECT_TRUE(found.installed);
    EXPECT_EQ(found.mainProgramPath, folder + L"\\Marquetta.exe");
}

TEST_F(StartupTest, LogBesideTheProgramWhenTheUninstallersFolderHasNone) {
    const std::wstring folder = L"C:\\Apps\\Marquetta 6";
    Install(folder, DV_MARQUETTA_6562);
    HKEY key = jtest::create_key(productKey);
    // UninstallString moves to a folder with no log, so the folder must come from the log next to
    // the program that DisplayIcon names.
    jtest::set_string(key, L"UninstallString", L"C:\\Elsewhere\\Uninstall.exe");
    RegCloseKey(key);
    std::wstring error;
    ASSERT_TRUE(Read(error));
    EXPECT_EQ(settings->installFolder, folder);
}

TEST_F(StartupTest, UnreadableProgramOrRegistryEndsStartUp) {
    const std::wstring folder = L"C:\\Apps\\Marquetta 6";
    Install(folder, nullptr);
    // A file that is not an executable: Read fails, and the error names its path.
    jtest::put_file(folder + L"\\Marquetta.exe", "not a program");
    std::wstring error;
    EXPECT_FALSE(Read(error));
    EXPECT_NE(error.find(folder + L"\\Marquetta.exe"), std::wstring::npos) << to_utf8(error);

    // A damaged hive: the locator cannot answer.
    dvtest::write_host_file(tm.root() / "registry" / "HKLM.reg", "damaged");
    // Cleared so the search below sees only the second error.
    error.clear();
    EXPECT_FALSE(Read(error));
    EXPECT_NE(error.find(L"registry"), std::wstring::npos) << to_utf8(error);
}

TEST_F(StartupTest, LanguageOfTheEarlierInstallation) {
    struct Case {
        const char* user; // LANGID of the user's language
        std::optional<DWORD> value;
        dv::LanguageIndex chosen;
    };
    // 5 (Dutch) is a product language without installer texts; 7 (Turkish) and 17
    // (Vietnamese) are no product languages; 18 and above are past the table, so the user's
    // language stays. A user's language without installer texts (Dutch, Greek) gives English;
    // Vietnamese has texts of its own, the base ones.
    const Case cases[] = {
        {"0x040C", 2, 2},
        {"0x040C", 5, 1},
        {"0x040C", 7, 0},
        {"0x040C", 17, 0},
        {"0x040C", 18, 0},
        {"0x040C", 99, 0},
        {"0x040C", 255, 0},
        {"0x040C", 0xFFFFFFFF, 0},
        {"0x0409", 18, 1},
        {"0x0409", 0xFFFFFFFF, 1},
        {"0x0413", std::nullopt, 1},
        {"0x0413", 18, 1},
        {"0x0413", 2, 2},
        {"0x0408", 18, 1},
        {"0x042A", 18, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "user " << c.user << " value "
                                        << (c.value ? std::to_string(*c.value) : "none"));
        // Both settings change on the shared machine; the product key remains from the previous
        // case.
        tm.machine().set_setting("user", "langid", c.user);
        tm.machine().set_setting("user", "lcid", c.user);
        HKEY key = jtest::create_key(productKey);
        // Without a value the leftover DvLanguage is deleted, so only the user's language decides.
        if (c.value)
            jtest::set_dword(key, L"DvLanguage", *c.value);
        else
            RegDeleteValueW(key, L"DvLanguage");
        RegCloseKey(key);
        // Sets the language that dv::CurrentLanguage reports. For user 0x040C, values 7, 17, 18
        // and 0xFFFFFFFF all give index 0, while 2 gives 2.
        ChooseInstallerLanguage();
        EXPECT_EQ(dv::CurrentLanguage(), c.chosen);
    }
}

} // namespace
