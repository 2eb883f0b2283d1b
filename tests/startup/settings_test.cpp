/*
 * Checks InstallSettings on a test machine. A fresh object starts with no previous installation,
 * empty folders and journal, and a product mutex that is open but not held. GetPreviousState
 * copies the previous version out only for an older or newer installation. A mutex taken through
 * the settings is released when the object is destroyed, as seen from another thread.
 */
#include "startup/settings.h"

#include "tests/support/temp_machine.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using SettingsTest = dvtest::MachineTest;

TEST_F(SettingsTest, ConstructedEmptyWithTheMutexOpenButNotOwned) {
    InstallSettings s;
    EXPECT_EQ(s.previousState, PreviousInstall::None);
    EXPECT_TRUE(s.previousVersion.empty());
    EXPECT_NE(s.productMutex.handle(), nullptr);
    EXPECT_FALSE(s.productMutex.owned());
    EXPECT_TRUE(s.installFolder.empty() && s.shortcutFolder.empty() && s.tempFolder.empty());
    EXPECT_EQ(s.createMenuShortcut + s.createDesktopShortcut + s.advancedInstall, 0);
    EXPECT_TRUE(s.journal.entries.empty() && s.journal.previousEntries.empty());
    EXPECT_FALSE(s.journal.entryOpen);
    EXPECT_EQ(s.installationDone, 0);
}

TEST_F(SettingsTest, PreviousStateGivesTheVersionOfAnOlderOrNewerInstallationOnly) {
    InstallSettings s;
    s.previousVersion = L"Marquetta 6.04";
    struct Case {
        PreviousInstall state;
        bool copied;
    };
    const Case cases[] = {{PreviousInstall::None, false},
                          {PreviousInstall::SameVersion, false},
                          {PreviousInstall::OlderVersion, true},
                          {PreviousInstall::NewerVersion, true}};
    for (const Case& c : cases) {
        s.previousState = c.state;
        // "untouched" staying in place shows the version was not written at all, which an empty
        // string could not tell.
        std::wstring out = L"untouched";
        EXPECT_EQ(s.GetPreviousState(&out), c.state);
        EXPECT_EQ(out, c.copied ? L"Marquetta 6.04" : L"untouched");
        // The call without an output pointer must report the same state.
        EXPECT_EQ(s.GetPreviousState(), c.state);
    }
}

// Whether another thread could take the product mutex right now.
bool free_for_another_thread() {
    bool obtained = false;
    // The probe runs on its own thread because the thread that owns a Windows mutex could take it
    // again.
    std::thread other([&] {
        dv::NamedMutex probe(dv::product_mutex_name().c_str(), false, true);
        obtained = probe.try_lock();
    });
    other.join();
    return obtained;
}

TEST_F(SettingsTest, TheOwnedMutexIsReleasedWithTheSettings) {
    auto s = std::make_unique<InstallSettings>();
    ASSERT_TRUE(s->productMutex.try_lock());
    EXPECT_FALSE(free_for_another_thread());
    s.reset();
    EXPECT_TRUE(free_for_another_thread());
}

} // namespace
