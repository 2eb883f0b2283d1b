/*
 * Checks the named synchronisation objects across processes, using Probe helpers that answer one
 * command per line. NamedMutex must respect ownership held elsewhere, obtain a mutex abandoned by
 * a killed owner, and give ownership up when destroyed. Secure objects take a Global or Local name
 * prefix from the version record and keep their creation's last error. InstanceCounter counts
 * registered processes through one global semaphore, taking a unit on register_instance and
 * returning it on destruction without taking units that belong to others.
 */
#include "dv/security.h"
#include "dv/sync.h"
#include "product/control.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"
#include "win32/error.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/sync.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace win32;

namespace {

// A program of the product family (tests/dv/sync_probe.cpp), answering one command a line.
struct Probe : dvtest::HelperProcess {
    // Each Probe starts its own copy of the helper executable.
    Probe() : HelperProcess(DV_HELPER_PATH) {}
};

class Objects : public ::testing::Test {
protected:
    // Reset on both sides, so no test starts or ends with a binding left by another.
    Objects() { dv::advapi32::reset_binding(); }
    ~Objects() override { dv::advapi32::reset_binding(); }
    dvtest::TempMachine tm;
};

constexpr wchar_t kName[] = L"Marquetta6.{2bec007e-acee-011f-5d8a-f8103eef842a}";

TEST(ObjectNames, ProductFamilyNames) {
    EXPECT_EQ(dv::product_mutex_name(), kName);
    EXPECT_EQ(dv::instance_counter_name(), L"Marquetta6.{a3526b56-ca7c-4e16-8a26-da7758a378fd}");
}

TEST_F(Objects, MutexOwnedElsewhereUntilReleased) {
    Probe other;
    // "1" means the probe now holds the mutex.
    ASSERT_EQ(other.ask("lock Marquetta6.{2bec007e-acee-011f-5d8a-f8103eef842a}"), "1");
    {
        // Arguments: the name, no initial ownership, and security on (the later "Plain" mutex
        // passes false for that last argument).
        dv::NamedMutex mutex(kName, false, true);
        ASSERT_NE(mutex.handle(), nullptr);
        EXPECT_FALSE(mutex.owned());
        // Fails while the probe owns the mutex.
        EXPECT_FALSE(mutex.try_lock());
        EXPECT_EQ(other.ask("unlock"), "ok");
        EXPECT_TRUE(mutex.try_lock());
        EXPECT_TRUE(mutex.try_lock()); // owned already: no second count
        // "0": the probe cannot take it while this object owns it.
        EXPECT_EQ(other.ask("lock"), "0");
    }
    // Destroying the owner gave the mutex up.
    EXPECT_EQ(other.ask("lock"), "1");
}

TEST_F(Objects, MutexAbandonedByAKilledOwnerIsObtained) {
    // This process keeps a handle while the owner dies, so the mutex survives it abandoned
    // (with no handle left here it would vanish, and the next one would be new and free).
    for (const bool initial_owner : {false, true}) {
        SCOPED_TRACE(initial_owner ? "initial owner" : "try_lock");
        // Created without ownership, so the probe can lock it.
        HANDLE kept = dv::create_secure_mutex(false, kName);
        ASSERT_NE(kept, nullptr);
        {
            Probe owner;
            ASSERT_EQ(owner.ask("lock Marquetta6.{2bec007e-acee-011f-5d8a-f8103eef842a}"), "1");
            // The probe ends without releasing, leaving the mutex abandoned.
            owner.kill();
        }
        {
            dv::NamedMutex mutex(kName, initial_owner, true);
            // With initial ownership, the constructor's wait already obtains the abandoned mutex;
            // otherwise try_lock must do so.
            EXPECT_EQ(mutex.owned(), initial_owner);
            if (!initial_owner) {
                EXPECT_TRUE(mutex.try_lock());
            }
            EXPECT_TRUE(mutex.owned());
            Probe other;
            EXPECT_EQ(other.ask("lock Marquetta6.{2bec007e-acee-011f-5d8a-f8103eef842a}"), "0");
            // Giving up ownership lets the probe's next lock succeed.
            mutex.release();
            EXPECT_FALSE(mutex.owned());
            EXPECT_EQ(other.ask("lock"), "1"); // abandoned only once, then plainly free
        }
        CloseHandle(kept);
    }
}

TEST_F(Objects, InitialOwnerWaitsForAnExistingMutex) {
    Probe other;
    ASSERT_EQ(other.ask("lock Marquetta6.{2bec007e-acee-011f-5d8a-f8103eef842a}"), "1");
    std::string unlocked;
    // Unlocks after 50 ms, so the constructor must wait rather than fail at once.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unlocked = other.ask("unlock");
    });
    {
        dv::NamedMutex mutex(kName, true, true);
        // Joined only after construction: the constructor returns once it owns the mutex, which
        // needs the unlock.
        release.join();
        EXPECT_EQ(unlocked, "ok");
        EXPECT_TRUE(mutex.owned());
        EXPECT_EQ(other.ask("lock"), "0");
    }
    EXPECT_EQ(other.ask("lock"), "1");

    // A new mutex asked with ownership is owned at once; without security, by its own name.
    dv::NamedMutex plain(L"Plain", true, false);
    EXPECT_TRUE(plain.owned());
    // Without security the name gets no Global prefix and the mutex is found under Local.
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"Global\\Plain"), nullptr);
    HANDLE local = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"Local\\Plain");
    EXPECT_NE(local, nullptr);
    CloseHandle(local);
}

TEST(SecureObjects, NamespacePrefixFollowsTheVersionRecord) {
    const struct {
        const char* major;
        const char* platform;
        bool global;
    } cases[] = {{"10", "2", true}, {"5", "2", true}, {"4", "2", false}, {"10", "1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.major) + "/" + c.platform);
        dvtest::TempMachine tm({std::string("windows.major=") + c.major,
                                std::string("windows.platform_id=") + c.platform});
        Probe other; // a process of its own reads the version record afresh
        // "ok 0": the first creation leaves no last error.
        ASSERT_EQ(other.ask("secure-mutex Prefixed"), "ok 0");
        ASSERT_EQ(other.ask("secure-mutex Prefixed"), "ok 183"); // the creation's last error
        // Exactly one of the two names must exist, depending on the case.
        HANDLE global = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"Global\\Prefixed");
        HANDLE local = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"Local\\Prefixed");
        EXPECT_EQ(global != nullptr, c.global);
        EXPECT_EQ(local != nullptr, !c.global);
        CloseHandle(global ? global : local);
    }
}

TEST_F(Objects, SecureSemaphoreKeepsTheCreationsLastError) {
    HANDLE first = dv::create_secure_semaphore(0, 5, L"Counted");
    ASSERT_NE(first, nullptr);
    // Each creation leaves its own last error: success when new, ERROR_ALREADY_EXISTS when
    // reopened.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = dv::create_secure_semaphore(0, 5, L"Counted");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // An initial count of 6 above the maximum of 5 is refused.
    EXPECT_EQ(dv::create_secure_semaphore(6, 5, L"Invalid"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(first);
    CloseHandle(second);
}

TEST_F(Objects, CounterCountsRegisteredProcessesAndTakesItsUnitBack) {
    Probe first;
    EXPECT_EQ(first.ask("count"), "1 1"); // registered during its static initialisation
    EXPECT_EQ(first.ask("saw-counter"), "1");
    {
        Probe second;
        EXPECT_EQ(second.ask("count"), "1 2");
        EXPECT_EQ(first.ask("count"), "1 2");
        // A normal exit lets the second probe return its unit, so the first then sees 1 again.
        EXPECT_EQ(second.exit(0), 0);
    }
    EXPECT_EQ(first.ask("count"), "1 1");

    // Here too: one unit while registered, none once finished.
    {
        dv::InstanceCounter counter;
        EXPECT_EQ(counter.running_count(), 0); // not created yet
        counter.register_instance();
        EXPECT_EQ(counter.held(), 1);
        // Two: the first probe and this counter.
        EXPECT_EQ(counter.running_count(), 2);
        EXPECT_EQ(first.ask("count"), "1 2");
    }
    // The counter's destruction gave its unit back.
    EXPECT_EQ(first.ask("count"), "1 1");
}

TEST_F(Objects, CounterCountsTheRunningProduct) {
    const std::wstring folder = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
    std::filesystem::create_directories(tm.host(folder));
    // Copies the product executable into the temporary machine's program folder.
    std::filesystem::copy_file(DV_MARQUETTA, tm.host(folder + L"\\Marquetta.exe"));
    dv::InstanceCounter counter;
    counter.register_instance();
    ASSERT_EQ(counter.running_count(), 1);

    std::wstring command = L"\"" + folder + L"\\Marquetta.exe\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.c_str(), &si, &pi));
    // Waits up to 30 seconds for the product to be running before it is counted.
    ASSERT_TRUE(product::wait_until_running(pi.dwProcessId, 30000)) << GetLastError();
    EXPECT_EQ(counter.running_count(), 2);
    EXPECT_TRUE(product::request_quit(pi.dwProcessId));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    // After the product quits, only this process's registration remains.
    EXPECT_EQ(counter.running_count(), 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_F(Objects, CounterTakesNothingFromOthersWhenItsUnitsAreGone) {
    Probe other;
    ASSERT_EQ(other.ask("count"), "1 1");
    // Opens the counter's global semaphore directly, to take units without going through the
    // counter.
    HANDLE raw = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE,
                                (L"Global\\" + dv::instance_counter_name()).c_str());
    ASSERT_NE(raw, nullptr);
    {
        dv::InstanceCounter counter;
        counter.register_instance();
        counter.register_instance();
        ASSERT_EQ(counter.held(), 2);
        // Someone took two of the three units: the two waits cannot both succeed, and the one
        // unit taken goes back.
        ASSERT_EQ(WaitForSingleObject(raw, 0), WAIT_OBJECT_0);
        ASSERT_EQ(WaitForSingleObject(raw, 0), WAIT_OBJECT_0);
    }
    // previous == 1 shows the other probe's unit is still in the semaphore: the counter's
    // destruction took none of it.
    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(raw, 1, &previous));
    EXPECT_EQ(previous, 1);
    CloseHandle(raw);
}

} // namespace
