// The installer program as a person starts it, on fresh machines: what it shows and how it
// ends, and what it leaves in the product family's instance counter.
#include "dv/sync.h"
#include "startup/static_checks.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"
#include "win32/text.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

struct Outcome {
    int status = -1;
    std::string out; // standard output and error together
};

// Starts the installer on the test's machine, which the child finds through DV_MACHINE.
// Without a display, a message box is a line "caption: text" on standard error.
Outcome StartWithoutDisplay(const std::filesystem::path& machine) {
    Outcome r;
    r.out = dvtest::run("env -u DISPLAY -u WAYLAND_DISPLAY DV_MACHINE=" + Quote(machine.string()) +
                            " " + Quote(DV_INSTALLER) + " 2>&1",
                        &r.status);
    return r;
}

TEST(InstallerStaticStart, UnsupportedSystemsAreRefusedBeforeTheInstallerCounts) {
    const std::string compatibility = win32::to_utf8(CompatibilityText);
    struct Case {
        const char* name;
        std::initializer_list<std::string> machine;
        std::string refusal; // empty: the system passes
    };
    const Case cases[] = {
        {"no SSE2", {"processor.sse2=0"}, compatibility},
        {"Windows XP SP2",
         {"windows.major=5", "windows.minor=1", "windows.service_pack_major=2"},
         compatibility},
        {"Windows Server 2003 SP1",
         {"windows.major=5", "windows.minor=2", "windows.service_pack_major=1"},
         compatibility},
        {"Windows 2000",
         {"windows.major=5", "windows.minor=0", "windows.service_pack_major=4"},
         "Unknown System Version"},
        {"Windows XP SP3",
         {"windows.major=5", "windows.minor=1", "windows.service_pack_major=3"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::TempMachine tm(c.machine);
        // The test's own unit keeps the counter alive, so a unit the installer failed to
        // give back would still be counted after it ended.
        dv::InstanceCounter counter;
        counter.register_instance();
        ASSERT_EQ(counter.running_count(), 1);

        const Outcome r = StartWithoutDisplay(tm.root());
        if (!c.refusal.empty()) {
            EXPECT_EQ(r.status, 1);
            // No owner, the system's default caption, and nothing else shown.
            EXPECT_EQ(r.out, "Error: " + c.refusal + "\n");
        } else {
            EXPECT_EQ(r.out.find(compatibility), std::string::npos) << r.out;
        }
        EXPECT_EQ(counter.running_count(), 1) << r.out;
    }
}

// The first program to use a machine creates it, and the installer does so during its system
// check, before the rest of the static start: the machine's facts must be those of the host
// even then, or the installer would refuse a machine it made itself.
TEST(InstallerStaticStart, MachineMadeByTheSystemCheckPasses) {
    if (!__builtin_cpu_supports("sse2"))
        GTEST_SKIP() << "the host has no SSE2";
    dvtest::TempMachine parent;
    const std::filesystem::path fresh = parent.root() / "made-by-the-installer";
    const Outcome r = StartWithoutDisplay(fresh);
    EXPECT_EQ(r.out.find(win32::to_utf8(CompatibilityText)), std::string::npos) << r.out;
    EXPECT_NE(dvtest::read_host_file(fresh / "machine.ini").find("sse2=1"), std::string::npos);
}

// Past the static checks the wizard needs a display: without one the person learns why the
// installer ended and what installs without windows, instead of a bare exit status.
TEST(InstallerStaticStart, WithoutADisplayItSaysWhyAndPointsToTheWindowlessInstaller) {
    dvtest::TempMachine tm;
    const Outcome r = StartWithoutDisplay(tm.root());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no display"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DISPLAY"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("WAYLAND_DISPLAY"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dvinstall"), std::string::npos) << r.out;
}

} // namespace
