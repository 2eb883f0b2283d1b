// The progress and last pages inside a frame-sized host dialog: the log's banner lines measured
// in the page's font, the summary of the options and when it is rebuilt, the status lines.
#include "tests/wizard/wizard_support.h"

#include "dv/language.h"
#include "res/resource.h"
#include "ui/testing.h"
#include "wizard/CDlgEnd.h"
#include "wizard/CDlgInstall.h"
#include "wizard/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace win32;
namespace t = ui::testing;

namespace {

class PageTest : public wtest::WizardTest {
protected:
    // Runs `body` with `page` made inside a host of the frame's template, shown, as the frame
    // makes its pages.
    void WithPage(CWizardPage& page, const std::function<void(ui::Dialog& host)>& body) {
        ui::Dialog host(IDD_INSTALL);
        t::Responder responder;
        responder.Dialog(IDD_INSTALL, [&](ui::Dialog& d) {
            ASSERT_TRUE(page.CreatePage(&d));
            page.SetTexts();
            page.ShowWindow(SW_SHOW);
            t::Flush();
            body(d);
            page.DestroyWindow();
            d.EndDialog(IDCANCEL);
        });
        host.DoModal();
    }

    static std::wstring Text(ui::Dialog& page, int id) {
        ui::Window* w = page.GetDlgItem(id);
        return w ? w->GetWindowText() : L"<no control>";
    }
};

TEST_F(PageTest, BannerLinesFillTheLogInItsFont) {
    CDlgInstall page;
    WithPage(page, [&](ui::Dialog&) {
        ui::Edit log;
        log.Attach(page.GetDlgItem(IDC_LOG)->GetSafeHwnd());
        RECT client;
        log.GetClientRect(&client);
        const DWORD margins = log.GetMargins();
        const int available = wizard::banner_width(client.right, LOWORD(margins), HIWORD(margins));
        const int hyphen = log.GetTextExtent(L"-").cx;
        ASSERT_GT(hyphen, 0);
        const int full = available / hyphen;
        ASSERT_GT(full, 20) << "a log this narrow says nothing about the measuring";

        log.SetWindowText(L"");
        page.AppendLog(L"Summary\r\n");
        log.SetSel(0, 0); // where the user clicked: the log still grows at its end
        page.AppendLog(L"Preparing");
        page.AppendLog(L"...OK\r\n");
        page.AppendLog(L""); // no banner asked, a full line all the same
        page.AppendLog(L"Installation", true);
        const std::wstring wide(static_cast<std::size_t>(full) + 10, L'W');
        page.AppendLog(wide, true);

        const std::wstring label = L" Installation ";
        const int count = (available - log.GetTextExtent(label).cx) / hyphen;
        ASSERT_GT(count, 0);
        const std::wstring expected =
            L"Summary\nPreparing...OK\n" + std::wstring(static_cast<std::size_t>(full), L'-') +
            L"\n" + std::wstring(static_cast<std::size_t>(count / 2), L'-') + label +
            std::wstring(static_cast<std::size_t>((count + 1) / 2), L'-') + L"\n" + L" " + wide +
            L" \n";
        EXPECT_EQ(log.GetWindowText(), expected);
    });
}

TEST_F(PageTest, SummaryIsRebuiltUntilTheInstallationIsDone) {
    app->installFolder = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
    app->shortcutFolder = L"C:\\Menu\\Marquetta 6";
    app->createMenuShortcut = 1;
    app->createDesktopShortcut = 1;
    CDlgInstall page;
    WithPage(page, [&](ui::Dialog&) {
        // The status line invites to install, and the bar waits hidden for the run.
        EXPECT_EQ(Text(page, IDC_STATUS), L"Click on 'Install' to start Installation.");
        ui::ProgressCtrl bar;
        bar.Attach(page.GetDlgItem(IDC_PROGRESS)->GetSafeHwnd());
        EXPECT_FALSE(bar.IsWindowVisible());
        int low = -1, high = -1;
        bar.GetRange(low, high);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 100);

        ASSERT_TRUE(page.UpdateData(false));
        std::vector<std::wstring> lines = wtest::lines(Text(page, IDC_LOG));
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], L"'Marquetta 6.05f' Installation.");
        EXPECT_NE(lines[1].find(L" Installation Options "), std::wstring::npos);
        EXPECT_TRUE(lines[1].starts_with(L"-") && lines[1].ends_with(L"-"));
        EXPECT_EQ(lines[2], L"Installation Folder: \"C:\\Program Files\\Dravik & Rodezura\\"
                            L"Marquetta 6\".");
        EXPECT_EQ(lines[3], L"Creating a Shortcut in the Start Menu (Folder \"C:\\Menu\\"
                            L"Marquetta 6\").");
        EXPECT_EQ(lines[4], L"Creating a Shortcut on the Desktop.");
        // Back on earlier pages the user changed the options: the summary follows, in the
        // language chosen meanwhile, and nothing of the earlier one stays.
        app->installFolder = L"D:\\M6";
        app->createMenuShortcut = 0;
        dv::SetLanguage(0);
        ASSERT_TRUE(page.UpdateData(false));
        lines = wtest::lines(Text(page, IDC_LOG));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], dv::FormatText(IDS_TITLE_LINE, L"Marquetta 6.05f"));
        EXPECT_EQ(lines[2], dv::FormatText(IDS_FOLDER_OPTION, L"D:\\M6"));
        EXPECT_EQ(lines[3], dv::LoadText(IDS_DESKTOP_OPTION));
        dv::SetLanguage(1);

        // After an installation its log stays, also when the page is shown again.
        page.AppendLog(L"", true);
        page.AppendLog(L"Installation Data Writing...OK\r\n");
        const std::wstring installed = Text(page, IDC_LOG);
        app->installationDone = 1;
        app->installFolder = L"E:\\Elsewhere";
        ASSERT_TRUE(page.UpdateData(false));
        EXPECT_EQ(Text(page, IDC_LOG), installed);
    });
}

TEST_F(PageTest, StatusNamingAPathIsShortenedToTheLine) {
    CDlgInstall page;
    WithPage(page, [&](ui::Dialog&) {
        ui::Window* status = page.GetDlgItem(IDC_STATUS);
        RECT client;
        status->GetClientRect(&client);
        const std::wstring shortText = L"Copying File  C:\\M6\\Marquetta.exe...";
        page.SetStatusPath(shortText);
        EXPECT_EQ(status->GetWindowText(), shortText);

        const std::wstring longText = L"Copying File  \"C:\\Program Files\\" +
                                      std::wstring(80, L'x') + L"\\Marquetta.exe\"...";
        page.SetStatusPath(longText);
        const std::wstring shown = status->GetWindowText();
        EXPECT_TRUE(shown.starts_with(L"Copying File  \"C:\\")) << shown;
        EXPECT_TRUE(shown.ends_with(L"...\\Marquetta.exe\"...")) << shown;
        EXPECT_LE(status->GetTextExtent(shown).cx, client.right);
        // A plain status is never cut.
        page.SetStatus(longText);
        EXPECT_EQ(status->GetWindowText(), longText);
    });
}

TEST_F(PageTest, LastPageSaysCompleteOnlyAfterTheInstallation) {
    CDlgEnd page;
    WithPage(page, [&](ui::Dialog&) {
        EXPECT_EQ(Text(page, IDC_STATUS), L"Click on 'Exit' to exit Installation.");
        ASSERT_TRUE(page.UpdateData(false));
        EXPECT_EQ(Text(page, IDC_INFO), L"");
        app->installationDone = 1;
        ASSERT_TRUE(page.UpdateData(false));
        EXPECT_EQ(Text(page, IDC_INFO), L"Installation is complete.");
        // Re-texting empties the information line again; the next loading fills it.
        page.SetTexts();
        EXPECT_EQ(Text(page, IDC_INFO), L"");
    });
}

} // namespace
