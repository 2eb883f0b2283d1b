// The installer's start-up up to the wizard, in real processes under Xvfb: a dialog script
// (DV_UI_SCRIPT) answers its message boxes and drives the wizard, and the dialog log
// (DV_UI_LOG) says what was shown.
#include "dv/language.h"
#include "dv/messages.h"
#include "dv/sync.h"
#include "identity/product.h"
#include "product/control.h"
#include "res/resource.h"
#include "tests/installer/running_product.h"
#include "tests/journal/support.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/sync.h"
#include "win32/text.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace win32;
namespace fs = std::filesystem;

namespace {

const std::wstring productKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marquetta 6";
const std::wstring defaultFolder = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";

std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

struct Shown {
    int status = -1;
    std::vector<std::string> events; // the log's box and dialog lines, in order
    std::string out;                 // what the process printed
};

// The log's line for a message box as the user saw it.
std::string Box(UINT style, const std::wstring& caption, const std::wstring& text,
                const char* answer) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", style);
    return std::string("box\t") + hex + "\t" + to_utf8(caption) + "\t" + to_utf8(text) + "\t" +
           answer;
}

// Texts of the installer in a language, from the test's copy of its string tables.
std::wstring TextIn(dv::LanguageIndex language, int id) {
    dv::SetLanguage(language);
    return dv::LoadText(id);
}
std::wstring TitleIn(dv::LanguageIndex language) {
    dv::SetLanguage(language);
    return installerTitle(true);
}

// Runs the installer on a machine with `script`.
Shown StartInstaller(const dvtest::TempMachine& tm, const std::string& script) {
    const fs::path folder = tm.root().parent_path() / (tm.root().filename().string() + ".ui");
    fs::create_directories(folder);
    const fs::path scriptFile = folder / "script.txt", log = folder / "log.txt";
    dvtest::write_host_file(scriptFile, script);
    Shown s;
    s.out = dvtest::run(
        "DV_MACHINE=" + Quote(tm.root().string()) + " DV_UI_SCRIPT=" + Quote(scriptFile.string()) +
            " DV_UI_LOG=" + Quote(log.string()) + " " + Quote(DV_INSTALLER) + " 2>&1",
        &s.status);
    std::istringstream lines(dvtest::read_host_file(log));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("box\t", 0) == 0 || line.rfind("dialog\t", 0) == 0)
            s.events.push_back(line);
    fs::remove_all(folder);
    return s;
}

class WizardStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_FAIL() << "needs a display: run under xvfb-run";
    }
};

const char* const english[] = {"user.langid=0x0409", "user.lcid=0x0409"};
const std::string wizardShown = "dialog\t102\tshown";

TEST_F(WizardStart, AnotherInstallerHoldsTheProductMutex) {
    dvtest::TempMachine tm({english[0], english[1]});
    dv::NamedMutex other(dv::product_mutex_name().c_str(), false, true);
    ASSERT_TRUE(other.try_lock());
    const Shown s = StartInstaller(tm, "box OK\n");
    // What runs and what to do, in the user's language, in an exclamation box, and nothing
    // after it.
    ASSERT_EQ(s.events.size(), 1u) << s.out;
    EXPECT_EQ(s.events[0].rfind("box\t0x00000030\t", 0), 0u) << s.events[0];
    for (const char* part : {"\tAnother installation is running.",
                             "Wait for it to finish, or "
                             "close it",
                             "\tOK"})
        EXPECT_NE(s.events[0].find(part), std::string::npos) << s.events[0];
}

// The administrator check comes after the language choice: its message is in the chosen
// language, under the installer's title in that language.
TEST_F(WizardStart, NotAnAdministratorInTheChosenLanguage) {
    struct Case {
        const char* name;
        int dvLanguage; // -1: no earlier installation
        dv::LanguageIndex shown;
    };
    const Case cases[] = {
        {"the user's French", -1, 0},
        {"the earlier installation's German", 2, 2},
        {"Dutch, a product language without installer texts", 5, 1},
        {"Turkish, not a product language", 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::TempMachine tm({"user.langid=0x040C", "user.lcid=0x040C"});
        if (c.dvLanguage >= 0) {
            HKEY key = jtest::create_key(productKey);
            jtest::set_dword(key, L"DvLanguage", static_cast<DWORD>(c.dvLanguage));
            RegCloseKey(key);
        }
        tm.machine().set_setting("token", "administrators", "absent");
        const Shown s = StartInstaller(tm, "box OK\n");
        EXPECT_EQ(s.events, std::vector<std::string>(
                                {Box(0x30, TitleIn(c.shown), TextIn(c.shown, 1126), "OK")}))
            << s.out;
    }
}

// While the product runs, Retry asks again and Cancel ends start-up; once it has quit, the
// next check passes and the wizard opens.
TEST_F(WizardStart, ProductRunning) {
    dvtest::TempMachine tm({english[0], english[1]});
    RunningProduct product(tm);
    dv::SetLanguage(1);
    const std::wstring close = dv::FormatText(IDS_CLOSE_PRODUCT, productWord());
    const std::string retry = Box(0x35, TitleIn(1), close, "RETRY");
    const Shown s = StartInstaller(tm, "box RETRY\nbox RETRY\nbox CANCEL\n");
    EXPECT_EQ(s.events,
              std::vector<std::string>({retry, retry, Box(0x35, TitleIn(1), close, "CANCEL")}))
        << s.out;
}

// An earlier installation whose "UninstallString" names a folder without its log: the log
// beside the located main program gives the folders, so a quick reinstallation through the
// wizard goes back into the earlier, non-default folder.
TEST_F(WizardStart, EarlierFolderFromTheLogBesideTheMainProgram) {
    dvtest::TempMachine tm({english[0], english[1]});
    const std::string earlier = "C:\\Apps\\Marquetta";
    int status = -1;
    const std::string out = dvtest::run(Quote(DV_DVINSTALL) + " --folder " + Quote(earlier) +
                                            " --no-desktop-shortcut 2>&1",
                                        &status);
    ASSERT_EQ(status, 0) << out;
    HKEY key = jtest::create_key(productKey);
    jtest::set_string(key, L"UninstallString", L"C:\\Elsewhere\\Uninstall.exe");
    RegCloseKey(key);

    // Start page, quick method, Install, then the last page and Exit.
    const Shown s = StartInstaller(tm, "dialog 102\n"
                                       "click 1\n"
                                       "click 1\n"
                                       "click 1\n"
                                       "wait-enabled 1\n"
                                       "click 1\n"
                                       "dialog 102\n"
                                       "click 2\n");
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.events, std::vector<std::string>({wizardShown, "dialog\t102\tended\t1"})) << s.out;
    EXPECT_FALSE(jtest::exists(defaultFolder));
    // The run registered the product again, from the earlier folder.
    const std::string entry = jtest::dump_key(productKey);
    EXPECT_NE(entry.find(earlier + "\\Uninstall.exe"), std::string::npos) << entry;
}

} // namespace
