// The running-product loop of the application object, in the test process: the product's
// stand-in quits while the Retry/Cancel box is up, so the Retry that follows meets a product
// that has gone, without a race. (A process run through a dialog script cannot do this: its
// boxes are answered the moment they come.)
#include "dv/language.h"
#include "dv/sync.h"
#include "installer/CInstallApp.h"
#include "product/control.h"
#include "tests/installer/running_product.h"
#include "tests/support/temp_machine.h"
#include "ui/testing.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/sync.h"
#include "win32/window.h"

#include <gtest/gtest.h>

using namespace win32;

namespace {

TEST(InstallAppRetry, RetryAfterTheProductQuitGoesOnToTheWizard) {
    dvtest::TempMachine tm({"user.langid=0x0409", "user.lcid=0x0409"});
    // This process counts as the installer, as the static start makes it.
    dv::instance_counter().register_instance();
    ASSERT_TRUE(dv::counterReady);

    RunningProduct running(tm);

    // The product quits while the box is up; the Retry that follows leads to the wizard's
    // frame, which the test ends at once.
    ui::testing::Responder responder;
    responder
        .Box(L"You should close 'Marquetta'",
             [&](const ui::testing::Shown& box) {
                 EXPECT_EQ(box.type, 0x35u);
                 running.Quit();
                 return IDRETRY;
             })
        .Dialog(102, [](ui::Dialog& frame) { frame.EndDialog(IDCANCEL); });
    CInstallApp app;
    EXPECT_FALSE(app.InitInstance());
}

} // namespace
