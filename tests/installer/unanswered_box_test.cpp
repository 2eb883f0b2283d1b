// A Retry/Cancel box that cannot be shown answers 0. The application object must take that
// as giving up: taking it for Retry would ask again for ever, with nobody able to answer.
// Without a display (removed before anything starts the toolkit) every box fails that way.
#include "dv/sync.h"
#include "installer/CInstallApp.h"
#include "product/control.h"
#include "tests/installer/running_product.h"
#include "tests/support/temp_machine.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/sync.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace win32;

namespace {

TEST(InstallAppWithoutBoxes, RunningProductCheckGivesUpWhenTheBoxFails) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    dvtest::TempMachine tm({"user.langid=0x0409", "user.lcid=0x0409"});
    dv::instance_counter().register_instance();

    RunningProduct running(tm);

    // A loop that never ends cannot be stopped from here: end the test program instead.
    std::promise<void> finished;
    std::thread([done = finished.get_future(), productId = running.Id()]() mutable {
        if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
            std::fputs("InitInstance still asks after 60 s\n", stderr);
            product::request_quit(productId);
            std::_Exit(1);
        }
    }).detach();
    {
        CInstallApp app;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.GetMainWnd(), nullptr);
    }
    finished.set_value();

    // The product was running all along: the loop met it, and gave up.
    EXPECT_TRUE(running.Alive());
}

} // namespace
