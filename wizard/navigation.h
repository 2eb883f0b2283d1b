// The wizard frame's decisions, apart from any window: which page follows which, what the
// three buttons say and whether they work, what OK and Cancel do, and the About entry's text.
// The frame (CInstallDlg) applies them to its controls; tests judge them without a display.
#pragma once

#include "identity/product.h"

#include <string>

namespace wizard {

// Page numbers, in wizard order (also the order of creation and re-texting).
enum Page : int {
    StartPage = 0,
    MethodPage = 1,
    FolderPage = 2,
    ShortcutPage = 3,
    ProgressPage = 4,
    LastPage = 5,
};
inline constexpr int PageCount = 6;
inline constexpr int NoPage = -1; // currentPage before the first ShowPage

// The frame's buttons: Next/Install is IDOK, Cancel/Exit IDCANCEL, Back its own number.
inline constexpr int NextButton = 1;
inline constexpr int CancelButton = 2;
inline constexpr int BackButton = 3;

// The dialog template of each page.
int page_template(int page);

// Back and Next are disabled where they would leave pages 0 to 5, so a target outside them
// only arrives by a stray command; the frame ignores it.
constexpr bool is_page(int page) {
    return page >= StartPage && page <= LastPage;
}

// The page ShowPage shows when asked for `target` while `current` is shown: the quick method
// passes over the folder and shortcut pages in the direction of travel (forward when the
// target lies after the current page), so quick runs 0, 1, 4, 5 and Back from 4 gives 1.
int resolve_target(int current, int target, bool advancedInstall);

// What ShowPage leaves enabled, and which button becomes the default (and takes the focus).
struct NavigationState {
    bool backEnabled = false;
    bool nextEnabled = false;
    int defaultButton = NextButton;
};
NavigationState navigation_state(int currentPage, bool installationDone);

// Whether OnInitDialog leaves Next enabled on the start page: not with a newer version
// installed, which this installer must not replace.
bool next_allowed_at_start(PreviousInstall previousState);

// The captions UpdateButtons sets, in the current language.
struct ButtonCaptions {
    std::wstring next;   // "Install" on the progress page before success, else "Next  >"
    std::wstring back;   // "<  Back"
    std::wstring cancel; // "Exit" once installed, else "Cancel"
};
ButtonCaptions button_captions(int currentPage, bool installationDone);

// What Next (IDOK) does: run the installation on the progress page until it succeeded,
// otherwise go one page on.
enum class OkAction { RunInstallation, NextPage };
OkAction ok_action(int currentPage, bool installationDone);

// OnCancel asks IDS_CONFIRM_CANCEL before leaving unless nothing is at stake: the installation is
// done, a newer version is installed (nothing can be installed), or the same version is
// installed and the user has not gone past the start page.
bool exit_needs_confirmation(bool installationDone, PreviousInstall previousState, int currentPage);
// The style of that question: Yes/No, question icon, No the default (MB_YESNO |
// MB_ICONQUESTION | MB_DEFBUTTON2).
inline constexpr unsigned ExitQuestionStyle = 0x124;
// How the modal run ends: IDOK (1) after a successful installation, IDCANCEL (2) otherwise.
int exit_result(bool installationDone);

// The About entry of the system menu from the formatted IDS_ABOUT: "&" before and "..."
// after it when the language reads left to right, "..." before it otherwise. An empty text
// gives an empty entry (the frame then adds no entry), not a lone "&...".
std::wstring about_entry_text(const std::wstring& formatted, bool leftToRight);
// The same for the current language and installer title.
std::wstring AboutEntryText();
// The About box's caption: IDS_ABOUT (or, when the table has none, the template's own
// caption "About '%1'") formatted with the installer title without the product.
std::wstring AboutCaption();

} // namespace wizard
