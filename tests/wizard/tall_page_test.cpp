// The frame with a page taller than its page area (the shortcut page of this program's
// resources is 140 dialog units high instead of 105): the frame grows downwards, the panel
// with it, the separator and the buttons move down, and every page takes the new height.
#include "tests/wizard/frame_fixture.h"
#include "ui/template.h"
#include "wizard/navigation.h"

#include <gtest/gtest.h>

namespace {

using namespace wizardtest;

TEST_F(WizardFrame, APageTallerThanTheAreaMakesTheFrameTaller) {
    Run([&](Frame& f) {
        win32::RECT client;
        f.GetClientRect(&client);
        const int pageHeight = ui::dlu_to_pixels_y(140);
        // The template's frame: client 226 high, the page area 182 (down to the separator).
        const int dh = pageHeight - 182;
        ASSERT_GT(dh, 0);
        EXPECT_EQ(client.bottom, 226 + dh);
        EXPECT_EQ(client_rect(f, *f.GetDlgItem(IDC_PANEL)).bottom, 182 + dh);
        EXPECT_EQ(client_rect(f, *f.GetDlgItem(IDC_SEPARATOR)).top, 182 + dh);
        for (int id : {win32::IDOK, IDC_BACK, win32::IDCANCEL})
            EXPECT_EQ(client_rect(f, *f.GetDlgItem(id)).top, 192 + dh) << id;
        for (int page = 0; page < wizard::PageCount; ++page)
            EXPECT_EQ(client_rect(f, f.GetPage(page)).height(), pageHeight) << page;
        // A page made taller than its template moves its status line down with its bottom.
        ui::Dialog& start = f.GetPage(wizard::StartPage);
        EXPECT_EQ(client_rect(start, *start.GetDlgItem(IDC_STATUS)).top,
                  ui::dlu_to_pixels_y(69) + pageHeight - ui::dlu_to_pixels_y(84));
        f.EndDialog(win32::IDCANCEL);
    });
}

} // namespace
