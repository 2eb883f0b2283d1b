// The demo package as the installer's engine unpacks it: every kind at every destination, and
// the programs in it are the working stand-ins.
#include "dv/sysinfo.h"
#include "product/dsetup.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/text.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

using namespace win32;

namespace {

// The install path given to extract; the tests find the installed programs under it.
const std::wstring kInstall = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
// The temporary folder given to extract; the DirectX setup is loaded from here.
const std::wstring kTemp = L"C:\\Users\\Public\\Temp\\dravik_{1}";

class DemoPackage : public dvtest::MachineTest {
protected:
    // Each test starts with the demo package freshly extracted into this fixture's machine, with
    // all four destination options given; a failed extraction is reported but the test still runs.
    DemoPackage() {
        int status = -1;
        report = dvtest::run(std::string(DV_MKPACKAGE) + " extract '" + DV_DEMO_PACKAGE +
                                 "' --machine '" + tm.root().string() + "' --install-path '" +
                                 to_utf8(kInstall) + "' --sample-path 'Marquetta 6 Examples' " +
                                 "--temp '" + to_utf8(kTemp) + "' 2>&1",
                             &status);
        EXPECT_EQ(status, 0) << report;
    }
    std::string report;
};

TEST_F(DemoPackage, HoldsEveryKindAtEveryDestination) {
    int status = -1;
    const std::string listing =
        dvtest::run(std::string(DV_MKPACKAGE) + " list '" + DV_DEMO_PACKAGE + "'", &status);
    ASSERT_EQ(status, 0);
    // kind name, then the destination template's folder, from each entry line.
    std::set<std::string> seen;
    std::istringstream lines(listing);
    std::string line;
    // Entry lines are a kind, a size, a CRC and then a target starting with "<". Summary lines
    // such as "entries: 3" fail one of those reads and are skipped. Cutting at the last backslash
    // drops the file name, keeping the destination folder.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind, size, crc, rest;
        if (!(fields >> kind >> size >> crc) || !std::getline(fields >> std::ws, rest) ||
            !rest.starts_with('<'))
            continue; // the summary lines
        seen.insert(kind + " " + rest.substr(0, rest.rfind('\\')));
    }
    const std::set<std::string> expected = {
        "main_program <InstallPath>",
        "uninstaller <InstallPath>",
        "language_library <InstallPath>\\Lang",
        "shared_data <CommonData>\\Dravik & Rodezura\\Marquetta 6",
        "shared_data <CommonData>\\Dravik & Rodezura\\Materials",
        "shared_data <UserData>\\Dravik & Rodezura\\Marquetta 6",
        "sample <SamplePath>",
        "sample <CommonData>\\Dravik & Rodezura\\Textures\\Marquetta 6",
        "redistributable <Temporary>",
    };
    // Sets compare exactly, so a missing pairing fails just as an extra one does.
    EXPECT_EQ(seen, expected) << listing;
}

TEST_F(DemoPackage, ProgramsAreTheStandIns) {
    dv::FileVersionInfo info;
    info.request = dv::FileVersionInfo::All;
    // The file version of the installed Marquetta.exe must match this exact value.
    EXPECT_TRUE(dv::read_version_info(info, (kInstall + L"\\Marquetta.exe").c_str()));
    EXPECT_EQ(info.fileVersion, 0x0006000500060003u);
    // tm.host maps the machine path to a host file, and the installed uninstaller must equal
    // DV_UNINSTALL byte for byte.
    EXPECT_EQ(dvtest::read_host_file(tm.host(kInstall + L"\\Uninstall.exe")),
              dvtest::read_host_file(DV_UNINSTALL));

    for (const auto& [name, langid] :
         {std::pair{L"ENU", 0x0409}, {L"FRA", 0x040C}, {L"DEU", 0x0407}}) {
        // Each language library exports MarquettaLanguage, which must return the language id
        // paired with its file name.
        HMODULE lang =
            LoadLibraryExW((kInstall + L"\\Lang\\Marquetta" + name + L".dll").c_str(), nullptr, 0);
        ASSERT_NE(lang, nullptr);
        auto which =
            reinterpret_cast<unsigned short (*)()>(GetProcAddress(lang, "MarquettaLanguage"));
        ASSERT_NE(which, nullptr);
        EXPECT_EQ(which(), langid);
        FreeLibrary(lang);
    }

    // The DirectX pieces arrive complete: the setup finds everything it needs.
    HMODULE setup = LoadLibraryExW((kTemp + L"\\DSetup.dll").c_str(), nullptr, 0);
    ASSERT_NE(setup, nullptr);
    auto run = reinterpret_cast<dsetup::DirectXSetupWFn>(GetProcAddress(setup, dsetup::setupName));
    ASSERT_NE(run, nullptr);
    std::wstring root = kTemp;
    // The setup entry point runs from the extracted temporary folder and must report success, so
    // every file it needs was extracted there.
    EXPECT_EQ(run(nullptr, root.data(), dsetup::directxFlags), dsetup::statusSuccess);
    FreeLibrary(setup);
}

} // namespace
