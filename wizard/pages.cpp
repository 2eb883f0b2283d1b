/*
 * Builds each page's texts from the language's resource strings and the product title: the start
 * page's information and status lines for each kind of earlier installation, the status lines of
 * the later pages, and the shortcut folder shown relative to the Start Menu. It also holds the
 * language box's items with their flags and maps any language index to its flag icon.
 */
#include "wizard/pages.h"

#include "dv/folder_browser.h"
#include "res/resource.h"
#include "win32/files.h"
#include "win32/shlwapi.h"
#include "wizard/navigation.h"

#include <algorithm>

namespace wizard {

using dv::FormatText;
using dv::LoadText;

StartTexts start_page_texts(PreviousInstall state, const std::wstring& previousVersion) {
    const std::wstring title = productTitle();
    switch (state) {
    // The cases that name a version pass previousVersion into the string, while the same-version
    // case uses only the title.
    case PreviousInstall::OlderVersion:
        return {FormatText(IDS_UPDATE, previousVersion, title),
                FormatText(IDS_CLICK_TO_CONTINUE, LoadText(IDS_NEXT))};
    case PreviousInstall::SameVersion:
        return {FormatText(IDS_ALREADY_INSTALLED, title) + L"\r\n" +
                    LoadText(IDS_CONFIRM_REINSTALLATION),
                FormatText(IDS_CONTINUE_OR_EXIT, LoadText(IDS_NEXT), LoadText(IDS_CANCEL))};
    case PreviousInstall::NewerVersion:
        return {FormatText(IDS_TITLE_LINE, title) + L"\r\n" +
                    FormatText(IDS_NEWER_INSTALLED, previousVersion),
                FormatText(IDS_CLICK_TO_EXIT, LoadText(IDS_CANCEL))};
    // PreviousInstall::None leaves the switch, and so does any value not listed; both reach the
    // plain title text below.
    case PreviousInstall::None:
        break;
    }
    return {FormatText(IDS_TITLE_LINE, title),
            FormatText(IDS_CLICK_TO_CONTINUE, LoadText(IDS_NEXT))};
}

// The list is in the box's display order, not index order; Italian's index 11 sits between Spanish
// and Portuguese.
const std::array<OfferedLanguage, 11> OfferedLanguages = {{
    {0, IDI_FLAG_FRENCH},
    {1, IDI_FLAG_ENGLISH},
    {2, IDI_FLAG_GERMAN},
    {3, IDI_FLAG_SPANISH},
    {11, IDI_FLAG_ITALIAN},
    {4, IDI_FLAG_PORTUGUESE},
    {5, IDI_FLAG_DUTCH},
    {14, IDI_FLAG_GREEK},
    {9, IDI_FLAG_ROMANIAN},
    {10, IDI_FLAG_CHINESE},
    {16, IDI_FLAG_HEBREW},
}};

int flag_icon(dv::LanguageIndex index) {
    // By language index; Vietnamese (17) has no flag.
    static constexpr int kFlags[] = {
        IDI_FLAG_FRENCH,     IDI_FLAG_ENGLISH,   IDI_FLAG_GERMAN,  IDI_FLAG_SPANISH,
        IDI_FLAG_PORTUGUESE, IDI_FLAG_DUTCH,     IDI_FLAG_DANISH,  IDI_FLAG_TURKISH,
        IDI_FLAG_BULGARIAN,  IDI_FLAG_ROMANIAN,  IDI_FLAG_CHINESE, IDI_FLAG_ITALIAN,
        IDI_FLAG_CZECH,      IDI_FLAG_NORWEGIAN, IDI_FLAG_GREEK,   IDI_FLAG_POLISH,
        IDI_FLAG_HEBREW,
    };
    // Negative indices and indices past the table's 17 entries, Vietnamese's 17 among them, give 0
    // and never read outside kFlags.
    if (index < 0 || index >= static_cast<dv::LanguageIndex>(std::size(kFlags)))
        return 0;
    return kFlags[index];
}

std::wstring shortcut_folder_text(const std::wstring& startMenuFolder,
                                  const std::wstring& shortcutFolder) {
    // When relative_folder gives no value, the full shortcut folder is shown as it stands.
    return dv::relative_folder(startMenuFolder, shortcutFolder).value_or(shortcutFolder);
}

std::wstring page_status_text(int page) {
    switch (page) {
    case MethodPage:
    case FolderPage:
    case ShortcutPage:
        return FormatText(IDS_CLICK_TO_CONTINUE, LoadText(IDS_NEXT));
    case ProgressPage:
        return FormatText(IDS_CLICK_TO_INSTALL, LoadText(IDS_INSTALL));
    case LastPage:
        return FormatText(IDS_CLICK_TO_EXIT, LoadText(IDS_EXIT));
    // The start page gets its status from start_page_texts, so it, like any unknown page, gets an
    // empty text here.
    default:
        return {};
    }
}

// After a successful installation the progress page asks for Next, not Install, with the same text
// the method page uses.
std::wstring installed_status_text() {
    return FormatText(IDS_CLICK_TO_CONTINUE, LoadText(IDS_NEXT));
}

} // namespace wizard
