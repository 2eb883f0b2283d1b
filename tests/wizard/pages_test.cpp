/*
 * Tests for the wizard page helpers: the start page's two texts for each kind of previous
 * installation, the offered languages and their flag icons, the method and folder rules, the
 * shortcut folder shown relative to the Start Menu and read back from the edit, and each page's
 * status line. Every test runs on a fresh temporary machine with language 1 set before and after
 * it, so the English expectations hold and a language switched inside a test does not leak into
 * the next one.
 */
#include "wizard/pages.h"

#include "dv/folder_browser.h"
#include "res/resource.h"
#include "tests/support/temp_machine.h"
#include "win32/text.h"
#include "wizard/navigation.h"

#include <algorithm>
#include <cwctype>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace wizard;

// The TempMachine member is constructed before SetUp runs, so the language is set on the test's
// own machine.
class PagesTest : public ::testing::Test {
protected:
    void SetUp() override { dv::SetLanguage(1); }
    void TearDown() override { dv::SetLanguage(1); }
    dvtest::TempMachine tm;
};

// The version argument is only filled where a text quotes it: the older version being updated, or
// the newer one that blocks the installation.
TEST_F(PagesTest, StartPageForEachPreviousInstallation) {
    using P = PreviousInstall;
    struct Case {
        P state;
        const wchar_t* version;
        const wchar_t *info, *status;
    };
    const Case cases[] = {
        {P::None, L"", L"'Marquetta 6.05f' Installation.", L"Click on 'Next' to continue."},
        {P::OlderVersion, L"Marquetta 6.05e",
         L"Update from 'Marquetta 6.05e' to 'Marquetta 6.05f'.", L"Click on 'Next' to continue."},
        {P::SameVersion, L"",
         L"'Marquetta 6.05f' is already installed.\r\nDo you confirm Reinstallation ?",
         L"Click on 'Next' to continue or on 'Cancel' to exit Installation."},
        {P::NewerVersion, L"Marquetta 6.10",
         L"'Marquetta 6.05f' Installation.\r\nA more recent Version (Marquetta 6.10) is already "
         L"installed.",
         L"Click on 'Cancel' to exit Installation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        const StartTexts t = start_page_texts(c.state, c.version);
        EXPECT_EQ(t.info, c.info);
        EXPECT_EQ(t.status, c.status);
    }
    // The texts follow the current language.
    dv::SetLanguage(0);
    // After switching to language 0 the status must equal the text built from that language's
    // resources and differ from the English one, which shows the texts are loaded each time and
    // not fixed.
    EXPECT_EQ(start_page_texts(P::None, L"").status,
              dv::FormatText(IDS_CLICK_TO_CONTINUE, dv::LoadText(IDS_NEXT)));
    EXPECT_NE(start_page_texts(P::None, L"").status, L"Click on 'Next' to continue.");
}

// Each offered language must be a product language and have its listed flag, and the set's size
// equal to the list's size means no language is offered twice.
TEST_F(PagesTest, LanguageBoxAndFlags) {
    std::set<dv::LanguageIndex> offered;
    for (const OfferedLanguage& l : OfferedLanguages) {
        EXPECT_TRUE(dv::IsProductLanguage(l.index)) << l.index;
        EXPECT_EQ(flag_icon(l.index), l.flagIcon) << l.index;
        offered.insert(l.index);
    }
    EXPECT_EQ(offered.size(), OfferedLanguages.size());
    int productLanguages = 0;
    std::set<int> flags;
    // Walks every language index, counting product languages and collecting the distinct non-zero
    // flag icons.
    for (dv::LanguageIndex i = 0; i < dv::LanguageCount; ++i) {
        productLanguages += dv::IsProductLanguage(i);
        if (flag_icon(i))
            flags.insert(flag_icon(i));
    }
    // Of all language indices, 11 are product languages.
    EXPECT_EQ(productLanguages, 11);
    // One flag per language but Vietnamese, exactly the icons 141 to 157.
    EXPECT_EQ(flags.size(), 17u);
    EXPECT_EQ(*flags.begin(), 141);
    EXPECT_EQ(*flags.rbegin(), 157);
    // Index 17 has no flag, and indices outside the language range (-1 and 18) give 0 instead of
    // failing.
    EXPECT_EQ(flag_icon(17), 0);
    EXPECT_EQ(flag_icon(-1), 0);
    EXPECT_EQ(flag_icon(18), 0);
    EXPECT_EQ(flag_icon(0), 144);
    EXPECT_EQ(flag_icon(6), 142);
}

TEST_F(PagesTest, MethodAndFolderRules) {
    // The method box's index is 0 for the quick method and 1 for the advanced one; no selection
    // (-1) counts as quick.
    EXPECT_EQ(method_index(false), 0);
    EXPECT_EQ(method_index(true), 1);
    EXPECT_FALSE(advanced_from_method(-1));
    EXPECT_FALSE(advanced_from_method(0));
    EXPECT_TRUE(advanced_from_method(1));

    // A folder text of 260 characters still fits, one more does not.
    EXPECT_TRUE(folder_text_fits(std::wstring(260, L'a')));
    EXPECT_FALSE(folder_text_fits(std::wstring(261, L'a')));
    // The installation folder can be changed only when nothing is installed yet.
    EXPECT_TRUE(folder_editable(PreviousInstall::None));
    for (PreviousInstall p : {PreviousInstall::SameVersion, PreviousInstall::OlderVersion,
                              PreviousInstall::NewerVersion})
        EXPECT_FALSE(folder_editable(p));
}

TEST_F(PagesTest, ShortcutFolderRelativeToTheStartMenu) {
    const std::wstring menu = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
    struct Case {
        std::wstring folder;
        std::wstring text;
    };
    // Inside the Start Menu the text is relative (the menu itself gives an empty text, and the
    // prefix matches in any case); anything else is shown whole, including paths that only share
    // the menu's prefix.
    const Case cases[] = {
        {menu + L"\\Programs\\Dravik & Rodezura\\Marquetta 6",
         L"Programs\\Dravik & Rodezura\\Marquetta 6"},
        {menu, L""},
        {L"c:\\programdata\\microsoft\\windows\\start menu\\Programs\\X", L"Programs\\X"},
        // Outside the Start Menu: shown whole, so that saving gives it back.
        {L"C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\X",
         L"C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\X"},
        {L"D:\\Menus\\Marquetta 6", L"D:\\Menus\\Marquetta 6"},
        // The Start Menu's parent and a sibling of it: never ".." nor a cut name.
        {L"C:\\ProgramData\\Microsoft\\Windows", L"C:\\ProgramData\\Microsoft\\Windows"},
        {L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu Extra",
         L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu Extra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << win32::to_utf8(c.folder));
        const std::wstring text = shortcut_folder_text(menu, c.folder);
        EXPECT_EQ(text, c.text);
        // Saving the shown text back through folder_below must give the original folder, compared
        // with the same length and case-insensitively, since the lowercase case comes back in the
        // menu's own casing.
        const std::wstring back = dv::folder_below(menu, text);
        EXPECT_TRUE(
            back.size() == c.folder.size() &&
            std::equal(back.begin(), back.end(), c.folder.begin(),
                       [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); }))
            << "saved back as " << win32::to_utf8(back);
    }
}

// Empty text is the menu itself, ".." parts are resolved, an absolute path is kept, and 230
// characters below this 43-character menu make 274 characters, which gives an empty result.
TEST_F(PagesTest, ShortcutFolderFromTheEdit) {
    const std::wstring menu = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
    EXPECT_EQ(dv::folder_below(menu, L""), menu);
    EXPECT_EQ(dv::folder_below(menu, L"Programs\\..\\Other"), menu + L"\\Other");
    EXPECT_EQ(dv::folder_below(menu, L"D:\\Elsewhere"), L"D:\\Elsewhere");
    // A result that does not fit a path buffer is no folder at all.
    EXPECT_EQ(dv::folder_below(menu, std::wstring(230, L'x')), L"");
}

// Method and shortcut pages share the plain "Next" line; the progress and last pages name their
// own button, and the line after an installation is the plain one again.
TEST_F(PagesTest, StatusLines) {
    EXPECT_EQ(page_status_text(MethodPage), L"Click on 'Next' to continue.");
    EXPECT_EQ(page_status_text(ShortcutPage), L"Click on 'Next' to continue.");
    EXPECT_EQ(page_status_text(ProgressPage), L"Click on 'Install' to start Installation.");
    EXPECT_EQ(page_status_text(LastPage), L"Click on 'Exit' to exit Installation.");
    EXPECT_EQ(installed_status_text(), L"Click on 'Next' to continue.");
}

} // namespace
