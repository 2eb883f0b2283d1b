/*
 * Runs the DSETUP library inside a temporary machine and checks its version query, its progress
 * callbacks and its status. Each test builds a SetupFolder, which lays out the extraction folder
 * with both library builds and a placeholder for every setup file, loads the library from there
 * and empties g_calls. run() finds the callback setter and the setup export, registers record,
 * then calls setup. Every progress callback is appended to g_calls in call order. The tests then
 * compare the version answer, the returned status and the recorded calls against a machine switch,
 * a removed export or a missing cabinet.
 */
#include "product/dsetup.h"
#include "tests/support/temp_machine.h"
#include "win32/error.h"
#include "win32/module.h"
#include "win32/text.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace win32;
namespace fs = std::filesystem;

namespace {

// The path lies inside the temporary machine; tm.host turns it into the host path where the test
// places files.
const std::wstring kFolder = L"C:\\Users\\Public\\Temp\\dravik_{1}";

// One progress callback as record saw it; done and total hold 99 when the callback was given no
// progress structure.
struct Call {
    DWORD reason;
    std::wstring name;
    DWORD done, total;
};
// Every test shares this vector; SetupFolder empties it on construction, so each test sees only
// its own run's calls.
std::vector<Call> g_calls;

// Reads info as a dsetup::Progress only when it is non-null and stores a null name as an empty
// string, so the recorded entries can be compared directly with setupFiles.
DWORD record(DWORD reason, DWORD, LPCWSTR, LPCWSTR name, void* info) {
    const auto* p = static_cast<const dsetup::Progress*>(info);
    g_calls.push_back({reason, name ? name : L"", p ? p->done : 99, p ? p->total : 99});
    return 1;
}

// A temporary folder as the installer's extraction leaves it, and the library loaded from it.
struct SetupFolder {
    // The folder is filled before the library is loaded from it. A placeholder is written only for
    // a name that is not yet there, so a setup file whose name matches a copied library keeps the
    // real library.
    explicit SetupFolder(std::initializer_list<std::string> switches) : tm(switches) {
        fs::create_directories(tm.host(kFolder));
        fs::copy_file(DV_DSETUP, tm.host(kFolder + L"\\DSETUP.dll"));
        fs::copy_file(DV_DSETUP32, tm.host(kFolder + L"\\dsetup32.dll"));
        for (const wchar_t* name : dsetup::setupFiles)
            if (!fs::exists(tm.host(kFolder + L"\\" + name)))
                dvtest::write_host_file(tm.host(kFolder + L"\\" + name), "cabinet");
        // The letter case differs from the copied DSETUP.dll; Windows file names ignore case, so
        // this loads that copy.
        module = LoadLibraryExW((kFolder + L"\\DSetup.dll").c_str(), nullptr, 0);
        EXPECT_NE(module, nullptr) << GetLastError();
        g_calls.clear();
    }
    ~SetupFolder() {
        if (module)
            FreeLibrary(module);
    }
    // GetProcAddress answers null for an absent export, so F is null and callers have to check it
    // before calling.
    template <class F> F entry(const char* name) {
        return reinterpret_cast<F>(GetProcAddress(module, name));
    }
    // Returns 12345, a status no test expects, when either export is missing, so the test fails on
    // the status comparison instead of crashing on a null call.
    int run() {
        auto set_callback = entry<dsetup::DirectXSetupSetCallbackFn>(dsetup::setCallbackName);
        auto setup = entry<dsetup::DirectXSetupWFn>(dsetup::setupName);
        if (!set_callback || !setup)
            return 12345;
        EXPECT_EQ(set_callback(&record), 0);
        std::wstring root = kFolder;
        // The root is copied into a modifiable string because setup takes a non-const
        // wide-character pointer.
        return setup(nullptr, root.data(), dsetup::directxFlags);
    }

    dvtest::TempMachine tm;
    HMODULE module = nullptr;
};

// Progress must come as one call per setup file, in setupFiles order, with done counting from zero
// and total the full count. For example, the third call must carry that file's name and have done
// equal to 2.
TEST(DSetup, ReportsItsVersionAndProgressAndSucceeds) {
    SetupFolder s({});
    auto get_version = s.entry<dsetup::DirectXSetupGetVersionFn>(dsetup::getVersionName);
    ASSERT_NE(get_version, nullptr);
    DWORD version = 0, revision = 0;
    EXPECT_NE(get_version(&version, &revision), 0);
    EXPECT_EQ(version, 0x40009u);
    EXPECT_EQ(revision, 903u);

    EXPECT_EQ(s.run(), 0);
    ASSERT_EQ(g_calls.size(), std::size(dsetup::setupFiles));
    for (std::size_t i = 0; i < g_calls.size(); ++i) {
        EXPECT_EQ(g_calls[i].reason, 18u);
        EXPECT_EQ(g_calls[i].name, dsetup::setupFiles[i]);
        EXPECT_EQ(g_calls[i].done, i);
        EXPECT_EQ(g_calls[i].total, std::size(dsetup::setupFiles));
    }
}

// Each case starts a fresh machine with a single switch. version and revision start at 7, so a
// failed query must leave them untouched. A status switch changes only what setup returns; the
// full list of progress calls still comes.
TEST(DSetup, MachineSwitches) {
    const struct {
        std::string setting;
        int answered; // of the version query
        DWORD version, revision;
        int status;
    } cases[] = {
        {"switches.dsetup_version=0x40008", 1, 0x40008, 903, 0},
        {"switches.dsetup_revision=902", 1, 0x40009, 902, 0},
        {"switches.dsetup_version_query=fail", 0, 7, 7, 0},
        {"switches.dsetup_status=-5", 1, 0x40009, 903, -5},
        {"switches.dsetup_status=1", 1, 0x40009, 903, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        SetupFolder s({c.setting});
        DWORD version = 7, revision = 7;
        EXPECT_EQ(
            s.entry<dsetup::DirectXSetupGetVersionFn>(dsetup::getVersionName)(&version, &revision),
            c.answered);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(revision, c.revision);
        EXPECT_EQ(s.run(), c.status);
        EXPECT_EQ(g_calls.size(), std::size(dsetup::setupFiles)); // progress came all the same
    }
}

// For each of the three exports, the machine removes that one. Only that export's GetProcAddress
// must fail, with ERROR_PROC_NOT_FOUND, while the other two still resolve. The library file on the
// host must stay byte for byte the same.
TEST(DSetup, AMissingEntryPointIsMissingForReal) {
    for (const char* name : {dsetup::getVersionName, dsetup::setCallbackName, dsetup::setupName}) {
        SCOPED_TRACE(name);
        SetupFolder s({std::string("switches.removed_module_exports=dsetup.dll:") + name});
        const std::string before = dvtest::read_host_file(s.tm.host(kFolder + L"\\DSETUP.dll"));
        for (const char* other :
             {dsetup::getVersionName, dsetup::setCallbackName, dsetup::setupName}) {
            FARPROC f = GetProcAddress(s.module, other);
            EXPECT_EQ(f == nullptr, std::string(other) == name) << other;
            if (!f) {
                EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
            }
        }
        // The file itself stays whole; no copy is left behind in the machine's state.
        EXPECT_EQ(dvtest::read_host_file(s.tm.host(kFolder + L"\\DSETUP.dll")), before);
        // The modules folder passes if it is absent or if it is empty.
        EXPECT_TRUE(!fs::exists(s.tm.root() / "modules") || fs::is_empty(s.tm.root() / "modules"));
    }
}

// With dxupdate.cab removed, setup returns statusSourceFileMissing after reporting only the two
// files listed before it, the last of them dxdllreg_x86.cab. The second call reuses the callback
// that run registered and expects statusInvalidArguments for an empty root.
TEST(DSetup, ChecksItsSetupFiles) {
    SetupFolder s({});
    fs::remove(s.tm.host(kFolder + L"\\dxupdate.cab"));
    EXPECT_EQ(s.run(), dsetup::statusSourceFileMissing);
    ASSERT_EQ(g_calls.size(), 2u); // the files before the missing one
    EXPECT_EQ(g_calls.back().name, L"dxdllreg_x86.cab");

    // empty.data() points to a terminated empty string, so the library gets an empty path rather
    // than a null pointer.
    std::wstring empty;
    EXPECT_EQ(s.entry<dsetup::DirectXSetupWFn>(dsetup::setupName)(nullptr, empty.data(),
                                                                  dsetup::directxFlags),
              dsetup::statusInvalidArguments);
}

} // namespace
