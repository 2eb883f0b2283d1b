// The browse operations with the folder dialog on the screen, driven as a user would: the
// proposal in the edit box, typed folders, the menu dialog's root, the error boxes.
#include "dv/messages.h"
#include "dv/shell.h"
#include "tests/support/temp_machine.h"
#include "ui/testing.h"
#include "win32/com.h"
#include "win32/files.h"
#include "win32/shellfolder.h"
#include "win32/text.h"
#include "win32/window.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace win32;
namespace t = ui::testing;
namespace fs = std::filesystem;

namespace {

// The suffix that each selection gets as its proposal. It has a single component; the
// two-component case passes its own suffix.
const std::wstring kSuffix = L"Marquetta 6";
const std::wstring kStartMenu = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
const std::wstring kPrograms = kStartMenu + L"\\Programs";
const std::wstring kTitle = L"Select 'Marquetta' Installation Folder.";

// SCOPED_TRACE takes narrow text, so wide paths are converted to UTF-8 before they are traced.
std::string narrow(const std::wstring& s) {
    return to_utf8(s);
}

class Browse : public ::testing::Test {
protected:
    Browse() {
        // Creates the host folder that stands behind drive D, the extra drive named in the machine
        // settings of `tm`, before any D: path is mapped onto it.
        fs::create_directories(tm.root() / "drive_d");
        // These are the folders the tests select or type: one that already ends with the suffix,
        // C:\X\A for the two-component suffix, and D:\Menu, which lies outside the Start menu.
        for (const wchar_t* folder : {L"C:\\Apps\\Marquetta 6", L"C:\\X\\A", L"D:\\Menu"})
            fs::create_directories(tm.host(folder));
    }
    // The default layout belongs to the whole process, so the right-to-left test would otherwise
    // leave it set for every test that follows.
    ~Browse() override { SetProcessDefaultLayout(0); }

    // COM is given back: the thread is uninitialised again.
    static void expect_com_released() {
        // If the browse had left COM initialised on this thread, this call would return S_FALSE
        // instead of S_OK. The CoUninitialize that follows gives back only this probe's own
        // initialisation.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    }

    // As a member, `tm` is built before the constructor body runs, so its root and host mapping
    // already exist when the folders are created.
    dvtest::TempMachine tm{{"system.drives=D"}};
};

TEST_F(Browse, ProposesTheSuffixBelowEachSelection) {
    t::Responder responder;
    std::wstring folder = L"C:\\Program Files";
    // The handler runs while the browse call further down waits on the open dialog. That call
    // returns only after a button is pressed.
    responder.FolderDialog([](HWND dialog) {
        t::FolderDialogView view = t::ViewFolderDialog(dialog);
        EXPECT_EQ(view.prompt, kTitle);
        // The dialog opens on the folder that was passed in, and the edit box proposes that folder
        // with the suffix appended. The whole text is selected, so typing replaces it.
        EXPECT_EQ(view.selected, L"C:\\Program Files");
        EXPECT_TRUE(view.has_edit);
        EXPECT_EQ(view.edit_text, L"C:\\Program Files\\Marquetta 6");
        EXPECT_TRUE(view.edit_all_selected);

        // A folder that already ends with the suffix proposes itself.
        ASSERT_TRUE(t::ClickFolder(dialog, L"C:\\Apps\\Marquetta 6"));
        // This folder already ends with the whole suffix, so nothing is appended to the proposal.
        EXPECT_EQ(t::ViewFolderDialog(dialog).edit_text, L"C:\\Apps\\Marquetta 6");
        ASSERT_TRUE(t::ClickFolder(dialog, L"C:\\Program Files"));
        view = t::ViewFolderDialog(dialog);
        EXPECT_EQ(view.edit_text, L"C:\\Program Files\\Marquetta 6");
        EXPECT_TRUE(view.edit_all_selected);
        EXPECT_TRUE(view.ok_enabled);

        fs::create_directories(DV_SCREENSHOT_DIR);
        ui::Window window(dialog);
        // DV_SCREENSHOT_DIR is a string literal, so it joins the file name by literal
        // concatenation.
        EXPECT_TRUE(t::SaveScreenshot(window, DV_SCREENSHOT_DIR "/folder_dialog.png"));
        EXPECT_TRUE(t::PressFolderButton(dialog, IDOK));
    });
    // OK returns the proposal from the edit box, not the folder selected in the tree.
    EXPECT_EQ(dv::browse_for_folder(folder, kSuffix, kTitle), L"C:\\Program Files\\Marquetta 6");
    // The argument receives the chosen folder with the suffix removed. Here that is the starting
    // folder again, so it looks unchanged.
    EXPECT_EQ(folder, L"C:\\Program Files");
    expect_com_released();
}

TEST_F(Browse, AnExistingFolderWithTheSuffixIsChosenAsItIs) {
    t::Responder responder;
    std::wstring folder = L"C:\\Apps\\Marquetta 6";
    responder.FolderDialog([](HWND dialog) {
        EXPECT_EQ(t::ViewFolderDialog(dialog).selected, L"C:\\Apps\\Marquetta 6");
        EXPECT_EQ(t::ViewFolderDialog(dialog).edit_text, L"C:\\Apps\\Marquetta 6");
        t::PressFolderButton(dialog, IDOK);
    });
    EXPECT_EQ(dv::browse_for_folder(folder, kSuffix, kTitle), L"C:\\Apps\\Marquetta 6");
    // The result minus its suffix is written back: C:\Apps\Marquetta 6 without Marquetta 6 gives
    // C:\Apps.
    EXPECT_EQ(folder, L"C:\\Apps");
}

TEST_F(Browse, ATwoComponentSuffixAddsWhatIsMissing) {
    t::Responder responder;
    std::wstring folder = L"C:\\Apps";
    responder.FolderDialog([](HWND dialog) {
        ASSERT_TRUE(t::ClickFolder(dialog, L"C:\\X\\A"));
        // The suffix's leading component A already ends C:\X\A, so only B is appended.
        EXPECT_EQ(t::ViewFolderDialog(dialog).edit_text, L"C:\\X\\A\\B");
        t::PressFolderButton(dialog, IDOK);
    });
    EXPECT_EQ(dv::browse_for_folder(folder, L"A\\B", L""), L"C:\\X\\A\\B");
    // Both suffix components are stripped from C:\X\A\B, which leaves C:\X.
    EXPECT_EQ(folder, L"C:\\X");
}

TEST_F(Browse, AMissingStartOpensOnItsNearestAncestorAndCancelChangesNothing) {
    t::Responder responder;
    // Only C:\Program Files exists on this path. The edit box keeps the full start text because it
    // already ends with the suffix.
    const std::wstring start = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
    std::wstring folder = start;
    responder.FolderDialog([&](HWND dialog) {
        t::FolderDialogView view = t::ViewFolderDialog(dialog);
        EXPECT_EQ(view.selected, L"C:\\Program Files");
        EXPECT_TRUE(t::IsFolderExpanded(dialog, L"C:\\Program Files"));
        EXPECT_EQ(view.edit_text, start);
        EXPECT_TRUE(t::PressFolderButton(dialog, IDCANCEL));
    });
    // Cancel gives an empty result and does not write to `folder`.
    EXPECT_EQ(dv::browse_for_folder(folder, kSuffix, kTitle), L"");
    EXPECT_EQ(folder, start);
    expect_com_released();
}

// As a quit message ends every modal loop it meets: the browse is cancelled, the folder kept,
// and the quit stays posted for the loops outside, whether it came while the dialog was open
// or was waiting already.
TEST_F(Browse, APostedQuitCancelsTheBrowseAndStaysPosted) {
    for (const bool whileOpen : {true, false}) {
        SCOPED_TRACE(whileOpen ? "posted while the dialog is open" : "posted before");
        t::Responder responder;
        bool opened = false;
        if (whileOpen)
            responder.FolderDialog([&](HWND) {
                opened = true;
                PostQuitMessage(5);
                // The handler keeps pumping after posting, so the quit meets a loop that is
                // already running inside the dialog.
                dv::pump_messages(); // as the handler that posts it would go on serving
            });
        else
            PostQuitMessage(5);
        std::wstring folder = L"C:\\Apps";
        EXPECT_EQ(dv::browse_for_folder(folder, kSuffix, kTitle), L"");
        EXPECT_EQ(folder, L"C:\\Apps");
        EXPECT_EQ(opened, whileOpen);
        int code = 0;
        // The quit code must still be waiting for the outer loops after the browse has returned.
        EXPECT_TRUE(take_posted_quit(code, true));
        EXPECT_EQ(code, 5);
        expect_com_released();
    }
}

// A wildcard is not path text, so no proposal can be built and the dialog shows no edit box.
TEST_F(Browse, AWildcardSuffixGivesNoEditBoxAndNoProposal) {
    t::Responder responder;
    std::wstring folder = L"C:\\Program Files";
    responder.FolderDialog([](HWND dialog) {
        EXPECT_FALSE(t::ViewFolderDialog(dialog).has_edit);
        ASSERT_TRUE(t::ClickFolder(dialog, L"C:\\Apps"));
        EXPECT_TRUE(t::ViewFolderDialog(dialog).ok_enabled);
        t::PressFolderButton(dialog, IDOK);
    });
    // With no suffix in play, the selected folder is both the result and the value written back.
    EXPECT_EQ(dv::browse_for_folder(folder, L"Marquetta*", kTitle), L"C:\\Apps");
    EXPECT_EQ(folder, L"C:\\Apps");
}

// Typed folders in both dialogs: taken, or refused with a box while the dialog stays open.
TEST_F(Browse, TypedFolders) {
    // `menu` chooses the Start-menu dialog, and `relative` is the Start-menu-relative folder that
    // this dialog is expected to report.
    struct Case {
        bool menu;
        std::wstring typed;
        std::wstring refusal; // the box's text; "" when the folder is taken
        std::wstring result;
        std::wstring relative;
    } cases[] = {
        {false, L"C:", L"", L"C:\\", L""},
        {false, L"D:\\New Folder", L"", L"D:\\New Folder", L""},
        {false, std::wstring(300, L'x'), L"The file name or its extension is too long.", L"", L""},
        {true, L"C:", L"The path given is not valid.", L"", L""},
        {true, L"D:\\Menu", L"The path given is not valid.", L"", L""},
        {true, L"Programs\\Tools", L"", kPrograms + L"\\Tools", L"Programs\\Tools"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.menu ? "menu " : "") + narrow(c.typed.substr(0, 20)));
        t::Responder local;
        // A refused case answers the error box with OK, then cancels the dialog that stays open.
        bool refused = !c.refusal.empty();
        local.FolderDialog([&](HWND dialog) {
            ASSERT_TRUE(t::TypeFolder(dialog, c.typed));
            t::PressFolderButton(dialog, IDOK);
            if (refused) {
                EXPECT_TRUE(IsWindow(dialog)); // still open after the box
                t::PressFolderButton(dialog, IDCANCEL);
            }
        });
        // The box is answered only when its text matches the expected refusal.
        if (refused)
            local.Box(c.refusal, IDOK);
        const std::wstring start = c.menu ? kPrograms + L"\\Dravik & Rodezura\\Marquetta 6"
                                          : L"C:\\Program Files\\Marquetta 6";
        std::wstring folder = start;
        // The value is preset so the test can detect whether a refusal wrote anything at all.
        std::wstring relative = L"unchanged";
        std::wstring result = c.menu ? dv::browse_for_menu_folder(folder, kSuffix, kTitle, relative)
                                     : dv::browse_for_folder(folder, kSuffix, kTitle);
        EXPECT_EQ(result, c.result);
        if (refused) {
            EXPECT_EQ(folder, start);
            EXPECT_EQ(relative, L"unchanged");
            // The folder dialog is the first entry and the refusal box the second.
            ASSERT_EQ(local.History().size(), 2u);
            EXPECT_EQ(local.History()[1].caption, L"Error"); // the system's default caption
            EXPECT_EQ(local.History()[1].type, MB_ICONEXCLAMATION);
        } else if (c.menu) {
            EXPECT_EQ(relative, c.relative);
        }
    }
}

TEST_F(Browse, TheMenuDialogShowsTheStartMenuRelativeFolder) {
    t::Responder responder;
    // Only the vendor folder is created. The dialog therefore selects it, while the edit box shows
    // the missing start relative to the Start Menu.
    fs::create_directories(tm.host(kPrograms + L"\\Dravik & Rodezura"));
    std::wstring folder = kPrograms + L"\\Dravik & Rodezura\\Marquetta 6";
    std::wstring relative;
    responder.FolderDialog([](HWND dialog) {
        t::FolderDialogView view = t::ViewFolderDialog(dialog);
        EXPECT_EQ(view.selected, kPrograms + L"\\Dravik & Rodezura");
        EXPECT_EQ(view.edit_text, L"Programs\\Dravik & Rodezura\\Marquetta 6");
        // The tree holds the Programs menu only.
        EXPECT_FALSE(t::ClickFolder(dialog, L"C:\\Apps"));
        ASSERT_TRUE(t::ClickFolder(dialog, kPrograms));
        EXPECT_EQ(t::ViewFolderDialog(dialog).edit_text, L"Programs\\Marquetta 6");
        t::PressFolderButton(dialog, IDOK);
    });
    EXPECT_EQ(dv::browse_for_menu_folder(folder, kSuffix, kTitle, relative),
              kPrograms + L"\\Marquetta 6");
    EXPECT_EQ(relative, L"Programs\\Marquetta 6");
    // `folder` receives the absolute chosen folder with the suffix removed, even though the edit
    // box showed a relative path.
    EXPECT_EQ(folder, kPrograms);
}

TEST_F(Browse, ARightToLeftInstallersBoxesReadRightToLeft) {
    t::Responder responder;
    // The right-to-left default layout must reach the dialog's extended style and the error box's
    // reading flag.
    SetProcessDefaultLayout(LAYOUT_RTL);
    std::wstring folder = L"C:\\Apps";
    std::wstring relative;
    responder.FolderDialog([](HWND dialog) {
        EXPECT_NE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
        // A bare drive is outside the menu, so OK brings up the refusal box and the dialog is then
        // cancelled.
        t::TypeFolder(dialog, L"C:");
        t::PressFolderButton(dialog, IDOK);
        t::PressFolderButton(dialog, IDCANCEL);
    });
    responder.Box(L"The path given is not valid.", IDOK);
    EXPECT_EQ(dv::browse_for_menu_folder(folder, kSuffix, kTitle, relative), L"");
    ASSERT_EQ(responder.History().size(), 2u);
    EXPECT_EQ(responder.History()[1].type, MB_ICONEXCLAMATION | MB_RTLREADING);
}

TEST(BrowseWithoutCom, TheFailureIsShownWithoutOwnerInTheUsersReadingOrder) {
    // The user's settings are Hebrew while the process layout stays left-to-right, so the reading
    // order of the box comes from the user's language.
    dvtest::TempMachine machine({"user.langid=0x040D", "user.lcid=0x040D"});
    // The thread is already in a multithreaded apartment, so the browse's own COM initialisation
    // is refused. The box then shows the message for the code checked at the end.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    t::Responder responder;
    responder.Box(L"", IDOK);
    std::wstring folder = L"C:\\Apps";
    EXPECT_EQ(dv::browse_for_folder(folder, kSuffix, kTitle), L"");
    EXPECT_EQ(folder, L"C:\\Apps");
    CoUninitialize();
    ASSERT_EQ(responder.History().size(), 1u);
    EXPECT_EQ(responder.History()[0].type, MB_ICONEXCLAMATION | MB_RTLREADING);
    EXPECT_EQ(responder.History()[0].text, dv::get_message_text(0x80010106));
}

} // namespace
