/*
 * Runs the Marquetta program, copied into each temporary machine, and checks its version resource,
 * its registration run and how it counts as running. The fixture places the program in its
 * installation folder. start launches it from that folder with the given switches; finish waits up
 * to a minute, closes both handles and returns the exit code. class_value reads what the run
 * registered. The counting test creates the named counter semaphore itself, then reads it through
 * running_count while instances start and are asked to quit.
 */
#include "dv/product.h"
#include "dv/sync.h"
#include "dv/sysinfo.h"
#include "product/control.h"
#include "tests/support/temp_machine.h"
#include "win32/error.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/sync.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace win32;
namespace fs = std::filesystem;

namespace {

const std::wstring kFolder = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
const std::wstring kProgram = kFolder + L"\\Marquetta.exe";

class Marquetta : public dvtest::MachineTest {
protected:
    Marquetta() {
        fs::create_directories(tm.host(kFolder));
        fs::copy_file(DV_MARQUETTA, tm.host(kProgram));
    }

    // Starts the program as the installer's registration run does.
    PROCESS_INFORMATION start(const std::wstring& switches) {
        // The program path holds spaces, so it is quoted; the switches must therefore begin with
        // their own space, as every caller's do.
        std::wstring command = L"\"" + kProgram + L"\"" + switches;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                   HIGH_PRIORITY_CLASS, nullptr, kFolder.c_str(), &si, &pi))
            << GetLastError();
        return pi;
    }

    DWORD finish(PROCESS_INFORMATION& pi) {
        // If the wait times out, GetExitCodeProcess reports STILL_ACTIVE, and the caller's
        // comparison of exit codes fails.
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = STILL_ACTIVE;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return code;
    }

    std::wstring class_value(const std::wstring& key) {
        wchar_t data[MAX_PATH] = {};
        DWORD bytes = sizeof data;
        DWORD type = 0;
        if (SHGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &type, data, &bytes) !=
            ERROR_SUCCESS)
            return L"<none>";
        return data;
    }

    // The number of registered product processes, as the installer counts them.
    LONG running_count(HANDLE counter) {
        LONG previous = -1;
        EXPECT_TRUE(ReleaseSemaphore(counter, 1, &previous));
        EXPECT_EQ(WaitForSingleObject(counter, 0), WAIT_OBJECT_0);
        return previous;
    }
};

TEST_F(Marquetta, VersionResource) {
    dv::FileVersionInfo info;
    info.request = dv::FileVersionInfo::All;
    EXPECT_TRUE(dv::read_version_info(info, kProgram.c_str()));
    EXPECT_EQ(info.displayText, L"Marquetta 6.05f");
    EXPECT_EQ(info.productName, L"Marquetta");
    EXPECT_EQ(info.productVersion, L"6.05f");
    EXPECT_EQ(info.fileVersion, 0x0006000500060003u);
}

// The exit code is cast to int so that -10 can be compared as signed. Once the process has ended,
// opening the counter by name fails, because no handle to it remains.
TEST_F(Marquetta, RegistrationRunLeavesItsMarkAndEndsWithMinusTen) {
    PROCESS_INFORMATION pi = start(L" /Register /Background");
    EXPECT_EQ(static_cast<int>(finish(pi)), -10);
    EXPECT_EQ(class_value(L".mqd6"), L"Marquetta.Document.6");
    EXPECT_EQ(class_value(L"Marquetta.Document.6\\shell\\open\\command"),
              L"\"" + kProgram + L"\" \"%1\"");
    // Its unit went with it: nobody holds the counter any more.
    EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE,
                             dv::product_object_name(dv::instanceCounterSuffix).c_str()),
              nullptr);
}

// A switch sets the exit code of the registration run. A token whose administrators group is
// deny-only exits 1. An administrator's run exits 2 while the installer mutex is held. In every
// case no .mqd6 class is registered.
TEST_F(Marquetta, FailedRegistrations) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        int code;
        bool mutexHeld = false; // by an installer that did not give it up
    } const cases[] = {
        {"switches", product::registerExitCodeSwitch, "3", 3},
        {"switches", product::registerExitCodeSwitch, "-2", -2},
        // A standard user cannot write the machine's classes.
        {"token", "administrators", "deny_only", 1},
        {"token", "administrators", "enabled", 2, true},
    };
    for (const Case& c : cases) {
        dvtest::TempMachine machine({std::string(c.section) + "." + c.key + "=" + c.value});
        fs::create_directories(machine.host(kFolder));
        fs::copy_file(DV_MARQUETTA, machine.host(kProgram));
        // The mutex is created in every case but is taken only when mutexHeld is set.
        dv::NamedMutex installer(dv::product_mutex_name().c_str(), false, true);
        if (c.mutexHeld) {
            ASSERT_TRUE(installer.try_lock());
        }
        PROCESS_INFORMATION pi = start(L" /register /background");
        EXPECT_EQ(static_cast<int>(finish(pi)), c.code) << c.key << "=" << c.value;
        EXPECT_EQ(class_value(L".mqd6"), L"<none>") << c.key << "=" << c.value;
    }
}

// The test creates the counter with a count of zero before any instance starts. Each running
// instance then adds one unit, and each quit request ends its instance with code 0 and takes its
// unit away. wait_until_running with a zero timeout still succeeds for an instance that is already
// running. After both instances end, request_quit fails with ERROR_FILE_NOT_FOUND.
TEST_F(Marquetta, CountsAsRunningUntilAskedToQuit) {
    HANDLE counter = CreateSemaphoreW(nullptr, 0, dv::instanceCounterMaximum,
                                      dv::product_object_name(dv::instanceCounterSuffix).c_str());
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(running_count(counter), 0);

    PROCESS_INFORMATION first = start(L"");
    PROCESS_INFORMATION second = start(L"");
    ASSERT_TRUE(product::wait_until_running(first.dwProcessId, 30000)) << GetLastError();
    ASSERT_TRUE(product::wait_until_running(second.dwProcessId, 30000)) << GetLastError();
    EXPECT_TRUE(product::wait_until_running(first.dwProcessId, 0)); // asked again
    EXPECT_EQ(running_count(counter), 2);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(first.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    EXPECT_TRUE(product::request_quit(first.dwProcessId));
    EXPECT_EQ(finish(first), 0u);
    EXPECT_EQ(running_count(counter), 1);
    EXPECT_TRUE(product::request_quit(second.dwProcessId));
    EXPECT_EQ(finish(second), 0u);
    EXPECT_EQ(running_count(counter), 0);

    EXPECT_FALSE(product::request_quit(second.dwProcessId)); // ended: nobody listens
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    CloseHandle(counter);
}

} // namespace
