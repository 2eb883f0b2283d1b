/*
 * Checks a parsed uninstall log against the folders an installation of the product may touch,
 * before the uninstaller acts on any record. resolve_paths runs first and rewrites the log's
 * folders and the paths of its file, folder and shortcut records into the full form Windows gives
 * back. ProductFolders then reads the shell folders once, at construction. Its check method walks
 * the title, the installation and shortcut folders and each record through check_entry, and
 * returns the first problem as text. Because check demands plain paths, a log that skipped
 * resolve_paths is refused.
 */
#include "product/uninstall_rules.h"

#include "identity/product.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/sysinfo.h"
#include "win32/text.h"

#include <string_view>

using namespace win32;

namespace uninstall {
namespace {

// A full drive path in the form Windows itself gives it back: no "." or "..", no '/', no
// doubled or trailing separator, no trailing dots or blanks. Anything else could name one
// folder while reading as another to the comparisons below.
bool is_plain(const std::wstring& path) {
    // Needs a drive letter, a colon and a backslash, and stays under MAX_PATH, so "C:\" is the
    // shortest accepted path.
    if (path.size() < 3 || path.size() >= MAX_PATH || path[1] != L':' || path[2] != L'\\' ||
        !((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
        return false;
    // Only a drive's root may end in a backslash.
    if (path.find(L"\\\\") != std::wstring::npos || (path.size() > 3 && path.back() == L'\\'))
        return false;
    wchar_t full[MAX_PATH] = {};
    // GetFullPathNameW folds ".", "..", '/' and trailing dots or blanks, so a path that differs
    // from its own result is refused: "C:\a\..\b" comes back as "C:\b".
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH && std::wstring_view(full, n) == path;
}

bool same_folder(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && iequals(a, b);
}

bool is_link_file(const std::wstring& path) {
    return path.size() > 4 && iequals(std::wstring_view(path).substr(path.size() - 4), L".lnk");
}

// This product's name as its title begins: "Marquetta 6", then the end or a version's dot.
bool names_this_product(const std::wstring& title) {
    // Say the name were "Marquetta 6": "Marquetta 6.1" matches, but "Marquetta 60" does not,
    // because the character after the name is '0'.
    const std::wstring name = productDisplayName();
    return title.starts_with(name) && (title.size() == name.size() || title[name.size()] == L'.');
}

std::wstring shell_folder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    // CSIDL_FLAG_DONT_VERIFY returns the path even when the folder does not exist yet. A failing
    // call or a path that is not plain gives an empty string, which callers skip.
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr,
                                SHGFP_TYPE_CURRENT, path)))
        return {};
    std::wstring text = path;
    return is_plain(text) ? text : std::wstring();
}

void add_folder(std::vector<std::wstring>& list, int csidl, const wchar_t* below = nullptr) {
    std::wstring folder = shell_folder(csidl);
    if (folder.empty())
        return;
    // A root such as "C:\" already ends in its separator, so no second one is added.
    if (below)
        folder += std::wstring(folder.size() > 3 ? L"\\" : L"") + below;
    list.push_back(std::move(folder));
}

} // namespace

// Drive-relative forms such as "C:foo" pass this first test. GetFullPathNameW then resolves them,
// and the is_plain test at the end still has to accept the result.
std::wstring resolved_path(const std::wstring& path) {
    if (path.size() < 3 || path.size() >= MAX_PATH || path[1] != L':')
        return {};
    wchar_t full[MAX_PATH] = {};
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH)
        return {};
    std::wstring text(full, n);
    // "C:\apps\m6\" becomes "C:\apps\m6", so folder comparisons never see a trailing separator. A
    // root keeps its backslash.
    if (text.size() > 3 && text.back() == L'\\')
        text.pop_back();
    return is_plain(text) ? text : std::wstring();
}

bool resolve_paths(CompleteUninstallLog& log, std::string& problem) {
    auto resolve = [&](std::wstring& path) {
        // An empty path stays empty: the shortcut folder and the records of failed steps may have
        // none.
        if (path.empty())
            return true;
        std::wstring full = resolved_path(path);
        if (full.empty()) {
            problem = "it names " + to_utf8(path) + ", which is no full path of a drive";
            return false;
        }
        path = std::move(full);
        return true;
    };
    // A problem set by resolve is kept, and only its absence gets the general text.
    if (log.installPath.empty() || !resolve(log.installPath) || !resolve(log.shortcutPath)) {
        if (problem.empty())
            problem = "it names no installation folder";
        return false;
    }
    // Only the kinds up to desktop_shortcut carry a path; check_entry lets the later kinds through
    // without one.
    for (JournalEntry& entry : log.entries)
        if (entry.kind <= JournalEntry::desktop_shortcut && !resolve(entry.path))
            return false;
    return true;
}

bool is_inside(const std::wstring& path, const std::wstring& folder) {
    if (folder.empty() || path.size() <= folder.size() ||
        !iequals(std::wstring_view(path).substr(0, folder.size()), folder))
        return false;
    // Strictly inside, at a separator boundary: for the folder "C:\apps", "C:\apps2\x" is refused
    // and "C:\apps" itself is not inside. For the root "C:\", "C:\x" counts.
    return folder.back() == L'\\' ? path[folder.size()] != L'\\' : path[folder.size()] == L'\\';
}

std::wstring folder_of(const std::wstring& path) {
    const auto sep = path.find_last_of(L'\\');
    if (sep == std::wstring::npos)
        return {};
    // The folder of "C:\x" is the root "C:\", with its backslash.
    return path.substr(0, sep == 2 && path.size() > 1 && path[1] == L':' ? 3 : sep);
}

ProductFolders::ProductFolders(std::wstring installFolder, std::wstring shortcutFolder)
    : install_(std::move(installFolder)), shortcuts_(std::move(shortcutFolder)) {
    // The package's data destinations (<CommonData>, <UserData>) are the publisher's folders.
    add_folder(data_, CSIDL_COMMON_APPDATA, publisherFolderName);
    add_folder(data_, CSIDL_APPDATA, publisherFolderName);
    add_folder(desktops_, CSIDL_COMMON_DESKTOPDIRECTORY);
    add_folder(desktops_, CSIDL_DESKTOPDIRECTORY);
    add_folder(startMenus_, CSIDL_COMMON_STARTMENU);
    add_folder(startMenus_, CSIDL_STARTMENU);
    // The profile is the innermost folder holding both user folders.
    const std::wstring appData = shell_folder(CSIDL_APPDATA),
                       desktop = shell_folder(CSIDL_DESKTOPDIRECTORY);
    std::wstring profile = folder_of(desktop);
    while (profile.size() > 3 && !is_inside(appData, profile))
        profile = folder_of(profile);
    // When either shell folder is missing or they share no folder below a root, the profile fields
    // stay empty and only this user's folders count.
    if (profile.size() > 3 && is_inside(desktop, profile)) {
        profiles_ = folder_of(profile);
        dataInProfile_ = appData.substr(profile.size()) + L"\\" + std::wstring(publisherFolderName);
        desktopInProfile_ = desktop.substr(profile.size());
    }
    // The folders that neither a record nor any folder holding them may name.
    for (int csidl :
         {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON,
          CSIDL_COMMON_APPDATA, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_PERSONAL,
          CSIDL_COMMON_DOCUMENTS, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY,
          CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU})
        add_folder(system_, csidl);
}

// A drive's root, a shell folder, or a folder holding one (the profiles, ProgramData).
bool ProductFolders::is_protected(const std::wstring& folder) const {
    if (folder.size() <= 3)
        return true;
    // Also refuses a folder that holds a shell folder, such as the folder of all profiles.
    for (const std::wstring& s : system_)
        if (same_folder(folder, s) || is_inside(s, folder))
            return true;
    return false;
}

bool ProductFolders::within(const std::wstring& path, const std::wstring& root) const {
    if (!same_folder(path, root) && !is_inside(path, root))
        return false;
    // A shell folder nested inside root is cut out of it: for the root "C:\Data" and a shell
    // folder "C:\Data\Docs", "C:\Data\Docs\f" is refused.
    for (const std::wstring& s : system_)
        if (is_inside(s, root) && (same_folder(path, s) || is_inside(path, s)))
            return false;
    return true;
}

std::vector<std::wstring> ProductFolders::with_profile_of(const std::wstring& path,
                                                          const std::vector<std::wstring>& mine,
                                                          const std::wstring& relative) const {
    std::vector<std::wstring> folders = mine;
    // Adds the same relative folder in the profile that path lies in. For "C:\Users\v\Desktop\x",
    // that is "C:\Users\v\Desktop". When no further backslash follows, npos makes the user part
    // run to the end.
    if (!profiles_.empty() && is_inside(path, profiles_)) {
        const std::size_t start = profiles_.size() + (profiles_.back() == L'\\' ? 0 : 1);
        const std::wstring user = path.substr(start, path.find(L'\\', start) - start);
        folders.push_back(profiles_ + (profiles_.back() == L'\\' ? L"" : L"\\") + user + relative);
    }
    return folders;
}

bool ProductFolders::in_data_folder(const std::wstring& path) const {
    for (const std::wstring& d : with_profile_of(path, data_, dataInProfile_))
        if (within(path, d))
            return true;
    return false;
}

// Samples go to a folder of their own on the desktop, named after the product in every
// language of the installer ("Marquetta Examples", "Exemples Marquetta", ...).
bool ProductFolders::in_sample_folder(const std::wstring& path) const {
    for (const std::wstring& desktop : with_profile_of(path, desktops_, desktopInProfile_)) {
        if (!is_inside(path, desktop))
            continue;
        // The +1 skips the separator, and is_inside guarantees that path is long enough for it.
        const std::wstring rest = path.substr(desktop.size() + 1);
        const std::wstring name = rest.substr(0, rest.find(L'\\'));
        const std::wstring word = productWord();
        // A case-insensitive search for the product word anywhere in the first folder name below
        // the desktop.
        for (std::size_t i = 0; i + word.size() <= name.size(); ++i)
            if (iequals(std::wstring_view(name).substr(i, word.size()), word))
                return true;
    }
    return false;
}

bool ProductFolders::is_desktop(const std::wstring& folder) const {
    for (const std::wstring& d : with_profile_of(folder, desktops_, desktopInProfile_))
        if (same_folder(folder, d))
            return true;
    return false;
}

std::string ProductFolders::check(const CompleteUninstallLog& log, const std::wstring& self) const {
    // An update's log carries the earlier title too, and both must name this product.
    if (!names_this_product(log.title) ||
        (!log.previousTitle.empty() && !names_this_product(log.previousTitle)))
        return "it is the log of " + to_utf8(log.title) + ", not of " +
               to_utf8(productDisplayName());
    if (!is_plain(install_))
        return "its installation folder is not a full path";
    if (!is_inside(self, install_))
        return "this uninstaller does not lie in its installation folder " + to_utf8(install_);
    // A shortcut folder must lie strictly inside one of the start menus found at construction.
    if (!shortcuts_.empty()) {
        bool inMenu = false;
        for (const std::wstring& menu : startMenus_)
            inMenu = inMenu || is_inside(shortcuts_, menu);
        if (!is_plain(shortcuts_) || !inMenu)
            return "its shortcut folder " + to_utf8(shortcuts_) + " is not in a start menu";
    }
    for (const JournalEntry& entry : log.entries)
        if (std::string problem = check_entry(entry); !problem.empty())
            return problem;
    return {};
}

std::string ProductFolders::check_entry(const JournalEntry& entry) const {
    const std::wstring& p = entry.path;
    if (entry.kind > JournalEntry::desktop_shortcut)
        return {}; // the key, the registration and the DirectX step name no file
    // An empty path is accepted only on a record that failed, since the uninstaller skips those.
    if (p.empty()) {
        // A step that failed before it had a path, as a shortcut that could not be made.
        if (!entry.succeeded)
            return {};
        return "it holds a record without a path";
    }
    const std::string named = " " + to_utf8(p) + " ";
    if (!is_plain(p))
        return "it names" + named + "in a form the installation never writes";
    bool allowed = false;
    switch (entry.kind) {
    // An ancestor of the installation folder counts too: "C:\apps" for "C:\apps\m6", unless it is
    // a root or a protected folder.
    case JournalEntry::folder:
        // The folders made on the way to the installation and shortcut folders count too,
        // but never a system folder or one that holds one.
        allowed = !is_protected(p) &&
                  (within(p, install_) || (!shortcuts_.empty() && within(p, shortcuts_)) ||
                   in_data_folder(p) || in_sample_folder(p) || is_inside(install_, p) ||
                   (!shortcuts_.empty() && is_inside(shortcuts_, p)));
        break;
    case JournalEntry::file:
        // The package kinds 0 to 2 must lie in the installation folder. Kind 3 and kind 4 may lie
        // only in the data folders, or for samples also in the sample folders.
        switch (entry.detail) {
        case 0: // language library
        case 1: // main program
        case 2: // uninstaller
            allowed = within(p, install_);
            break;
        case 3: // shared data
            allowed = in_data_folder(p);
            break;
        case 4: // sample
            allowed = in_data_folder(p) || in_sample_folder(p);
            break;
        default: // redistributables are never recorded
            allowed = false;
        }
        break;
    case JournalEntry::menu_shortcut:
    case JournalEntry::uninstall_shortcut:
        // Directly in the shortcut folder, never in a subfolder of it.
        allowed = is_link_file(p) && !shortcuts_.empty() && same_folder(folder_of(p), shortcuts_);
        break;
    case JournalEntry::desktop_shortcut:
        // Directly on a desktop, this user's, the common one, or that of the profile the path lies
        // in.
        allowed = is_link_file(p) && is_desktop(folder_of(p));
        break;
    default:
        break;
    }
    if (!allowed)
        return "it names" + named + "outside the folders an installation of " +
               to_utf8(productDisplayName()) + " uses";
    return {};
}

} // namespace uninstall
