// The folder dialog's decisions without a display: the proposal, the match of a suffix, the
// typed-folder validation and the results.
#include "dv/folder_browser.h"
#include "dv/shell.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/text.h"

#include <gtest/gtest.h>
#include <string>

using namespace win32;

namespace {

const std::wstring kStartMenu = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
const std::wstring kPrograms = kStartMenu + L"\\Programs";
// This folder is on the same drive as the common Start Menu but lies outside it.
const std::wstring kPerUserPrograms =
    L"C:\\Users\\root\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
const std::wstring kSuffix = L"Marquetta 6";
// This is the raw value that Validate returns for typed text too long to be a path; it is compared
// as a number.
constexpr DWORD kTooLong = 0x800700CE;

std::string narrow(const std::wstring& s) {
    return to_utf8(s);
}

TEST(FolderProposal, MatchesTheSuffixComponentWise) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* suffix;
        std::size_t match;
    } cases[] = {
        {L"C:\\Apps\\Marquetta 6", L"Marquetta 6", 1},
        {L"C:\\Apps\\MARQUETTA 6\\\\", L"marquetta 6\\", 1},
        {L"C:\\Apps\\XMarquetta 6", L"Marquetta 6", 0},
        {L"C:\\Dravik\\Marquetta 6", L"Dravik\\Marquetta 6", 2},
        {L"C:\\Other\\Marquetta 6", L"Dravik\\Marquetta 6", 0}, // all or nothing
        {L"Marquetta 6", L"Dravik\\Marquetta 6", 0},            // folder runs out first
        {L"C:\\", L"Marquetta 6", 0},
        {L"C:\\Apps", L"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.folder) + " / " + narrow(c.suffix));
        // The match counts the suffix's components only when the folder's last components equal
        // all of them, ignoring case and trailing backslashes. Otherwise it is 0; XMarquetta 6
        // fails because components are compared whole.
        EXPECT_EQ(dv::suffix_match(c.folder, c.suffix), c.match);
    }
}

TEST(FolderProposal, AppendsOnlyWhatIsMissing) {
    // `deep` holds 3 + 242 = 245 characters. With "xx" it has 247, and 247 + 12 for \Marquetta 6
    // gives 259, which fits. With "xxx" the total would be 260, so the folder is kept as it was.
    const std::wstring deep = L"C:\\" + std::wstring(242, L'x');
    struct Case {
        std::wstring folder;
        std::wstring suffix;
        std::wstring proposal;
    } cases[] = {
        {L"C:\\Program Files", kSuffix, L"C:\\Program Files\\Marquetta 6"},
        {L"C:\\Apps\\Marquetta 6", kSuffix, L"C:\\Apps\\Marquetta 6"},
        {L"C:\\Apps\\marquetta 6\\", kSuffix, L"C:\\Apps\\marquetta 6\\"},
        {L"C:\\", kSuffix, L"C:\\Marquetta 6"},
        {L"C:\\X\\A", L"A\\B", L"C:\\X\\A\\B"},
        {L"C:\\X\\A\\B", L"A\\B", L"C:\\X\\A\\B"},
        {L"C:\\X\\A\\B", L"A\\B\\C", L"C:\\X\\A\\B\\C"}, // the longest leading part counts
        {L"C:\\X\\B", L"A\\B", L"C:\\X\\B\\A\\B"},
        {L"C:\\X", L"", L"C:\\X"},
        // 247 + 12 characters fit; one more does not, and the folder stays as it was.
        {deep + L"xx", kSuffix, deep + L"xx\\Marquetta 6"},
        {deep + L"xxx", kSuffix, deep + L"xxx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.folder) + " / " + narrow(c.suffix));
        // Only the part of the suffix missing from the folder's end is appended. For C:\X\A\B with
        // suffix A\B\C, A\B matches, so only C is added. C:\X\B matches no leading part of A\B, so
        // all of A\B is added.
        EXPECT_EQ(dv::append_suffix(c.folder, c.suffix), c.proposal);
    }
}

TEST(FolderProposal, ResultsWithoutTheProposalAndRelative) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* suffix;
        const wchar_t* without;
    } cases[] = {
        {L"C:\\Program Files\\Marquetta 6", L"Marquetta 6", L"C:\\Program Files"},
        {L"C:\\Program Files\\Marquetta 6\\", L"Marquetta 6", L"C:\\Program Files"},
        {L"C:\\Marquetta 6", L"Marquetta 6", L"C:\\"},
        {L"C:\\X\\A\\B", L"A\\B", L"C:\\X"},
        {L"C:\\X\\B", L"A\\B", L"C:\\X\\B"},
        {L"C:\\Program Files", L"Marquetta 6", L"C:\\Program Files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.folder) + " / " + narrow(c.suffix));
        // The trailing components are removed only when they equal the whole suffix, so C:\X\B
        // with A\B stays as it is. A root keeps its backslash: C:\Marquetta 6 becomes C:\.
        EXPECT_EQ(dv::remove_suffix(c.folder, c.suffix), c.without);
    }

    // The result is the path below the base, empty for the base itself, and no value for a folder
    // that is not below it.
    EXPECT_EQ(dv::relative_folder(kStartMenu, kPrograms + L"\\Dravik & Rodezura\\Marquetta 6"),
              L"Programs\\Dravik & Rodezura\\Marquetta 6");
    EXPECT_EQ(dv::relative_folder(kStartMenu, kStartMenu), L"");
    EXPECT_EQ(dv::relative_folder(kStartMenu, L"D:\\Menu"), std::nullopt);
}

TEST(FolderProposal, PathTextRefusesWildcardsAndInvalidCharacters) {
    // Spaces, & ; [ ] = , + and non-ASCII letters pass, while wildcards, | < " and the forward
    // slash are refused.
    EXPECT_TRUE(dv::is_path_text(L"Dravik & Rodezura\\Marquetta 6"));
    EXPECT_TRUE(dv::is_path_text(L"C:\\Ünïcode; [x] = y, z+"));
    for (const wchar_t* text : {L"Marquetta*", L"Marquetta?", L"A|B", L"A<B", L"A\"B", L"A/B"}) {
        SCOPED_TRACE(narrow(text));
        EXPECT_FALSE(dv::is_path_text(text));
    }
}

class FolderBrowserSteps : public dvtest::MachineTest {};

TEST_F(FolderBrowserSteps, PreparesTheStartingFolder) {
    // The documents folder replaces any starting folder that is not absolute.
    const std::wstring documents = dv::get_documents_folder();
    ASSERT_FALSE(documents.empty());
    struct Case {
        std::wstring start;
        std::wstring suffix;
        std::wstring current;
        std::wstring kept_suffix;
    } cases[] = {
        {L"C:\\Program Files", kSuffix, L"C:\\Program Files\\Marquetta 6", kSuffix},
        {L"C:", kSuffix, L"C:\\Marquetta 6", kSuffix},
        {L"relative\\folder", kSuffix, documents + L"\\Marquetta 6", kSuffix},
        {L"", L"", documents, L""},
        {L"C:\\Program Files", L"Marquetta*", L"C:\\Program Files", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.start) + " / " + narrow(c.suffix));
        dv::FolderBrowser browser(L"title");
        browser.Prepare(c.start, c.suffix);
        // `currentFolder` holds the proposal. The kept suffix is empty when a wildcard suffix was
        // dropped, so no suffix is appended.
        EXPECT_EQ(browser.currentFolder, c.current);
        EXPECT_EQ(browser.suffix, c.kept_suffix);
    }
}

TEST_F(FolderBrowserSteps, RootedProposalIsRelativeToTheStartMenu) {
    dv::FolderBrowser browser(L"");
    // The tree is rooted at the common Programs menu, and its parent, the Start Menu, is the base
    // for relative proposals.
    ASSERT_TRUE(browser.SetRoot(CSIDL_COMMON_PROGRAMS));
    ASSERT_NE(browser.RootParent(), nullptr);
    EXPECT_EQ(*browser.RootParent(), kStartMenu);

    browser.Prepare(kPrograms + L"\\Dravik & Rodezura\\Marquetta 6", kSuffix);
    EXPECT_EQ(browser.currentFolder, L"Programs\\Dravik & Rodezura\\Marquetta 6");
    // An empty start stands for the root itself.
    browser.Prepare(L"", kSuffix); // the root itself
    EXPECT_EQ(browser.currentFolder, L"Programs\\Marquetta 6");
    browser.Prepare(L"D:\\Menu", kSuffix); // no relative path: stays absolute
    EXPECT_EQ(browser.currentFolder, L"D:\\Menu\\Marquetta 6");
    // A relative form of this folder would need "..", so it stays absolute.
    browser.Prepare(kPerUserPrograms, kSuffix); // the same drive, outside the menu
    EXPECT_EQ(browser.currentFolder, kPerUserPrograms + L"\\Marquetta 6");
}

TEST_F(FolderBrowserSteps, ValidatesTypedFolders) {
    // Unrooted relative text and empty text resolve against this current directory.
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Work", nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Work"));
    // `deep` holds 3 + 200 + 1 + 55 = 259 characters and is accepted, while 260 characters of
    // plain x are refused as too long.
    const std::wstring deep = L"C:\\" + std::wstring(200, L'x') + L"\\" + std::wstring(55, L'y');
    struct Case {
        bool rooted;
        std::wstring typed;
        DWORD error;
        std::wstring accepted;
    } cases[] = {
        {false, L"  D:\\Apps\\Marquetta 6\\  ", 0, L"D:\\Apps\\Marquetta 6"},
        {false, L"C:", 0, L"C:\\"},
        {false, L"", 0, L"C:\\Work"},
        {false, L"sub", 0, L"C:\\Work\\sub"},
        {false, deep, 0, deep},
        {false, std::wstring(260, L'x'), kTooLong, L""},
        {false, L"C:\\A|B", ERROR_BAD_PATHNAME, L""},
        {true, L"Programs\\Marquetta 6", 0, kPrograms + L"\\Marquetta 6"},
        {true, kPrograms + L"\\X", 0, kPrograms + L"\\X"},
        {true, L"", ERROR_BAD_PATHNAME, L""}, // the current folder, outside the menu
        {true, L"C:", ERROR_BAD_PATHNAME, L""},
        {true, L"D:\\Menu", ERROR_BAD_PATHNAME, L""},
        {true, L"..\\Other", ERROR_BAD_PATHNAME, L""},
        {true, kStartMenu + L" Other\\X", ERROR_BAD_PATHNAME, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rooted ? "rooted " : "") + narrow(c.typed));
        dv::FolderBrowser browser(L"");
        if (c.rooted) {
            ASSERT_TRUE(browser.SetRoot(CSIDL_COMMON_PROGRAMS));
        }
        // This value shows whether a refusal leaves the current folder untouched.
        browser.currentFolder = L"before";
        const DWORD error = browser.Validate(c.typed);
        EXPECT_EQ(error, c.error);
        if (error == 0 && !c.accepted.empty()) {
            EXPECT_EQ(browser.currentFolder, c.accepted);
        } else if (error != 0) {
            EXPECT_EQ(browser.currentFolder, L"before");
        }
        // The accepted flag is set exactly when Validate returns 0.
        EXPECT_EQ((browser.state & dv::FolderBrowser::typedPathAccepted) != 0, error == 0);

        wchar_t current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        EXPECT_EQ(std::wstring(current), L"C:\\Work"); // given back after a rooted qualify
    }
}

TEST_F(FolderBrowserSteps, RelativeResultOfTheMenuDialog) {
    dv::FolderBrowser browser(L"");
    ASSERT_TRUE(browser.SetRoot(CSIDL_COMMON_PROGRAMS));
    struct Case {
        std::wstring chosen;
        std::wstring relative;
    } cases[] = {
        {kPrograms + L"\\Dravik & Rodezura", L"Programs\\Dravik & Rodezura"},
        {kStartMenu, L""},
        {L"D:\\Menu", L"D:\\Menu"},
        // Outside the menu on its drive: a relative form would need "..", which the stored
        // folder loses.
        {kPerUserPrograms, kPerUserPrograms},
        {L"C:\\ProgramData\\Microsoft", L"C:\\ProgramData\\Microsoft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.chosen));
        browser.currentFolder = c.chosen;
        // A folder below the Start Menu comes back relative to it, and the Start Menu itself comes
        // back empty. Anything else comes back absolute.
        EXPECT_EQ(browser.RelativeFolder(), c.relative);
    }
    // An unrooted browser has no base to be relative to, so its folder comes back as it is.
    dv::FolderBrowser unrooted(L"");
    unrooted.currentFolder = L"C:\\Apps";
    EXPECT_EQ(unrooted.RelativeFolder(), L"C:\\Apps");
}

} // namespace
