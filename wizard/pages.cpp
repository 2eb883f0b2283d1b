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
    case PreviousInstall::OlderVersion:
        return {FormatText(1101, previousVersion, title), FormatText(1106, LoadText(1006))};
    case PreviousInstall::SameVersion:
        return {FormatText(1102, title) + L"\r\n" + LoadText(1104),
                FormatText(1105, LoadText(1006), LoadText(1002))};
    case PreviousInstall::NewerVersion:
        return {FormatText(1100, title) + L"\r\n" + FormatText(1103, previousVersion),
                FormatText(1107, LoadText(1002))};
    case PreviousInstall::None:
        break;
    }
    return {FormatText(1100, title), FormatText(1106, LoadText(1006))};
}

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
    if (index < 0 || index >= static_cast<dv::LanguageIndex>(std::size(kFlags)))
        return 0;
    return kFlags[index];
}

std::wstring shortcut_folder_text(const std::wstring& startMenuFolder,
                                  const std::wstring& shortcutFolder) {
    return dv::relative_folder(startMenuFolder, shortcutFolder).value_or(shortcutFolder);
}

std::wstring shortcut_folder_from_text(const std::wstring& startMenuFolder,
                                       const std::wstring& folderText) {
    if (startMenuFolder.size() >= win32::MAX_PATH || folderText.size() >= win32::MAX_PATH)
        return {};
    wchar_t combined[win32::MAX_PATH] = {};
    if (!win32::PathCombineW(combined, startMenuFolder.c_str(), folderText.c_str()))
        return {};
    return combined;
}

std::wstring quoted_folder(const std::wstring& folder) {
    // The quoting works in a path buffer; a folder that does not fit one is shown whole and
    // unquoted rather than cut.
    if (folder.size() >= win32::MAX_PATH)
        return folder;
    wchar_t buffer[win32::MAX_PATH] = {};
    std::copy(folder.begin(), folder.end(), buffer);
    win32::PathQuoteSpacesW(buffer);
    return buffer;
}

std::vector<LogPiece> summary_log(const std::wstring& installFolder,
                                  const std::wstring& shortcutFolder, bool createMenuShortcut,
                                  bool createDesktopShortcut) {
    std::vector<LogPiece> log;
    log.push_back({FormatText(1100, productTitle()) + L"\r\n", false});
    log.push_back({LoadText(1122), true});
    log.push_back({FormatText(1123, quoted_folder(installFolder)) + L"\r\n", false});
    if (createMenuShortcut)
        log.push_back({FormatText(1124, quoted_folder(shortcutFolder)) + L"\r\n", false});
    if (createDesktopShortcut)
        log.push_back({LoadText(1125) + L"\r\n", false});
    return log;
}

std::wstring page_status_text(int page) {
    switch (page) {
    case MethodPage:
    case FolderPage:
    case ShortcutPage:
        return FormatText(1106, LoadText(1006));
    case ProgressPage:
        return FormatText(1108, LoadText(1007));
    case LastPage:
        return FormatText(1107, LoadText(1004));
    default:
        return {};
    }
}

std::wstring installed_status_text() {
    return FormatText(1106, LoadText(1006));
}

} // namespace wizard
