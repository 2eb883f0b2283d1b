#include "wizard/navigation.h"

#include "dv/language.h"
#include "res/resource.h"
#include "tests/support/temp_machine.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace wizard;

// Presses Next (or Back) until it is disabled, as the frame would, and lists the pages shown.
std::vector<int> walk(int from, int direction, bool advanced) {
    std::vector<int> shown{from};
    int current = from;
    for (;;) {
        const NavigationState state = navigation_state(current, false);
        if (direction > 0 ? !state.nextEnabled : !state.backEnabled)
            break;
        current = resolve_target(current, current + direction, advanced);
        shown.push_back(current);
    }
    return shown;
}

TEST(Navigation, PageSequencesOfBothMethods) {
    EXPECT_EQ(walk(StartPage, +1, true), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(walk(StartPage, +1, false), (std::vector<int>{0, 1, 4, 5}));
    // Back is enabled on the last page; from the progress page the quick method returns
    // to the method page, not the shortcut page.
    EXPECT_EQ(walk(LastPage, -1, false), (std::vector<int>{5, 4, 1, 0}));
    EXPECT_EQ(walk(LastPage, -1, true), (std::vector<int>{5, 4, 3, 2, 1, 0}));
}

TEST(Navigation, ResolveTarget) {
    struct Case {
        int current, target;
        bool advanced;
        int expected;
    };
    const Case cases[] = {
        {NoPage, StartPage, false, StartPage},      // the first ShowPage
        {MethodPage, FolderPage, true, FolderPage}, // switched to advanced on the method page
        {MethodPage, FolderPage, false, ProgressPage},
        // The direction comes from the request: asking for 3 from 4 travels backwards.
        {ProgressPage, ShortcutPage, false, MethodPage},
        {MethodPage, ShortcutPage, false, ProgressPage},
        // Showing the current page again (the refresh after an installation) never skips,
        // even from a page the quick method would pass over.
        {ProgressPage, ProgressPage, false, ProgressPage},
        {FolderPage, FolderPage, false, FolderPage},
        // Stray targets stay outside the pages, so the frame can ignore them.
        {StartPage, -1, false, -1},
        {LastPage, 6, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.current << " -> " << c.target << " advanced " << c.advanced);
        EXPECT_EQ(resolve_target(c.current, c.target, c.advanced), c.expected);
    }
    EXPECT_FALSE(is_page(-1));
    EXPECT_FALSE(is_page(6));
    EXPECT_TRUE(is_page(LastPage));
}

TEST(Navigation, ButtonsEnabledAndDefault) {
    struct Case {
        int page;
        bool done;
        bool back, next;
        int defaultButton;
    };
    const Case cases[] = {
        {StartPage, false, false, true, NextButton},
        {MethodPage, false, true, true, NextButton},
        {ProgressPage, false, true, true, NextButton},
        // After success Back is gone from the progress page and comes back on the last one,
        // where Exit is the default, so Enter ends the wizard.
        {ProgressPage, true, false, true, NextButton},
        {LastPage, true, true, false, CancelButton},
        {LastPage, false, true, false, CancelButton},
        {MethodPage, true, false, true, NextButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " done " << c.done);
        const NavigationState s = navigation_state(c.page, c.done);
        EXPECT_EQ(s.backEnabled, c.back);
        EXPECT_EQ(s.nextEnabled, c.next);
        EXPECT_EQ(s.defaultButton, c.defaultButton);
    }
    EXPECT_FALSE(next_allowed_at_start(PreviousInstall::NewerVersion));
    for (PreviousInstall p :
         {PreviousInstall::None, PreviousInstall::SameVersion, PreviousInstall::OlderVersion})
        EXPECT_TRUE(next_allowed_at_start(p));
}

TEST(Navigation, OkRunsTheInstallationOnlyOnTheProgressPageBeforeSuccess) {
    EXPECT_EQ(ok_action(ProgressPage, false), OkAction::RunInstallation);
    EXPECT_EQ(ok_action(ProgressPage, true), OkAction::NextPage);
    EXPECT_EQ(ok_action(MethodPage, false), OkAction::NextPage);
    EXPECT_EQ(ok_action(ShortcutPage, false), OkAction::NextPage);
}

TEST(Navigation, ExitConfirmation) {
    using P = PreviousInstall;
    struct Case {
        bool done;
        P state;
        int page;
        bool asks;
    };
    const Case cases[] = {
        {false, P::None, StartPage, true},          {false, P::None, LastPage, true},
        {false, P::OlderVersion, StartPage, true},  {false, P::SameVersion, StartPage, false},
        {false, P::SameVersion, MethodPage, true},  {false, P::SameVersion, ProgressPage, true},
        {false, P::NewerVersion, StartPage, false}, {false, P::NewerVersion, MethodPage, false},
        {true, P::None, LastPage, false},           {true, P::SameVersion, ProgressPage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "done " << c.done << " state "
                                        << static_cast<int>(c.state) << " page " << c.page);
        EXPECT_EQ(exit_needs_confirmation(c.done, c.state, c.page), c.asks);
    }
    EXPECT_EQ(exit_result(true), 1);  // IDOK: Esc on the last page after success
    EXPECT_EQ(exit_result(false), 2); // IDCANCEL
}

TEST(Navigation, AboutEntryByReadingDirection) {
    EXPECT_EQ(about_entry_text(L"About 'Installer'", true), L"&About 'Installer'...");
    EXPECT_EQ(about_entry_text(L"About 'Installer'", false), L"...About 'Installer'");
    EXPECT_EQ(about_entry_text(L"", true), L"");
    EXPECT_EQ(about_entry_text(L"", false), L"");
}

TEST(Navigation, CaptionsFollowTheLanguage) {
    dvtest::TempMachine tm;
    struct Case {
        dv::LanguageIndex language;
        int page;
        bool done;
        const wchar_t *next, *back, *cancel;
    };
    const Case cases[] = {
        {1, StartPage, false, L"Next  >", L"<  Back", L"Cancel"},
        {1, ProgressPage, false, L"Install", L"<  Back", L"Cancel"},
        {1, ProgressPage, true, L"Next  >", L"<  Back", L"Exit"},
        {1, LastPage, true, L"Next  >", L"<  Back", L"Exit"},
        {2, StartPage, false, L"Weiter  >", L"<  Zur\u00FCck", L"Abbrechen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "language " << c.language << " page " << c.page << " done " << c.done);
        dv::SetLanguage(c.language);
        const ButtonCaptions b = button_captions(c.page, c.done);
        EXPECT_EQ(b.next, c.next);
        EXPECT_EQ(b.back, c.back);
        EXPECT_EQ(b.cancel, c.cancel);
    }
}

TEST(Navigation, AboutTextsInTheCurrentLanguage) {
    dvtest::TempMachine tm;
    dv::SetLanguage(1);
    EXPECT_EQ(AboutEntryText(), L"&About 'Installer'...");
    EXPECT_EQ(AboutCaption(), L"About 'Installer'");
    // Hebrew reads right to left: the dots come first and there is no mnemonic.
    dv::SetLanguage(16);
    const std::wstring entry = AboutEntryText();
    EXPECT_EQ(entry, L"..." + dv::FormatText(IDS_ABOUT, installerTitle(false)));
    EXPECT_EQ(entry.find(L'&'), std::wstring::npos);
    dv::SetLanguage(1);
}

TEST(Navigation, PageTemplates) {
    const int expected[] = {132, 136, 133, 134, 135, 137};
    for (int page = StartPage; page <= LastPage; ++page)
        EXPECT_EQ(page_template(page), expected[page]) << page;
    EXPECT_EQ(page_template(6), 0);
}

} // namespace
