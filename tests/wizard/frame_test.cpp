// The real wizard frame run modally on a fresh machine, driven by id as a user would: the
// page sequences of both methods, the buttons' captions and enabling, the exit question, the
// language change re-texting everything, the start page's states, the folder and shortcut
// pages' exchange, the layout, the system menu and the About box, and screenshots.
#include "dv/language.h"
#include "dv/shell.h"
#include "dv/sysinfo.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "startup/windowless.h"
#include "tests/support/temp_machine.h"
#include "tests/wizard/frame_fixture.h"
#include "ui/application.h"
#include "ui/testing.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/sysinfo.h"
#include "win32/window.h"
#include "wizard/CInstallDlg.h"
#include "wizard/layout.h"
#include "wizard/navigation.h"
#include "wizard/pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

using namespace win32;
namespace t = ui::testing;

namespace {

using namespace wizardtest;

// The pages shown, by number: exactly one while the wizard runs.
std::vector<int> shown_pages(CInstallDlg& frame) {
    std::vector<int> shown;
    for (int page = 0; page < wizard::PageCount; ++page)
        if (frame.GetPage(page).IsWindowVisible())
            shown.push_back(page);
    return shown;
}

// Where the frame stands: the page, what the three buttons say and whether they work, and
// which is the default.
struct Buttons {
    int page = -1;
    std::wstring next, back, cancel;
    bool nextOn = false, backOn = false;
    int defaultId = 0;
    friend bool operator==(const Buttons&, const Buttons&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Buttons& b) {
        auto n = [](const std::wstring& s) { return std::string(s.begin(), s.end()); };
        return os << "page " << b.page << " [" << n(b.back) << (b.backOn ? "" : " off") << "] ["
                  << n(b.next) << (b.nextOn ? "" : " off") << "] [" << n(b.cancel) << "] default "
                  << b.defaultId;
    }
};
Buttons buttons_of(CInstallDlg& frame) {
    return {frame.GetCurrentPage(),   text_of(frame, IDOK), text_of(frame, IDC_BACK),
            text_of(frame, IDCANCEL), enabled(frame, IDOK), enabled(frame, IDC_BACK),
            frame.GetDefID()};
}

const std::wstring kNext = L"Next  >", kBack = L"<  Back", kCancel = L"Cancel", kExit = L"Exit",
                   kInstall = L"Install";

// ---- navigation ----------------------------------------------------------------------------

TEST_F(WizardFrame, PageSequencesOfBothMethodsWithTheirButtons) {
    struct Case {
        bool advanced;
        std::vector<int> forward; // pages Next shows from the start page to the progress page
        int backFromProgress;
    } cases[] = {
        {false, {0, 1, 4}, 1},
        {true, {0, 1, 2, 3, 4}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advanced ? "advanced" : "quick");
        App().advancedInstall = c.advanced;
        App().installationDone = 0;
        const int result = Run([&](Frame& f) {
            std::vector<int> seen{f.GetCurrentPage()};
            EXPECT_EQ(buttons_of(f), (Buttons{0, kNext, kBack, kCancel, true, false, IDOK}));
            while (f.GetCurrentPage() != wizard::ProgressPage && seen.size() < 8) {
                ASSERT_TRUE(t::Click(f, IDOK));
                seen.push_back(f.GetCurrentPage());
                EXPECT_EQ(shown_pages(f), std::vector<int>{f.GetCurrentPage()});
            }
            EXPECT_EQ(seen, c.forward);
            EXPECT_EQ(buttons_of(f), (Buttons{4, kInstall, kBack, kCancel, true, true, IDOK}));

            ASSERT_TRUE(t::Click(f, IDC_BACK));
            EXPECT_EQ(f.GetCurrentPage(), c.backFromProgress);
            EXPECT_EQ(shown_pages(f), std::vector<int>{c.backFromProgress});
            ASSERT_TRUE(t::Click(f, IDOK));
            ASSERT_EQ(f.GetCurrentPage(), wizard::ProgressPage);

            // Once installed (the run itself is the progress page's), Back stays behind and
            // Next leads to the last page, where only Back and Exit work.
            App().installationDone = 1;
            f.ShowPage(wizard::ProgressPage);
            EXPECT_EQ(buttons_of(f), (Buttons{4, kNext, kBack, kExit, true, false, IDOK}));
            ASSERT_TRUE(t::Click(f, IDOK));
            EXPECT_EQ(buttons_of(f), (Buttons{5, kNext, kBack, kExit, false, true, IDCANCEL}));
            EXPECT_EQ(shown_pages(f), std::vector<int>{5});
            EXPECT_EQ(t::FocusedId(f), IDCANCEL);
            EXPECT_FALSE(t::Click(f, IDOK));
            ASSERT_TRUE(t::Click(f, IDC_BACK));
            EXPECT_EQ(f.GetCurrentPage(), wizard::ProgressPage);
            f.EndDialog(IDOK);
        });
        EXPECT_EQ(result, IDOK);
    }
}

TEST_F(WizardFrame, ChoosingTheAdvancedMethodLeadsToTheFolderPage) {
    Run([&](Frame& f) {
        ASSERT_TRUE(t::Click(f, IDOK));
        ui::Dialog& method = f.GetPage(wizard::MethodPage);
        EXPECT_EQ(static_cast<ui::Button*>(method.GetDlgItem(IDC_QUICK))->GetCheck(), 1);
        ASSERT_TRUE(t::Click(method, IDC_ADVANCED));
        EXPECT_EQ(App().advancedInstall, 0); // taken only when the page is left
        ASSERT_TRUE(t::Click(f, IDOK));
        EXPECT_EQ(f.GetCurrentPage(), wizard::FolderPage);
        EXPECT_EQ(App().advancedInstall, 1);
        // And back to quick: Next from the method page passes the two pages again.
        ASSERT_TRUE(t::Click(f, IDC_BACK));
        ASSERT_TRUE(t::Click(method, IDC_QUICK));
        ASSERT_TRUE(t::Click(f, IDOK));
        EXPECT_EQ(f.GetCurrentPage(), wizard::ProgressPage);
        EXPECT_EQ(App().advancedInstall, 0);
        f.EndDialog(IDCANCEL);
    });
}

TEST_F(WizardFrame, StrayTargetsOutsideTheWizardAreIgnored) {
    Run([&](Frame& f) {
        EXPECT_FALSE(f.ShowPage(-1));
        EXPECT_FALSE(f.ShowPage(wizard::PageCount));
        EXPECT_EQ(f.GetCurrentPage(), wizard::StartPage);
        EXPECT_EQ(shown_pages(f), std::vector<int>{0});
        f.EndDialog(IDCANCEL);
    });
}

// With a newer version nothing can be installed: Next stays off (Enter too) and leaving asks
// nothing.
TEST_F(WizardFrame, ANewerVersionInstalledStopsAtTheStartPage) {
    App().previousState = PreviousInstall::NewerVersion;
    App().previousVersion = L"Marquetta 6.10";
    const int result = Run([&](Frame& f) {
        EXPECT_FALSE(enabled(f, IDOK));
        EXPECT_FALSE(enabled(f, IDC_BACK));
        t::PressKey(f, Enter);
        EXPECT_EQ(f.GetCurrentPage(), wizard::StartPage);
        t::PressKey(f, Esc);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(shown.size(), 1u); // the frame alone: no question
}

TEST_F(WizardFrame, CancelAsksUnlessNothingIsAtStake) {
    struct Case {
        PreviousInstall state;
        int page; // where Cancel is pressed (quick method)
        bool asks;
    } cases[] = {
        {PreviousInstall::None, 0, true},         {PreviousInstall::None, 4, true},
        {PreviousInstall::SameVersion, 0, false}, {PreviousInstall::SameVersion, 1, true},
        {PreviousInstall::OlderVersion, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.state) << " page " << c.page);
        App().previousState = c.state;
        App().previousVersion = c.state == PreviousInstall::OlderVersion ? L"Marquetta 6.05e" : L"";
        const int result = Run(
            [&](Frame& f) {
                while (f.GetCurrentPage() < c.page)
                    ASSERT_TRUE(t::Click(f, IDOK));
                if (c.asks) {
                    t::Click(f, IDCANCEL); // No: the wizard stays where it was
                    EXPECT_TRUE(f.IsWindowVisible());
                    EXPECT_EQ(f.GetCurrentPage(), c.page);
                }
                t::CloseBox(f);
            },
            [&](t::Responder& r) {
                if (c.asks)
                    r.Box(L"Do you still confirm exit Installation ?", IDNO)
                        .Box(L"Do you still confirm exit Installation ?", IDYES);
            });
        EXPECT_EQ(result, IDCANCEL);
        if (c.asks) {
            ASSERT_EQ(shown.size(), 3u);
            EXPECT_EQ(shown[1].text,
                      L"Installation is not complete.\r\n\r\nDo you still confirm exit "
                      L"Installation ?");
            EXPECT_EQ(shown[1].type, wizard::ExitQuestionStyle);
            EXPECT_EQ(shown[1].caption, L"Installer – Marquetta 6.05f");
        } else {
            EXPECT_EQ(shown.size(), 1u);
        }
    }
}

// Installed, the last page ends the wizard with IDOK by Esc and by Enter (Exit is the
// default there), without a question.
TEST_F(WizardFrame, TheLastPageEndsWithSuccessByEscAndByEnter) {
    for (int key : {Esc, Enter}) {
        SCOPED_TRACE(key);
        App().installationDone = 0;
        const int result = Run([&](Frame& f) {
            t::Click(f, IDOK);
            t::Click(f, IDOK);
            App().installationDone = 1;
            f.ShowPage(wizard::ProgressPage);
            t::Click(f, IDOK);
            ASSERT_EQ(f.GetCurrentPage(), wizard::LastPage);
            t::PressKey(f, key);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(shown.size(), 1u);
    }
}

// Install runs the progress page's installation; a run that fails keeps the user there with
// its log, and Install, Back and Cancel working again. Esc and the close box during the run
// do not end the wizard under it.
TEST_F(WizardFrame, AFailedRunLeavesInstallBackAndCancel) {
    Run([&](Frame& f) {
        int runs = 0;
        f.GetProgressPage().SetPackage([&]() -> std::unique_ptr<std::istream> {
            ++runs;
            // While the run goes, nothing of the frame can be pressed.
            EXPECT_FALSE(enabled(f, IDOK));
            EXPECT_FALSE(enabled(f, IDC_BACK));
            EXPECT_FALSE(enabled(f, IDCANCEL));
            t::PressKey(f, Esc);
            t::CloseBox(f);
            return std::make_unique<std::istringstream>("not a package");
        });
        t::Click(f, IDOK);
        t::Click(f, IDOK);
        ASSERT_EQ(f.GetCurrentPage(), wizard::ProgressPage);
        ASSERT_TRUE(t::Click(f, IDOK));
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(App().installationDone, 0);
        // Shown again after the run, the page keeps what the run reported.
        const std::wstring log = text_of(f.GetProgressPage(), IDC_LOG);
        EXPECT_NE(log.find(L"Preparing Installation...Failed"), std::wstring::npos)
            << std::string(log.begin(), log.end());
        EXPECT_TRUE(text_of(f.GetProgressPage(), IDC_STATUS).starts_with(L"Installation failed"));
        EXPECT_EQ(buttons_of(f), (Buttons{4, kInstall, kBack, kCancel, true, true, IDOK}));
        EXPECT_TRUE(enabled(f, IDCANCEL));
        ASSERT_TRUE(t::Click(f, IDOK)); // Install again: another run
        EXPECT_EQ(runs, 2);
        EXPECT_TRUE(f.IsWindowVisible());
        f.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(shown.size(), 1u); // no exit question came up during the runs
}

// ---- texts -----------------------------------------------------------------------------------

// What the wizard shows that depends on the language: caption, About entry, buttons and a
// text of every page.
struct Texts {
    std::wstring caption, about, next, back, cancel;
    std::vector<std::wstring> pages;
    friend bool operator==(const Texts&, const Texts&) = default;
};
constexpr std::pair<int, int> kPageTexts[] = {
    {wizard::StartPage, IDC_LANGUAGE_PROMPT}, {wizard::StartPage, IDC_INFO},
    {wizard::MethodPage, IDC_METHOD_GROUP},   {wizard::FolderPage, IDC_FOLDER_GROUP},
    {wizard::FolderPage, IDC_BROWSE},         {wizard::ShortcutPage, IDC_MENU_SHORTCUT},
    {wizard::ProgressPage, IDC_STATUS},       {wizard::LastPage, IDC_STATUS},
};
// As the frame shows them.
Texts shown_texts(CInstallDlg& f) {
    Texts texts{f.GetWindowText(), t::SystemMenu(f).back().text, text_of(f, IDOK),
                text_of(f, IDC_BACK), text_of(f, IDCANCEL)};
    for (const auto& [page, id] : kPageTexts)
        texts.pages.push_back(text_of(f.GetPage(page), id));
    return texts;
}
// As the language `language` says them on the start page.
Texts expected_texts(dv::LanguageIndex language) {
    const dv::LanguageIndex was = dv::CurrentLanguage();
    dv::SetLanguage(language);
    const wizard::ButtonCaptions buttons = wizard::button_captions(wizard::StartPage, false);
    Texts texts{installerTitle(true), wizard::AboutEntryText(), buttons.next, buttons.back,
                buttons.cancel};
    texts.pages = {dv::LoadText(IDS_SELECT_LANGUAGE),
                   wizard::start_page_texts(PreviousInstall::None, L"").info,
                   dv::LoadText(IDS_METHOD),
                   dv::LoadText(IDS_FOLDER_SELECTION),
                   dv::LoadText(IDS_BROWSE),
                   dv::LoadText(IDS_MENU_SHORTCUT),
                   wizard::page_status_text(wizard::ProgressPage),
                   wizard::page_status_text(wizard::LastPage)};
    dv::SetLanguage(was);
    return texts;
}
int box_position(dv::LanguageIndex language) {
    for (std::size_t i = 0; i < wizard::OfferedLanguages.size(); ++i)
        if (wizard::OfferedLanguages[i].index == language)
            return static_cast<int>(i);
    return -1;
}

TEST_F(WizardFrame, ALanguageChangeRetextsTheWholeWizard) {
    const Texts french = expected_texts(0), german = expected_texts(2), english = expected_texts(1);
    // Every text compared is one that differs between the languages, so a text left behind
    // shows.
    for (std::size_t i = 0; i < french.pages.size(); ++i) {
        EXPECT_NE(french.pages[i], german.pages[i]) << i;
        EXPECT_NE(french.pages[i], english.pages[i]) << i;
    }
    dv::SetLanguage(0);
    const std::wstring dutchBox = L"'Marquetta' will be installed in the selected Langage";
    Run(
        [&](Frame& f) {
            ui::Dialog& start = f.GetPage(wizard::StartPage);
            auto* box = static_cast<ui::ComboBoxEx*>(start.GetDlgItem(IDC_LANGUAGE));
            EXPECT_EQ(box->GetCurSel(), box_position(0));
            EXPECT_EQ(shown_texts(f), french);

            ASSERT_TRUE(t::Select(start, IDC_LANGUAGE, box_position(2)));
            EXPECT_EQ(dv::CurrentLanguage(), 2);
            EXPECT_EQ(shown_texts(f), german);
            EXPECT_EQ(App().GetTitle(), german.caption);

            // Dutch has no installer texts: the box says so, the wizard turns English, and Dutch
            // stays the language chosen (and recorded for the product).
            ASSERT_TRUE(t::Select(start, IDC_LANGUAGE, box_position(5)));
            EXPECT_EQ(ShownCount(), 2u);
            EXPECT_EQ(dv::CurrentLanguage(), 5);
            EXPECT_EQ(box->GetCurSel(), box_position(5));
            EXPECT_EQ(shown_texts(f), english);
            EXPECT_EQ(App().GetTitle(), english.caption);

            // French, then Dutch again: the message comes again.
            ASSERT_TRUE(t::Select(start, IDC_LANGUAGE, box_position(0)));
            EXPECT_EQ(shown_texts(f), french);
            ASSERT_TRUE(t::Select(start, IDC_LANGUAGE, box_position(5)));
            EXPECT_EQ(ShownCount(), 3u);
            EXPECT_EQ(dv::CurrentLanguage(), 5);
            f.EndDialog(IDCANCEL);
        },
        [&](t::Responder& r) { r.Box(dutchBox, IDOK).Box(dutchBox, IDOK); });
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(shown[1].text,
              L"'Marquetta' will be installed in the selected Langage, but the Installer, still "
              L"under translation,  shall run in English.");
}

TEST_F(WizardFrame, TheLanguageBoxOffersElevenLanguagesWithFlags) {
    Run([&](Frame& f) {
        ui::Dialog& start = f.GetPage(wizard::StartPage);
        auto* box = static_cast<ui::ComboBoxEx*>(start.GetDlgItem(IDC_LANGUAGE));
        ASSERT_EQ(box->GetCount(), 11);
        int widest = 0;
        for (int i = 0; i < box->GetCount(); ++i) {
            ui::ComboItem item;
            item.mask = ui::CBEIF_TEXT | ui::CBEIF_IMAGE | ui::CBEIF_LPARAM;
            item.iItem = i;
            ASSERT_TRUE(box->GetItem(item));
            EXPECT_EQ(item.lParam, wizard::OfferedLanguages[static_cast<std::size_t>(i)].index);
            EXPECT_EQ(item.text,
                      dv::LanguageNativeName(static_cast<dv::LanguageIndex>(item.lParam)));
            EXPECT_EQ(item.iImage, i); // one flag each, in order
            widest = std::max(widest, static_cast<int>(box->GetTextExtent(item.text).cx));
        }
        EXPECT_EQ(box->GetCurSel(), box_position(1));
        EXPECT_GE(box->GetDroppedWidth(), widest + 30);
        f.EndDialog(IDCANCEL);
    });
}

// Vietnamese (17) is not offered: nothing is selected, and the texts are the base table's
// (French).
TEST_F(WizardFrame, ALanguageNotOfferedLeavesTheBoxWithoutSelection) {
    const Texts french = expected_texts(0);
    dv::SetLanguage(17);
    Run([&](Frame& f) {
        ui::Dialog& start = f.GetPage(wizard::StartPage);
        EXPECT_EQ(static_cast<ui::ComboBoxEx*>(start.GetDlgItem(IDC_LANGUAGE))->GetCurSel(), -1);
        EXPECT_EQ(f.GetWindowText(), french.caption);
        EXPECT_EQ(text_of(start, IDC_LANGUAGE_PROMPT), french.pages[0]);
        f.EndDialog(IDCANCEL);
    });
}

TEST_F(WizardFrame, TheStartPageSaysWhatStartUpFound) {
    struct Case {
        PreviousInstall state;
        const wchar_t* version;
        const wchar_t* info;
        const wchar_t* status;
        bool next;
    } cases[] = {
        {PreviousInstall::None, L"", L"'Marquetta 6.05f' Installation.",
         L"Click on 'Next' to continue.", true},
        {PreviousInstall::OlderVersion, L"Marquetta 6.05e",
         L"Update from 'Marquetta 6.05e' to 'Marquetta 6.05f'.", L"Click on 'Next' to continue.",
         true},
        {PreviousInstall::SameVersion, L"",
         L"'Marquetta 6.05f' is already installed.\r\nDo you confirm Reinstallation ?",
         L"Click on 'Next' to continue or on 'Cancel' to exit Installation.", true},
        {PreviousInstall::NewerVersion, L"Marquetta 6.10",
         L"'Marquetta 6.05f' Installation.\r\nA more recent Version (Marquetta 6.10) is already "
         L"installed.",
         L"Click on 'Cancel' to exit Installation.", false},
    };
    dv::FileVersionInfo info;
    info.request = dv::FileVersionInfo::LegalCopyright;
    dv::read_version_info(info);
    ASSERT_FALSE(info.legalCopyright.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        App().previousState = c.state;
        App().previousVersion = c.version;
        Run([&](Frame& f) {
            ui::Dialog& start = f.GetPage(wizard::StartPage);
            EXPECT_EQ(text_of(start, IDC_INFO), c.info);
            EXPECT_EQ(text_of(start, IDC_STATUS), c.status);
            EXPECT_EQ(text_of(start, IDC_LANGUAGE_PROMPT), L"Select Installation Langage");
            EXPECT_EQ(text_of(start, IDC_COPYRIGHT), info.legalCopyright);
            EXPECT_EQ(enabled(f, IDOK), c.next);
            f.EndDialog(IDCANCEL);
        });
    }
}

// ---- folder and shortcut pages -----------------------------------------------------------

TEST_F(WizardFrame, AnEarlierInstallationLocksTheFolder) {
    for (PreviousInstall state : {PreviousInstall::None, PreviousInstall::SameVersion,
                                  PreviousInstall::OlderVersion, PreviousInstall::NewerVersion}) {
        SCOPED_TRACE(static_cast<int>(state));
        App().previousState = state;
        Run([&](Frame& f) {
            ui::Dialog& folder = f.GetPage(wizard::FolderPage);
            const bool editable = state == PreviousInstall::None;
            EXPECT_EQ((folder.GetDlgItem(IDC_FOLDER)->GetStyle() & ES_READONLY) == 0, editable);
            EXPECT_EQ(enabled(folder, IDC_FOLDER_PROMPT), editable);
            EXPECT_EQ(enabled(folder, IDC_BROWSE), editable);
            EXPECT_EQ(text_of(folder, IDC_FOLDER), App().installFolder);
            f.EndDialog(IDCANCEL);
        });
    }
}

TEST_F(WizardFrame, TheFolderPageRefusesMoreThan260Characters) {
    App().advancedInstall = 1;
    const std::wstring before = App().installFolder;
    const std::wstring longest = L"C:\\" + std::wstring(257, L'x');
    Run(
        [&](Frame& f) {
            t::Click(f, IDOK);
            t::Click(f, IDOK);
            ASSERT_EQ(f.GetCurrentPage(), wizard::FolderPage);
            ui::Dialog& folder = f.GetPage(wizard::FolderPage);
            // Typing stops at the limit; a text put there otherwise is refused on leaving.
            t::Type(folder, IDC_FOLDER, longest + L"yz");
            EXPECT_EQ(text_of(folder, IDC_FOLDER), longest);
            folder.GetDlgItem(IDC_FOLDER)->SetWindowText(longest + L"y");
            t::Click(f, IDOK);
            EXPECT_EQ(f.GetCurrentPage(), wizard::FolderPage);
            EXPECT_EQ(shown_pages(f), std::vector<int>{2});
            EXPECT_EQ(t::FocusedId(folder), IDC_FOLDER);
            EXPECT_EQ(App().installFolder, before);
            // 260 go through.
            t::Type(folder, IDC_FOLDER, longest);
            t::Click(f, IDOK);
            EXPECT_EQ(f.GetCurrentPage(), wizard::ShortcutPage);
            EXPECT_EQ(App().installFolder, longest);
            // A folder that depends on where the installer runs from is refused: the page
            // stays, the folder saved before stays.
            t::Click(f, IDC_BACK);
            for (const wchar_t* relative : {L"Marquetta", L"C:Marquetta", L"\\Marquetta"}) {
                t::Type(folder, IDC_FOLDER, relative);
                t::Click(f, IDOK);
                EXPECT_EQ(f.GetCurrentPage(), wizard::FolderPage);
                EXPECT_EQ(App().installFolder, longest);
            }
            f.EndDialog(IDCANCEL);
        },
        [](t::Responder& r) {
            r.Box(L"Enter no more than 260 characters.", IDOK);
            for (int i = 0; i < 3; ++i)
                r.Box(L"The Installation Folder must be a full path.", IDOK);
        });
}

std::wstring folder_path(int csidl) {
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path)));
    return path;
}

TEST_F(WizardFrame, TheShortcutFolderShowsBelowTheStartMenuAndComesBackWhole) {
    const std::wstring menu = folder_path(CSIDL_COMMON_STARTMENU);
    const std::wstring menuParent = menu.substr(0, menu.rfind(L'\\'));
    const std::wstring userMenu = folder_path(CSIDL_STARTMENU);
    const std::wstring longest = menu + L"\\" + std::wstring(259 - menu.size(), L'x');
    struct Case {
        std::wstring folder;
        std::wstring shown; // in the edit
        std::wstring saved; // once the page is left
    } cases[] = {
        {App().shortcutFolder, L"Programs\\Dravik & Rodezura\\Marquetta 6", App().shortcutFolder},
        {menu, L"", menu},
        {menu + L"\\Programs\\..\\Tools", L"Tools", menu + L"\\Tools"},
        // Outside the all-users menu: in full, so that it is kept.
        {userMenu + L"\\Programs\\Marquetta 6", userMenu + L"\\Programs\\Marquetta 6",
         userMenu + L"\\Programs\\Marquetta 6"},
        // Too long to be joined again in a path buffer: kept, not replaced by nothing.
        {longest, longest, longest},
        // The Start Menu's parent: in full, never "..".
        {menuParent, menuParent, menuParent},
    };
    ASSERT_EQ(cases[0].folder, menu + L"\\Programs\\Dravik & Rodezura\\Marquetta 6");
    App().advancedInstall = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
        App().shortcutFolder = c.folder;
        Run([&](Frame& f) {
            while (f.GetCurrentPage() < wizard::ShortcutPage)
                t::Click(f, IDOK);
            EXPECT_EQ(text_of(f.GetPage(wizard::ShortcutPage), IDC_FOLDER), c.shown);
            t::Click(f, IDOK);
            EXPECT_EQ(f.GetCurrentPage(), wizard::ProgressPage);
            f.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(App().shortcutFolder, c.saved);
    }
}

TEST_F(WizardFrame, TheMenuCheckBoxEnablesTheFolderAndBothFlagsAreTakenOnLeaving) {
    App().advancedInstall = 1;
    const std::wstring folder = App().shortcutFolder;
    ASSERT_EQ(App().createMenuShortcut, 1);
    ASSERT_EQ(App().createDesktopShortcut, 1);
    Run([&](Frame& f) {
        while (f.GetCurrentPage() < wizard::ShortcutPage)
            t::Click(f, IDOK);
        ui::Dialog& page = f.GetPage(wizard::ShortcutPage);
        EXPECT_TRUE(enabled(page, IDC_FOLDER));
        EXPECT_TRUE(enabled(page, IDC_BROWSE));
        EXPECT_TRUE(page.GetDlgItem(IDC_FOLDER)->GetStyle() & ES_READONLY);
        ASSERT_TRUE(t::Click(page, IDC_MENU_SHORTCUT));
        EXPECT_FALSE(enabled(page, IDC_FOLDER));
        EXPECT_FALSE(enabled(page, IDC_BROWSE));
        EXPECT_TRUE(enabled(page, IDC_DESKTOP_SHORTCUT));
        ASSERT_TRUE(t::Click(page, IDC_DESKTOP_SHORTCUT));
        EXPECT_EQ(App().createMenuShortcut, 1); // not before the page is left
        t::Click(f, IDOK);
        EXPECT_EQ(App().createMenuShortcut, 0);
        EXPECT_EQ(App().createDesktopShortcut, 0);
        EXPECT_EQ(App().shortcutFolder, folder);

        // Shown again, the page loads the flags and keeps the folder controls off.
        t::Click(f, IDC_BACK);
        EXPECT_FALSE(enabled(page, IDC_FOLDER));
        ASSERT_TRUE(t::Click(page, IDC_MENU_SHORTCUT));
        EXPECT_TRUE(enabled(page, IDC_FOLDER));
        EXPECT_TRUE(enabled(page, IDC_BROWSE));
        t::Click(f, IDOK);
        EXPECT_EQ(App().createMenuShortcut, 1);
        f.EndDialog(IDCANCEL);
    });
}

// Browse starts from the folder typed on the page: a relative one is stored as typed and the
// dialog opens in Documents; the chosen folder, proposal included, is shown and stored, and a
// cancel changes nothing.
TEST_F(WizardFrame, BrowseOnTheFolderPageStartsFromTheTypedFolder) {
    App().advancedInstall = 1;
    const std::wstring documents = dv::get_documents_folder();
    Run(
        [&](Frame& f) {
            while (f.GetCurrentPage() < wizard::FolderPage)
                t::Click(f, IDOK);
            ui::Dialog& page = f.GetPage(wizard::FolderPage);
            t::Type(page, IDC_FOLDER, L"relative\\folder");
            ASSERT_TRUE(t::Click(page, IDC_BROWSE));
            EXPECT_EQ(App().installFolder, L"relative\\folder");
            EXPECT_EQ(text_of(page, IDC_FOLDER), L"relative\\folder");
            ASSERT_TRUE(t::Click(page, IDC_BROWSE));
            EXPECT_EQ(App().installFolder, L"C:\\Program Files\\Marquetta 6");
            EXPECT_EQ(text_of(page, IDC_FOLDER), L"C:\\Program Files\\Marquetta 6");
            f.EndDialog(IDCANCEL);
        },
        [&](t::Responder& r) {
            r.FolderDialog([&](HWND dialog) {
                t::FolderDialogView view = t::ViewFolderDialog(dialog);
                EXPECT_EQ(view.prompt, L"Select 'Marquetta' Installation Folder.");
                EXPECT_EQ(view.selected, documents);
                EXPECT_EQ(view.edit_text, documents + L"\\Marquetta 6");
                t::PressFolderButton(dialog, IDCANCEL);
            });
            r.FolderDialog([](HWND dialog) {
                t::ClickFolder(dialog, L"C:\\Program Files");
                t::PressFolderButton(dialog, IDOK);
            });
        });
}

TEST_F(WizardFrame, BrowseOnTheShortcutPageShowsTheChosenFolderBelowTheStartMenu) {
    App().advancedInstall = 1;
    const std::wstring programs = folder_path(CSIDL_COMMON_PROGRAMS);
    ASSERT_TRUE(CreateDirectoryW((programs + L"\\Accessories").c_str(), nullptr));
    Run(
        [&](Frame& f) {
            while (f.GetCurrentPage() < wizard::ShortcutPage)
                t::Click(f, IDOK);
            ui::Dialog& page = f.GetPage(wizard::ShortcutPage);
            ASSERT_TRUE(t::Click(page, IDC_BROWSE));
            EXPECT_EQ(text_of(page, IDC_FOLDER), L"Programs\\Marquetta 6");
            EXPECT_EQ(App().shortcutFolder, programs + L"\\Marquetta 6");
            f.EndDialog(IDCANCEL);
        },
        [&](t::Responder& r) {
            r.FolderDialog([&](HWND dialog) {
                t::FolderDialogView view = t::ViewFolderDialog(dialog);
                EXPECT_EQ(view.prompt, L"Create a Shortcut in the following Menu:");
                // The publisher's folder does not exist yet: the tree opens on Programs.
                EXPECT_EQ(view.selected, programs);
                EXPECT_EQ(view.edit_text, L"Programs\\Dravik & Rodezura\\Marquetta 6");
                ASSERT_TRUE(t::ClickFolder(dialog, programs + L"\\Accessories"));
                EXPECT_EQ(t::ViewFolderDialog(dialog).edit_text,
                          L"Programs\\Accessories\\Marquetta 6");
                ASSERT_TRUE(t::ClickFolder(dialog, programs));
                EXPECT_EQ(t::ViewFolderDialog(dialog).edit_text, L"Programs\\Marquetta 6");
                t::PressFolderButton(dialog, IDOK);
            });
        });
}

// ---- frame ---------------------------------------------------------------------------------

// The frame grows to its widest page: buttons, separator and pages follow; each page covers
// the area right of the panel and above the separator.
TEST_F(WizardFrame, TheFrameGrowsToItsLargestPage) {
    Run([&](Frame& f) {
        RECT client;
        f.GetClientRect(&client);
        const wizard::Rect panel = client_rect(f, *f.GetDlgItem(IDC_PANEL));
        const wizard::Rect separator = client_rect(f, *f.GetDlgItem(IDC_SEPARATOR));
        const wizard::Rect cancel = client_rect(f, *f.GetDlgItem(IDCANCEL));
        // The method page (279 dialog units) is wider than the template's area.
        const int dw = client.right - 410;
        EXPECT_GT(dw, 0);
        EXPECT_EQ(client.bottom, 226);
        EXPECT_EQ(panel.bottom, separator.top);
        EXPECT_EQ(separator.right, client.right);
        EXPECT_EQ(cancel.right, 399 + dw);
        EXPECT_EQ(client_rect(f, *f.GetDlgItem(IDOK)).left, 207 + dw);
        EXPECT_EQ(client_rect(f, *f.GetDlgItem(IDC_BACK)).left, 104 + dw);
        for (int page = 0; page < wizard::PageCount; ++page) {
            SCOPED_TRACE(page);
            EXPECT_EQ(client_rect(f, f.GetPage(page)),
                      (wizard::Rect{panel.right, 0, client.right, separator.top}));
        }
        // A page's controls followed: the start page's status line spans the page.
        ui::Dialog& start = f.GetPage(wizard::StartPage);
        RECT page;
        start.GetClientRect(&page);
        EXPECT_EQ(client_rect(start, *start.GetDlgItem(IDC_STATUS)).right,
                  page.right - (377 - 366));
        f.EndDialog(IDCANCEL);
    });
}

// -1: not in the menu; else whether it can be chosen.
int menu_state(const std::vector<ui::Menu::Item>& items, UINT id) {
    for (const auto& item : items)
        if (!(item.flags & MF_SEPARATOR) && item.id == id)
            return (item.flags & MF_GRAYED) ? 0 : 1;
    return -1;
}

TEST_F(WizardFrame, SystemMenuAboutBoxAndTheMinimisedFrame) {
    Run(
        [&](Frame& f) {
            auto items = t::SystemMenu(f);
            ASSERT_GE(items.size(), 2u);
            EXPECT_EQ(items.back().id, static_cast<UINT>(IDM_ABOUTBOX));
            EXPECT_EQ(items.back().text, L"&About 'Installer'...");
            EXPECT_TRUE(items[items.size() - 2].flags & MF_SEPARATOR);
            EXPECT_EQ(menu_state(items, SC_MAXIMIZE), -1);
            EXPECT_EQ(menu_state(items, SC_SIZE), -1);
            EXPECT_EQ(menu_state(items, SC_MINIMIZE), 1);
            EXPECT_EQ(menu_state(items, SC_RESTORE), 0);

            t::SystemMenu(f, IDM_ABOUTBOX);
            EXPECT_EQ(ShownCount(), 2u);

            // Maximised, the frame keeps its size and place.
            RECT r;
            f.GetWindowRect(&r);
            MINMAXINFO info{};
            f.OnGetMinMaxInfo(&info);
            EXPECT_EQ(info.ptMaxSize.x, r.right - r.left);
            EXPECT_EQ(info.ptMaxSize.y, r.bottom - r.top);
            EXPECT_EQ(info.ptMaxPosition.x, r.left);
            EXPECT_EQ(info.ptMaxPosition.y, r.top);

            EXPECT_TRUE(t::PaintCalls(f).empty());
            const ui::Image dragIcon = f.OnQueryDragIcon();
            EXPECT_FALSE(dragIcon.IsNull());
            EXPECT_EQ(dragIcon.data(), f.GetIcon(true).data());

            t::SystemMenu(f, SC_MINIMIZE);
            ASSERT_TRUE(f.IsIconic());
            items = t::SystemMenu(f);
            EXPECT_EQ(menu_state(items, SC_MINIMIZE), 0);
            EXPECT_EQ(menu_state(items, SC_RESTORE), 1);
            RECT client;
            f.GetClientRect(&client);
            EXPECT_EQ(t::PaintCalls(f),
                      (std::vector<std::string>{
                          "erase", "icon " + std::to_string((client.right - 31) / 2) + " " +
                                       std::to_string((client.bottom - 31) / 2)}));
            t::SystemMenu(f, SC_RESTORE);
            EXPECT_FALSE(f.IsIconic());
            EXPECT_EQ(menu_state(t::SystemMenu(f), SC_MINIMIZE), 1);
            f.EndDialog(IDCANCEL);
        },
        [](t::Responder& r) {
            r.Dialog(IDD_ABOUTBOX, [](ui::Dialog& about) {
                EXPECT_EQ(about.GetWindowText(), L"About 'Installer'");
                EXPECT_EQ(text_of(about, IDC_ABOUT_VERSION), L"Install 2.02");
                t::PressKey(about, Enter);
            });
        });
}

// A language read right to left puts the dots first and gives no access key.
TEST_F(WizardFrame, TheAboutEntryFollowsTheReadingDirection) {
    dv::SetLanguage(16);
    Run([&](Frame& f) {
        EXPECT_EQ(t::SystemMenu(f).back().text, L"...About 'Installer'");
        f.EndDialog(IDCANCEL);
    });
}

// ---- screenshots ---------------------------------------------------------------------------

std::string shot(const std::string& name) {
    auto dir = std::filesystem::path(DV_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// A frame just shown gets its children's sizes from the toolkit's next layout passes, which
// may come a few frames later; until the page has one, the frame draws as a blank. Wait for
// it (bounded), then take the frame.
bool save_when_laid_out(ui::Window& frame, ui::Window& page, const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (t::SaveScreenshot(page, path))
            return t::SaveScreenshot(frame, path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        t::Flush();
    }
    return false;
}

// Every page inside the frame, left to right and mirrored, for a look by eye:
// <build>/screenshots/wizard_page<N>_<language>.png.
TEST_F(WizardFrame, ScreenshotsOfEveryPageInThreeLanguages) {
    const struct {
        dv::LanguageIndex language;
        const char* name;
        bool rtl;
    } languages[] = {{1, "en", false}, {0, "fr", false}, {16, "he", true}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.name);
        dv::SetLanguage(l.language);
        SetProcessDefaultLayout(l.rtl ? LAYOUT_RTL : 0);
        App().SetTitle(installerTitle(true));
        App().advancedInstall = 1;
        App().installationDone = 0;
        Run([&](Frame& f) {
            EXPECT_EQ((f.GetExStyle() & WS_EX_LAYOUTRTL) != 0, l.rtl);
            for (int page = 0; page < wizard::PageCount; ++page) {
                if (page == wizard::LastPage) {
                    App().installationDone = 1;
                    f.ShowPage(wizard::ProgressPage);
                }
                f.ShowPage(page);
                ASSERT_EQ(f.GetCurrentPage(), page);
                EXPECT_TRUE(save_when_laid_out(
                    f, f.GetPage(page),
                    shot("wizard_page" + std::to_string(page) + "_" + l.name + ".png")));
            }
            f.EndDialog(IDOK);
        });
        SetProcessDefaultLayout(0);
    }
}

} // namespace
