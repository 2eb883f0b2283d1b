/*
 * Checks the start-up refusals, first as pure decisions over given inputs, then through
 * CheckSystemCompatibility and CheckRuntimeLocale on a TempMachine that sets processor, Windows
 * version and user locale. Compatibility refuses a machine without SSE2 before looking at the
 * version. It then refuses 5.1 below service pack 3 and 5.2 below service pack 2, and reports 5.0
 * and 5.3 as unknown, while 4.0 passes. A missing version has its own message. Every refusal
 * carries the message-box style and exit code the tests pin.
 */
#include "startup/static_checks.h"

#include "tests/support/temp_machine.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// The refusal text for a 5.x minor version the decision does not know, compared by content.
const std::wstring kUnknown = L"Unknown System Version";

TEST(StartChecks, CompatibilityDecision) {
    struct Case {
        bool sse2;
        bool versionKnown;
        win32::DWORD major, minor;
        win32::WORD servicePack;
        const wchar_t* refusal; // null: passes
    };
    const Case cases[] = {
        {true, true, 10, 0, 0, nullptr},
        {true, true, 6, 0, 0, nullptr},
        {true, true, 4, 0, 6, nullptr}, // older systems are not refused
        {true, true, 5, 1, 3, nullptr},
        {true, true, 5, 1, 2, CompatibilityText},
        {true, true, 5, 2, 2, nullptr},
        {true, true, 5, 2, 1, CompatibilityText},
        {true, true, 5, 0, 4, kUnknown.c_str()}, // Windows 2000
        {true, true, 5, 3, 9, kUnknown.c_str()},
        {true, false, 0, 0, 0, L"GetVersionEx() failed"},
        // SSE2 comes first, whatever the version.
        {false, true, 10, 0, 0, CompatibilityText},
        {false, false, 0, 0, 0, CompatibilityText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sse2 " << c.sse2 << " version " << c.major << "."
                                        << c.minor << " sp " << c.servicePack);
        // Zero-filled, so only the fields set below can sway the decision; a null pointer is
        // passed in its place when versionKnown is false.
        win32::OSVERSIONINFOEXW v{};
        v.dwOSVersionInfoSize = sizeof v;
        v.dwMajorVersion = c.major;
        v.dwMinorVersion = c.minor;
        v.wServicePackMajor = c.servicePack;
        const auto failure = compatibility_failure(c.sse2, c.versionKnown ? &v : nullptr);
        ASSERT_EQ(failure.has_value(), c.refusal != nullptr);
        if (failure) {
            EXPECT_EQ(failure->text, c.refusal);
            // Every compatibility refusal uses this one style and exit code 1, whichever text is
            // shown.
            EXPECT_EQ(failure->style, 0x10u);
            EXPECT_EQ(failure->exitCode, 1);
        }
    }
}

TEST(StartChecks, CompatibilityOfTheMachine) {
    struct Case {
        int sse2;
        unsigned major, minor, servicePack;
        const wchar_t* refusal;
    };
    const Case cases[] = {
        {1, 10, 0, 0, nullptr},          {0, 10, 0, 0, CompatibilityText},
        {1, 5, 1, 2, CompatibilityText},                                 // Windows XP SP2
        {1, 5, 1, 3, nullptr},           {1, 5, 0, 4, kUnknown.c_str()}, // Windows 2000
        {0, 5, 0, 4, CompatibilityText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sse2 " << c.sse2 << " version " << c.major << "."
                                        << c.minor << " sp " << c.servicePack);
        // The machine is rebuilt for each case, so each check sees only that case's processor and
        // version values.
        dvtest::TempMachine tm({"processor.sse2=" + std::to_string(c.sse2),
                                "windows.major=" + std::to_string(c.major),
                                "windows.minor=" + std::to_string(c.minor),
                                "windows.service_pack_major=" + std::to_string(c.servicePack)});
        const auto failure = CheckSystemCompatibility();
        ASSERT_EQ(failure.has_value(), c.refusal != nullptr);
        if (failure) {
            EXPECT_EQ(failure->text, c.refusal);
        }
    }
}

TEST(StartChecks, LocaleDecision) {
    EXPECT_FALSE(locale_failure(true, true).has_value());
    for (auto [classification, conversion] :
         {std::pair{false, true}, {true, false}, {false, false}}) {
        const auto failure = locale_failure(classification, conversion);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->text, L"Initialization Error");
        EXPECT_EQ(failure->style, 0x12010u);
        EXPECT_EQ(failure->exitCode, -11);
    }
}

TEST(StartChecks, LocaleOfTheMachineUser) {
    // The host need not have the user's locale (a bare host has only C and C.UTF-8), and the
    // machine may not even name it: neither stops the installer.
    struct Case {
        const char* lcid;
        const char* removedLocaleInfo;
    };
    // The cases vary the user's language id and, in the last, set removed_locale_info; none of
    // them may produce a refusal.
    const Case cases[] = {{"0x0409", ""}, {"0x042A", ""}, {"0x0409", "0x5C"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lcid << " removed " << c.removedLocaleInfo);
        dvtest::TempMachine tm(
            {std::string("user.langid=") + c.lcid, std::string("user.lcid=") + c.lcid,
             std::string("switches.removed_locale_info=") + c.removedLocaleInfo});
        EXPECT_FALSE(CheckRuntimeLocale().has_value());
    }
}

} // namespace
