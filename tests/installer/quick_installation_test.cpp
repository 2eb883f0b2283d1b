// The run command's quick installation (scripts/quick-installation.script) through the real
// installer under Xvfb, on a fresh machine and then again on the same machine, where the
// start page announces a reinstallation: the script must hold for both.
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

TEST(QuickInstallation, TheRunCommandsScriptInstallsAndReinstalls) {
    dvtest::TempMachine tm;
    const fs::path program =
        tm.host(L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6\\Marquetta.exe");
    for (const std::string round : {"first", "again"}) {
        SCOPED_TRACE(round);
        const fs::path shots = tm.root() / ("shots-" + round);
        const fs::path log = tm.root() / ("wizard-" + round + ".log");
        int status = -1;
        const std::string out =
            dvtest::run("DV_MACHINE=" + Quote(tm.root()) + " DV_UI_SCRIPT=" +
                            Quote(DV_QUICK_INSTALLATION_SCRIPT) + " DV_UI_SHOTS=" + Quote(shots) +
                            " DV_UI_LOG=" + Quote(log) + " " + Quote(DV_INSTALLER) + " 2>&1",
                        &status);
        EXPECT_EQ(status, 0) << out;
        // The quick method's pages in order (the progress page is shown again once
        // installed), and the frame's IDOK after a successful installation.
        std::vector<std::string> windows;
        std::istringstream lines(dvtest::read_host_file(log));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("page\t", 0) == 0 || line.rfind("dialog\t", 0) == 0 ||
                line.rfind("error\t", 0) == 0)
                windows.push_back(line);
        EXPECT_EQ(windows, (std::vector<std::string>{"page\t132\tshown", "dialog\t102\tshown",
                                                     "page\t136\tshown", "page\t135\tshown",
                                                     "page\t135\tshown", "page\t137\tshown",
                                                     "dialog\t102\tended\t1"}))
            << out;
        for (const char* png :
             {"1-start.png", "2-method.png", "3-progress.png", "4-installed.png", "5-last.png"})
            EXPECT_GT(fs::file_size(shots / png), 1000u) << png;
        EXPECT_TRUE(fs::exists(program));
    }
}

} // namespace
