// The wizard frame run modally on a fresh machine: the application object of the tests and a
// fixture that runs the real frame with a responder, for the frame's test programs.
#pragma once

#include "dv/language.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "startup/windowless.h"
#include "tests/support/temp_machine.h"
#include "ui/application.h"
#include "ui/testing.h"
#include "win32/window.h"
#include "wizard/CInstallDlg.h"
#include "wizard/layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wizardtest {

namespace t = ui::testing;

inline constexpr int Enter = 0x0D;
inline constexpr int Esc = 0x1B;

// The application object as the installer makes it: the settings start-up fills on the
// machine, and the title in the current language.
struct TestApp : ui::App, InstallSettings {
    TestApp() {
        std::wstring error;
        EXPECT_TRUE(ReadInstallSettings(*this, error)) << std::string(error.begin(), error.end());
        SetTitle(installerTitle(true));
    }
};

// Opens the protected handlers the layer calls on its own.
struct Frame : CInstallDlg {
    using CInstallDlg::OnGetMinMaxInfo;
    using CInstallDlg::OnQueryDragIcon;
};

inline std::wstring text_of(ui::Dialog& dialog, int id) {
    ui::Window* w = dialog.GetDlgItem(id);
    return w ? w->GetWindowText() : L"<no control " + std::to_wstring(id) + L">";
}

inline bool enabled(ui::Dialog& dialog, int id) {
    ui::Window* w = dialog.GetDlgItem(id);
    return w && w->IsWindowEnabled();
}

inline wizard::Rect client_rect(ui::Window& parent, ui::Window& child) {
    win32::RECT r;
    child.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return {r.left, r.top, r.right, r.bottom};
}

class WizardFrame : public ::testing::Test {
protected:
    void SetUp() override { dv::SetLanguage(1); }
    void TearDown() override {
        dv::SetLanguage(1);
        win32::SetProcessDefaultLayout(0);
    }
    // The application object, made on the test's machine.
    TestApp& App() {
        if (!app_)
            app_ = std::make_unique<TestApp>();
        return *app_;
    }
    // Runs the frame modally with `drive` acting on it; `expect` queues the boxes and
    // dialogs the test expects after the frame. What was shown, the frame first, is kept in
    // `shown`, also while the frame runs.
    int Run(const std::function<void(Frame&)>& drive,
            const std::function<void(t::Responder&)>& expect = {}) {
        TestApp& app = App();
        Frame frame;
        app.SetMainWnd(&frame);
        int result = 0;
        {
            t::Responder responder;
            responder.Dialog(IDD_INSTALL, [&](ui::Dialog&) { drive(frame); });
            if (expect)
                expect(responder);
            responder_ = &responder;
            result = static_cast<int>(frame.DoModal());
            shown = responder.History();
            responder_ = nullptr;
        }
        app.SetMainWnd(nullptr);
        return result;
    }
    std::size_t ShownCount() const { return responder_ ? responder_->History().size() : 0; }

    std::vector<t::Shown> shown;
    t::Responder* responder_ = nullptr;
    dvtest::TempMachine tm;
    std::unique_ptr<TestApp> app_;
};

} // namespace wizardtest
