// One quick installation through the wizard, driven as a user clicks it (Next, Next, Install,
// then Esc), the package read from a file: how long the Install click takes, that is the
// installation run with the progress page as its reporter, its message pumps and painting.
// bench/wizard_run_compare.sh sets it against install_run, the same run with a text reporter.
//
//   wizard_run PACKAGE MACHINE-DIR      (needs a display: xvfb-run)
#include "dv/language.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "startup/windowless.h"
#include "ui/application.h"
#include "ui/testing.h"
#include "win32/internal/machine.h"
#include "win32/window.h"
#include "wizard/CInstallDlg.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>

namespace {

using clock_type = std::chrono::steady_clock;

struct BenchApp : ui::App, InstallSettings {
    bool PreTranslateMessage(win32::MSG*) override {
        ++pumped;
        return false;
    }
    long pumped = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wizard_run PACKAGE MACHINE-DIR\n");
        return 2;
    }
    win32::Machine::use(argv[2]);
    if (!ui::StartHost()) {
        std::fprintf(stderr, "wizard_run: no display (run it under xvfb-run)\n");
        return 2;
    }
    dv::SetLanguage(1);
    BenchApp app;
    TakeProductMutex(app);
    std::wstring error;
    if (!ReadInstallSettings(app, error))
        return 1;
    // As install_run: the shortcuts would only add the same work to both.
    app.createMenuShortcut = 0;
    app.createDesktopShortcut = 0;

    CInstallDlg wizard;
    const std::string package = argv[1];
    wizard.GetProgressPage().SetPackage([&package]() -> std::unique_ptr<std::istream> {
        return std::make_unique<std::ifstream>(package, std::ios::binary);
    });
    clock_type::duration run{};
    std::clock_t cpu = 0;
    {
        ui::testing::Responder responder;
        responder.Dialog(IDD_INSTALL, [&](ui::Dialog&) {
            ui::testing::Click(wizard, win32::IDOK); // start page
            ui::testing::Click(wizard, win32::IDOK); // method page: quick, so to the progress page
            const auto start = clock_type::now();
            const std::clock_t cpuStart = std::clock();
            ui::testing::Click(wizard, win32::IDOK); // Install
            cpu = std::clock() - cpuStart;
            run = clock_type::now() - start;
            ui::testing::PressKey(wizard, 0x1B);
        });
        wizard.DoModal();
    }
    // The processor time beside the wall time: on a shared machine it varies less.
    std::printf("run %.1f ms pumped %ld result %d cpu %.1f ms\n",
                std::chrono::duration<double, std::milli>(run).count(), app.pumped,
                app.installationDone ? 1 : 0, 1000.0 * static_cast<double>(cpu) / CLOCKS_PER_SEC);
    return app.installationDone ? 0 : 1;
}
