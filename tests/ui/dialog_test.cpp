// Dialogs from the demonstration template, driven by id under Xvfb.
#include "res/resource.h"
#include "ui/app.h"
#include "ui/testing.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace win32;
namespace t = ui::testing;

namespace {

std::string shot_dir() {
    auto dir = std::filesystem::path(DV_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    return dir.string();
}

TEST(DemoDialog, Smoke) {
    ui::Dialog d(IDD_DEMO);
    t::Responder responder;
    responder.Dialog(IDD_DEMO, [](ui::Dialog& dialog) {
        t::Flush();
        EXPECT_TRUE(t::SaveScreenshot(dialog, shot_dir() + "/smoke.png"));
        dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
}

} // namespace
