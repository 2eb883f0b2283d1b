// The installer's eight dialog templates made into dialogs from the installer's resources:
// the controls the program addresses are there, at their rectangles, and each dialog is saved
// as a picture for a look by eye.
#include "res/resource.h"
#include "ui/template.h"
#include "ui/testing.h"
#include "win32/window.h"

#include "win32/resource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace win32;
namespace t = ui::testing;

namespace {

std::string shot(const std::string& name) {
    auto dir = std::filesystem::path(DV_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// A child just shown gets its size from the toolkit's next layout pass, which may come a few
// frames later: wait for it (bounded) rather than fail on a picture of nothing.
bool save_when_laid_out(ui::Window& window, const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (t::SaveScreenshot(window, path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        t::Flush();
    }
    return false;
}

RECT client_rect_of(ui::Window& parent, ui::Window& control) {
    RECT r;
    control.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
}

// A control at its rectangle in dialog units; `line` for an etched line, which is two pixels
// high whatever its template height.
struct Placed {
    int id;
    int x, y, cx, cy;
    bool line = false;
};

void check_controls(ui::Dialog& d, int width, int height, std::initializer_list<Placed> controls) {
    RECT client;
    d.GetClientRect(&client);
    const auto size = ui::dlu_rect(0, 0, width, height);
    EXPECT_EQ(client.right, size.width());
    EXPECT_EQ(client.bottom, size.height());
    for (const Placed& c : controls) {
        SCOPED_TRACE(c.id);
        ui::Window* w = d.GetDlgItem(c.id);
        ASSERT_NE(w, nullptr);
        ui::PixelRect want = ui::dlu_rect(c.x, c.y, c.cx, c.cy);
        if (c.line)
            want.bottom = want.top + 2;
        const RECT got = client_rect_of(d, *w);
        EXPECT_EQ((ui::PixelRect{got.left, got.top, got.right, got.bottom}), want);
    }
}

struct Page {
    UINT id;
    const char* name;
    int width, height;
    std::initializer_list<Placed> controls;
};

// The pages, with the controls the program moves, fills or reads.
const Page kPages[] = {
    {IDD_START,
     "start",
     251,
     84,
     {{IDC_LANGUAGE_PROMPT, 7, 9, 133, 8},
      {IDC_COPYRIGHT, 7, 27, 237, 9},
      {IDC_INFO, 7, 38, 237, 27},
      {IDC_STATUS, 7, 69, 237, 8}}},
    {IDD_PATH,
     "folder",
     278,
     86,
     {{IDC_FOLDER_GROUP, 7, 7, 264, 52},
      {IDC_FOLDER_PROMPT, 16, 23, 245, 8},
      {IDC_FOLDER, 16, 39, 177, 12},
      {IDC_BROWSE, 198, 38, 63, 14},
      {IDC_STATUS, 7, 71, 264, 8}}},
    {IDD_SHORTCUT,
     "shortcut",
     278,
     105,
     {{IDC_MENU_GROUP, 7, 7, 264, 52},
      {IDC_MENU_SHORTCUT, 16, 23, 245, 8},
      {IDC_FOLDER, 16, 39, 177, 12},
      {IDC_BROWSE, 198, 38, 63, 14},
      {IDC_DESKTOP_SHORTCUT, 16, 70, 255, 8},
      {IDC_STATUS, 7, 90, 264, 8}}},
    {IDD_PROGRESS,
     "progress",
     219,
     97,
     {{IDC_LOG, 7, 7, 205, 54}, {IDC_PROGRESS, 7, 67, 205, 10}, {IDC_STATUS, 7, 82, 205, 8}}},
    {IDD_MODE,
     "method",
     279,
     82,
     {{IDC_METHOD_GROUP, 7, 7, 265, 46},
      {IDC_QUICK, 14, 21, 249, 8},
      {IDC_ADVANCED, 14, 36, 249, 8},
      {IDC_STATUS, 7, 67, 265, 8}}},
    {IDD_END, "last", 242, 56, {{IDC_INFO, 7, 7, 228, 27}, {IDC_STATUS, 7, 41, 228, 8}}},
};

TEST(WizardTemplates, FrameAndItsPagesFromTheInstallersResources) {
    ui::Dialog frame(IDD_INSTALL);
    t::Responder responder;
    responder.Dialog(IDD_INSTALL, [&](ui::Dialog& d) {
        check_controls(d, 273, 139,
                       {{IDOK, 138, 118, 66, 14},
                        {IDC_BACK, 69, 118, 66, 14},
                        {IDCANCEL, 216, 118, 50, 14},
                        {IDC_PANEL, -3, 0, 67, 112},
                        {IDC_SEPARATOR, 1, 112, 272, 1, true}});
        EXPECT_EQ(d.GetWindowText(), L"Install");
        EXPECT_EQ(d.GetExStyle() & WS_EX_APPWINDOW, WS_EX_APPWINDOW);
        EXPECT_EQ(d.GetStyle() & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
        EXPECT_EQ(d.GetDefID(), IDOK);
        EXPECT_TRUE(t::SaveScreenshot(d, shot("wizard_102_frame.png")));

        // Each page as the frame makes it: a child without caption, at the top left.
        for (const Page& p : kPages) {
            SCOPED_TRACE(p.name);
            ui::Dialog page;
            ASSERT_TRUE(page.Create(p.id, &d));
            EXPECT_EQ(page.GetStyle() & (WS_CHILD | WS_CAPTION), WS_CHILD);
            check_controls(page, p.width, p.height, p.controls);
            page.ShowWindow(SW_SHOW);
            EXPECT_TRUE(save_when_laid_out(
                page, shot("wizard_" + std::to_string(p.id) + "_" + p.name + ".png")));
            page.DestroyWindow();
        }
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(frame.DoModal(), IDCANCEL);
}

TEST(WizardTemplates, AboutBoxFromTheInstallersResources) {
    ui::Dialog about(IDD_ABOUTBOX);
    t::Responder responder;
    responder.Dialog(IDD_ABOUTBOX, [&](ui::Dialog& d) {
        check_controls(d, 235, 116,
                       {{IDOK, 178, 7, 50, 14},
                        {IDC_ABOUT_VERSION, 40, 10, 140, 8},
                        {IDC_ABOUT_COPYRIGHT, 40, 22, 140, 8}});
        EXPECT_EQ(d.GetWindowText(), L"About '%1'");
        EXPECT_TRUE(t::SaveScreenshot(d, shot("wizard_100_about.png")));
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(about.DoModal(), IDOK);
}

} // namespace
