// Whole installations through the real wizard, as a user clicks through it: a quick
// installation into a fresh machine, and a failed one retried. Judged by what the wizard showed
// (log, status line, buttons) and by what the machine holds afterwards.
#include "tests/wizard/wizard_support.h"

#include "package/decode.h"
#include "res/resource.h"
#include "startup/windowless.h"
#include "tests/install/support.h"
#include "tests/journal/support.h"
#include "ui/testing.h"
#include "win32/files.h"
#include "win32/text.h"
#include "win32/window.h"
#include "wizard/CInstallDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>

using namespace win32;
namespace t = ui::testing;
using itest::PackageFile;

namespace {

const std::wstring installFolder = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
const std::wstring uninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marquetta 6";

// A small product: the main program (the stand-in, which registers itself when started), the
// uninstaller and one more file.
std::vector<PackageFile> SmallProduct() {
    return {
        {L"Marquetta.exe", L"<InstallPath>", 1, itest::MainProgramBytes()},
        {L"Uninstall.exe", L"<InstallPath>", 2, "uninstaller"},
        {L"English.dll", L"<InstallPath>\\Lang", 0, "english texts"},
    };
}

std::string copying(const std::wstring& path) {
    return "Copying File  " +
           to_utf8(path.find(L' ') != std::wstring::npos ? L"\"" + path + L"\"" : path) + "...OK";
}

class WizardInstallTest : public wtest::WizardTest {
protected:
    void SetUp() override {
        wtest::WizardTest::SetUp();
        // The bar's steps follow the pace at which the package's bytes come. On workers a
        // package of one block comes whole after its decoding; one thread hands it on as it
        // decodes.
        dv::set_decode_threads(1);
        // What start-up does before it opens the wizard.
        ASSERT_TRUE(TakeProductMutex(*app));
        std::wstring error;
        ASSERT_TRUE(ReadInstallSettings(*app, error)) << to_utf8(error);
        ASSERT_EQ(app->installFolder, installFolder);
        // Each pump of the run: what the bar showed while the window was being served.
        app->onPump = [this] {
            if (!wizard || !wizard->GetSafeHwnd())
                return;
            ui::Window* bar = wizard->GetProgressPage().GetDlgItem(IDC_PROGRESS);
            ui::ProgressCtrl progress;
            progress.Attach(bar->GetSafeHwnd());
            if (progress.IsWindowVisible())
                barSeen.push_back(progress.GetPos());
            ++pumped;
        };
    }

    void TearDown() override {
        dv::set_decode_threads(0);
        wtest::WizardTest::TearDown();
    }

    void UsePackage(const std::vector<PackageFile>& files) {
        wizard->GetProgressPage().SetPackage(
            [bytes = itest::MakePackage(files)]() -> std::unique_ptr<std::istream> {
                return std::make_unique<std::istringstream>(bytes);
            });
    }

    std::wstring Text(int id) { return wizard->GetDlgItem(id)->GetWindowText(); }
    std::wstring PageText(int page, int id) {
        return wizard->GetPage(page).GetDlgItem(id)->GetWindowText();
    }
    bool Enabled(int id) { return wizard->GetDlgItem(id)->IsWindowEnabled(); }
    std::vector<std::wstring> Log() { return wtest::lines(PageText(4, IDC_LOG)); }

    // Start page, method page (quick), then the progress page.
    void GoToProgressPage() {
        ASSERT_EQ(wizard->GetCurrentPage(), 0);
        ASSERT_TRUE(t::Click(*wizard, IDOK));
        ASSERT_EQ(wizard->GetCurrentPage(), 1);
        ASSERT_TRUE(t::Click(*wizard, IDOK));
        ASSERT_EQ(wizard->GetCurrentPage(), 4);
        EXPECT_EQ(Text(IDOK), L"Install");
        EXPECT_TRUE(Enabled(3));
        EXPECT_EQ(PageText(4, IDC_STATUS), L"Click on 'Install' to start Installation.");
    }

    std::unique_ptr<CInstallDlg> wizard = std::make_unique<CInstallDlg>();
    std::vector<int> barSeen;
    int pumped = 0;
};

TEST_F(WizardInstallTest, QuickInstallationIntoAFreshMachine) {
    UsePackage(SmallProduct());
    // Every step shown and the window served at each: a run of three small files can be over
    // within two of the page's refreshes, and whether it was watched must not hang on the
    // machine's speed.
    wizard->GetProgressPage().SetPace(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    t::Responder responder;
    responder.Dialog(IDD_INSTALL, [&](ui::Dialog&) {
        GoToProgressPage();
        const std::vector<std::wstring> summary = Log();
        ASSERT_EQ(summary.size(), 5u);
        EXPECT_EQ(summary[0], L"'Marquetta 6.05f' Installation.");

        ASSERT_TRUE(t::Click(*wizard, IDOK)); // Install
        EXPECT_EQ(app->installationDone, 1);
        EXPECT_EQ(wizard->GetCurrentPage(), 4);
        std::vector<std::wstring> log = Log();
        ASSERT_GT(log.size(), summary.size());
        // The summary stays above the run's lines.
        EXPECT_TRUE(std::equal(summary.begin(), summary.end(), log.begin()));
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(summary.size()));
        ASSERT_FALSE(log.empty());
        EXPECT_GT(log[0].size(), 20u);
        EXPECT_EQ(log[0].find_first_not_of(L'-'), std::wstring::npos) << to_utf8(log[0]);
        std::vector<std::string> run;
        for (std::size_t i = 1; i < log.size(); ++i)
            run.push_back(to_utf8(log[i]));
        const std::vector<std::string> expected = {
            "Preparing Installation...OK",
            copying(installFolder + L"\\Marquetta.exe"),
            copying(installFolder + L"\\Uninstall.exe"),
            copying(installFolder + L"\\Lang\\English.dll"),
            "Shortcuts Creation...OK",
            "Registry Data Writing...OK",
            "Installation Data Writing...OK",
        };
        EXPECT_EQ(run, expected);

        // Installed: the user may only go on, and leave.
        EXPECT_EQ(PageText(4, IDC_STATUS), L"Click on 'Next' to continue.");
        EXPECT_EQ(Text(IDOK), L"Next  >");
        EXPECT_TRUE(Enabled(IDOK));
        EXPECT_FALSE(Enabled(3));
        EXPECT_EQ(Text(IDCANCEL), L"Exit");
        EXPECT_TRUE(Enabled(IDCANCEL));
        const ui::Window* bar = wizard->GetProgressPage().GetDlgItem(IDC_PROGRESS);
        EXPECT_TRUE(bar->IsWindowVisible());
        ui::ProgressCtrl progress;
        progress.Attach(bar->GetSafeHwnd());
        EXPECT_EQ(progress.GetPos(), 100);

        ASSERT_TRUE(t::Click(*wizard, IDOK));
        EXPECT_EQ(wizard->GetCurrentPage(), 5);
        EXPECT_EQ(PageText(5, IDC_INFO), L"Installation is complete.");
        EXPECT_EQ(PageText(5, IDC_STATUS), L"Click on 'Exit' to exit Installation.");
        t::PressKey(*wizard, 0x1B); // Esc leaves an installed product with success
    });
    EXPECT_EQ(wizard->DoModal(), IDOK);
    EXPECT_TRUE(responder.Done());

    // The window was served while the package was written, and the bar moved meanwhile.
    EXPECT_GT(pumped, 0);
    ASSERT_FALSE(barSeen.empty());
    EXPECT_TRUE(std::is_sorted(barSeen.begin(), barSeen.end()));
    EXPECT_GE(std::set<int>(barSeen.begin(), barSeen.end()).size(), 3u)
        << "the bar should be seen at several positions";

    EXPECT_EQ(wizard->GetProgressPage().mainProgramPath, installFolder + L"\\Marquetta.exe");
    EXPECT_EQ(wizard->GetProgressPage().uninstallerPath, installFolder + L"\\Uninstall.exe");
    EXPECT_TRUE(jtest::attributes(installFolder + L"\\Marquetta.exe") & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(jtest::file_bytes(installFolder + L"\\Uninstall.exe"), "uninstaller");
    EXPECT_EQ(jtest::file_bytes(installFolder + L"\\Lang\\English.dll"), "english texts");
    EXPECT_TRUE(jtest::exists(installFolder + L"\\Uninstall.ulog"));
    EXPECT_TRUE(jtest::exists(app->shortcutFolder + L"\\Marquetta 6.05f.lnk"));
    EXPECT_TRUE(jtest::exists(app->shortcutFolder + L"\\Uninstall Marquetta.lnk"));
    const std::string entry = jtest::dump_key(uninstallKey);
    EXPECT_NE(entry.find("DisplayName"), std::string::npos) << entry;
    EXPECT_NE(entry.find(to_utf8(installFolder + L"\\Uninstall.exe")), std::string::npos) << entry;
    EXPECT_TRUE(jtest::backup_files().empty());
}

TEST_F(WizardInstallTest, FailedInstallationKeepsItsLogAndCanBeRetried) {
    // The second file: the first is written and must go again, and the status must end on
    // the failure, not on a path reported before it.
    std::vector<PackageFile> damaged = SmallProduct();
    damaged[1].badCrc = true;
    UsePackage(damaged);
    t::Responder responder;
    responder.Dialog(IDD_INSTALL, [&](ui::Dialog&) {
        GoToProgressPage();
        const std::size_t summaryLines = Log().size();

        ASSERT_TRUE(t::Click(*wizard, IDOK));
        EXPECT_EQ(app->installationDone, 0);
        EXPECT_EQ(wizard->GetCurrentPage(), 4);
        EXPECT_EQ(PageText(4, IDC_STATUS), L"Installation failed (Error Code 3).");
        const std::vector<std::wstring> failed = Log();
        ASSERT_EQ(failed.size(), summaryLines + 4);
        EXPECT_EQ(to_utf8(failed[summaryLines + 1]), "Preparing Installation...OK");
        EXPECT_EQ(to_utf8(failed[summaryLines + 2]), copying(installFolder + L"\\Marquetta.exe"));
        EXPECT_EQ(failed.back(),
                  L"Copying File  \"" + installFolder + L"\\Uninstall.exe\"...Failed");
        // Nothing stays on the machine, and the user may retry or go back.
        EXPECT_FALSE(jtest::exists(installFolder + L"\\Marquetta.exe"));
        EXPECT_EQ(jtest::dump_key(uninstallKey), "<missing>");
        EXPECT_EQ(Text(IDOK), L"Install");
        EXPECT_TRUE(Enabled(IDOK));
        EXPECT_TRUE(Enabled(3));
        EXPECT_EQ(Text(IDCANCEL), L"Cancel");
        EXPECT_TRUE(Enabled(IDCANCEL));

        UsePackage(SmallProduct());
        ASSERT_TRUE(t::Click(*wizard, IDOK));
        EXPECT_EQ(app->installationDone, 1);
        EXPECT_EQ(PageText(4, IDC_STATUS), L"Click on 'Next' to continue.");
        const std::vector<std::wstring> retried = Log();
        // The failed run's lines stay; the new run follows after a banner of its own.
        ASSERT_GT(retried.size(), failed.size() + 1);
        EXPECT_TRUE(std::equal(failed.begin(), failed.end(), retried.begin()));
        EXPECT_EQ(retried[failed.size()].find_first_not_of(L'-'), std::wstring::npos);
        EXPECT_EQ(to_utf8(retried[failed.size() + 1]), "Preparing Installation...OK");
        EXPECT_EQ(to_utf8(retried.back()), "Installation Data Writing...OK");
        EXPECT_FALSE(Enabled(3));
        EXPECT_EQ(Text(IDCANCEL), L"Exit");
        // Back is refused, Enter goes on to the last page, whose Enter is Exit.
        EXPECT_FALSE(t::Click(*wizard, 3));
        t::PressKey(*wizard, 0x0D);
        EXPECT_EQ(wizard->GetCurrentPage(), 5);
        t::PressKey(*wizard, 0x0D);
    });
    EXPECT_EQ(wizard->DoModal(), IDOK);
    EXPECT_TRUE(jtest::exists(installFolder + L"\\Uninstall.ulog"));
    EXPECT_NE(jtest::dump_key(uninstallKey), "<missing>");
}

TEST_F(WizardInstallTest, ALaterStepThatFailedIsNamedOnTheStatusAndTheLastPage) {
    UsePackage(SmallProduct());
    // No shortcut can be written: the product is installed all the same.
    wizard->GetProgressPage().SetShortcutWriter([](const std::wstring&, const std::wstring&,
                                                   const std::optional<std::wstring>&,
                                                   std::wstring*) { return false; });
    t::Responder responder;
    responder.Dialog(IDD_INSTALL, [&](ui::Dialog&) {
        GoToProgressPage();
        ASSERT_TRUE(t::Click(*wizard, IDOK));
        EXPECT_EQ(app->installationDone, 1);
        EXPECT_EQ(PageText(4, IDC_STATUS), L"Shortcuts Creation...Failed");
        ASSERT_TRUE(t::Click(*wizard, IDOK));
        EXPECT_EQ(wizard->GetCurrentPage(), 5);
        EXPECT_EQ(PageText(5, IDC_INFO),
                  L"Installation is complete.\r\n\r\nShortcuts Creation...Failed");
        t::PressKey(*wizard, 0x0D);
    });
    EXPECT_EQ(wizard->DoModal(), IDOK);
    EXPECT_TRUE(jtest::exists(installFolder + L"\\Uninstall.ulog"));
}

} // namespace
