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
#include "ui/internal.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/sync.h"
#include "win32/window.h"

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace win32;

namespace {

// Answers the installer's boxes and stands in for the wizard: `onBox` runs while a box is up
// and gives its answer; the frame is recorded and ended at once, without being shown.
class Hook : public wxModalDialogHook {
public:
    std::function<int(const ui::detail::BoxInfo&)> onBox;
    std::vector<std::string> shown;

    int Enter(wxDialog* dialog) override {
        if (ui::detail::BoxInfo* box = ui::detail::box_for(dialog)) {
            shown.push_back("box " + std::to_string(box->type));
            return box->to_wx.at(onBox(*box));
        }
        const ui::detail::Record* r = ui::detail::find(dialog);
        shown.push_back("dialog " +
                        std::to_string(r && r->dialog ? r->dialog->GetTemplateId() : 0));
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

TEST(InstallAppRetry, RetryAfterTheProductQuitGoesOnToTheWizard) {
    dvtest::TempMachine tm({"user.langid=0x0409", "user.lcid=0x0409"});
    // This process counts as the installer, as the static start makes it.
    dv::instance_counter().register_instance();
    ASSERT_TRUE(dv::counterReady);

    RunningProduct running(tm);

    Hook hook;
    hook.onBox = [&](const ui::detail::BoxInfo& box) {
        EXPECT_NE(box.text.find(L"You should close 'Marquetta'"), std::wstring::npos);
        running.Quit();
        return IDRETRY;
    };
    hook.Register();
    {
        CInstallApp app;
        EXPECT_FALSE(app.InitInstance());
    }
    hook.Unregister();
    EXPECT_EQ(hook.shown, std::vector<std::string>({"box 53", "dialog 102"}));
}

} // namespace
