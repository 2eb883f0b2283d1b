// The About box as the frame's system menu opens it: caption in the current language around
// the installer's name, and the name, version and notice from its own version resource.
#include "dv/language.h"
#include "res/resource.h"
#include "ui/testing.h"
#include "wizard/CAboutDlg.h"

#include "win32/window.h"

#include <gtest/gtest.h>

using namespace win32;
namespace t = ui::testing;

namespace {

TEST(AboutBox, CaptionInTheLanguageAndTextsFromTheVersionResource) {
    const struct {
        dv::LanguageIndex language;
        const wchar_t* caption;
    } cases[] = {
        {1, L"About 'Installer'"},
        {0, L"À propos de 'Installeur'"},
        {2, L"Über 'Installationsprogramm'"},
        {8, L"About 'Installer'"}, // Bulgarian has no caption of its own: English instead
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        dv::SetLanguage(c.language);
        CAboutDlg about;
        t::Responder responder;
        responder.Dialog(IDD_ABOUTBOX, [&](ui::Dialog& d) {
            EXPECT_EQ(d.GetWindowText(), c.caption);
            EXPECT_EQ(d.GetDlgItem(IDC_ABOUT_VERSION)->GetWindowText(), L"Install 2.02");
            EXPECT_EQ(d.GetDlgItem(IDC_ABOUT_COPYRIGHT)->GetWindowText(),
                      L"Copyright © Dravik & Rodezura. All rights reserved.");
            EXPECT_EQ(d.GetDlgItem(IDOK)->GetWindowText(), L"OK");
            t::PressKey(d, 0x0D);
        });
        EXPECT_EQ(about.DoModal(), IDOK);
    }
    dv::SetLanguage(1);
}

} // namespace
