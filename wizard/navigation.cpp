/*
 * Decides the wizard's navigation from the page number, the install method and whether the
 * installation is done: which dialog template a page uses, which page a move lands on, which
 * buttons are enabled and their captions, what OK does, whether leaving needs a confirmation and
 * the About entry's texts. All but the last two are pure functions of their arguments; the caption
 * and About functions read the current language's strings through dv::LoadText.
 */
#include "wizard/navigation.h"

#include "dv/language.h"
#include "res/resource.h"

namespace wizard {

int page_template(int page) {
    static constexpr int kTemplates[PageCount] = {IDD_START,    IDD_MODE,     IDD_PATH,
                                                  IDD_SHORTCUT, IDD_PROGRESS, IDD_END};
    // A number outside 0 to 5 gives template 0 instead of indexing past the table.
    return is_page(page) ? kTemplates[page] : 0;
}

// Quick Next from page 1 goes 2, 3, 4; quick Back from page 4 goes 3, 2, 1. Only pages 2 and 3 are
// skipped, so the loop always stops at 1 or 4 when it starts between them.
int resolve_target(int current, int target, bool advancedInstall) {
    if (advancedInstall || target == current)
        return target;
    // Fixed once by the request: a skipped page never turns the travel around.
    const int step = target > current ? 1 : -1;
    while (target == FolderPage || target == ShortcutPage)
        target += step;
    return target;
}

NavigationState navigation_state(int currentPage, bool installationDone) {
    NavigationState state;
    // Back stays off on the start page, and on every page before the last once the installation is
    // done; the last page always allows it.
    state.backEnabled = (currentPage >= MethodPage && !installationDone) || currentPage == LastPage;
    state.nextEnabled = currentPage < LastPage;
    // On the last page Next is disabled, so Cancel (Exit) becomes the default.
    state.defaultButton = state.nextEnabled ? NextButton : CancelButton;
    return state;
}

bool next_allowed_at_start(PreviousInstall previousState) {
    return previousState != PreviousInstall::NewerVersion;
}

ButtonCaptions button_captions(int currentPage, bool installationDone) {
    ButtonCaptions captions;
    captions.next = currentPage == ProgressPage && !installationDone
                        ? dv::LoadText(IDS_INSTALL)
                        : dv::LoadText(IDS_NEXT) + L"  >";
    captions.back = L"<  " + dv::LoadText(IDS_BACK);
    captions.cancel = dv::LoadText(installationDone ? IDS_EXIT : IDS_CANCEL);
    return captions;
}

OkAction ok_action(int currentPage, bool installationDone) {
    return currentPage == ProgressPage && !installationDone ? OkAction::RunInstallation
                                                            : OkAction::NextPage;
}

bool exit_needs_confirmation(bool installationDone, PreviousInstall previousState,
                             int currentPage) {
    if (installationDone || previousState == PreviousInstall::NewerVersion)
        return false;
    // Only the pair of the same version installed and the start page shown escapes the question
    // among the cases that reach this line.
    return !(previousState == PreviousInstall::SameVersion && currentPage == StartPage);
}

int exit_result(bool installationDone) {
    return installationDone ? 1 : 2;
}

std::wstring about_entry_text(const std::wstring& formatted, bool leftToRight) {
    if (formatted.empty())
        return {};
    return leftToRight ? L"&" + formatted + L"..." : L"..." + formatted;
}

std::wstring AboutEntryText() {
    // Formatting an empty text would throw; a table without IDS_ABOUT simply has no entry.
    const std::wstring format = dv::LoadText(IDS_ABOUT);
    // FormatString only runs on a non-empty format, so a missing IDS_ABOUT reaches
    // about_entry_text as an empty text and gives no entry.
    return about_entry_text(format.empty() ? format
                                           : dv::FormatString(format, installerTitle(false)),
                            dv::IsLeftToRight());
}

std::wstring AboutCaption() {
    std::wstring format = dv::LoadText(IDS_ABOUT);
    if (format.empty())
        format = L"About '%1'";
    return dv::FormatString(format, installerTitle(false));
}

} // namespace wizard
