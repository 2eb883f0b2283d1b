// The pages' decisions apart from their windows: the start page's texts for what start-up
// found and its language list, the method page's radio index, the folder page's limit and
// lock, the shortcut page's folder relative to the Start Menu, the progress page's summary
// and every page's status line.
#pragma once

#include "dv/language.h"
#include "identity/product.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace wizard {

// ---- start page ------------------------------------------------------------------------------

struct StartTexts {
    std::wstring info;   // IDC_INFO
    std::wstring status; // IDC_STATUS
};
// The texts for what start-up found; `previousVersion` is the installed version's text (used
// for an older or newer installation).
StartTexts start_page_texts(PreviousInstall state, const std::wstring& previousVersion);

// A language of the language box and its flag icon.
struct OfferedLanguage {
    dv::LanguageIndex index;
    int flagIcon;
};
// The box's items, in their order: exactly the languages IsProductLanguage accepts.
extern const std::array<OfferedLanguage, 11> OfferedLanguages;
// The flag icon of any language of the table; 0 for one without (Vietnamese) or out of range.
int flag_icon(dv::LanguageIndex index);

// ---- method page -----------------------------------------------------------------------------

constexpr int method_index(bool advancedInstall) {
    return advancedInstall ? 1 : 0;
}
// Only the second button means advanced; no button checked (-1) means quick.
constexpr bool advanced_from_method(int methodIndex) {
    return methodIndex == 1;
}

// ---- folder page -----------------------------------------------------------------------------

// The longest folder text the page accepts (and the edit's limit).
inline constexpr std::size_t FolderTextLimit = 260;
constexpr bool folder_text_fits(const std::wstring& text) {
    return text.size() <= FolderTextLimit;
}
// An existing installation keeps its folder: the edit is read-only and Browse disabled
// whenever some version of the product is installed.
constexpr bool folder_editable(PreviousInstall state) {
    return state == PreviousInstall::None;
}

// ---- shortcut page ---------------------------------------------------------------------------

// The edit's text: `shortcutFolder` relative to `startMenuFolder` without "." and ".."
// elements, empty for the Start Menu folder itself. A folder that does not lie below the
// Start Menu folder (another drive, or a relative path that climbs out) is shown in full, so
// that saving gives back the same folder.
std::wstring shortcut_folder_text(const std::wstring& startMenuFolder,
                                  const std::wstring& shortcutFolder);
// The folder saved from the edit's text is dv::folder_below(startMenuFolder, text), the rule
// dvinstall's --shortcut-folder follows too.

// ---- progress and last pages -----------------------------------------------------------------

// The summary of the options that the page shows before an installation is the run's own
// (AppendOptionsSummary in install/sequence.h), so that both installers show the same.

// The status line (IDC_STATUS) of pages 1 to 5 as SetTexts leaves it: a click on Next for
// the method, folder and shortcut pages, on Install for the progress page, on Exit for the
// last page. (The start page's comes with start_page_texts.)
std::wstring page_status_text(int page);
// The progress page's status line after a successful installation.
std::wstring installed_status_text();

} // namespace wizard
