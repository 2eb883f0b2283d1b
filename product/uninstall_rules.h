// What the uninstaller may touch: the folders an installation of the product uses, and the
// check of a whole uninstall log against them before anything is removed.
#pragma once

#include "journal/log_reader.h"

#include <string>
#include <vector>

namespace uninstall {

// The path as Windows resolves it ("." and "..", '/', trailing dots and blanks), without a
// trailing separator but a root's; empty when it is no full drive path.
std::wstring resolved_path(const std::wstring& path);
// Puts the log's folders and paths in the form Windows resolves them to (a folder typed with
// a trailing backslash or '/' is written so), which is what removing them would reach and
// what the folder rules compare. False, with what is wrong, for a path that is no full path
// of a drive.
bool resolve_paths(CompleteUninstallLog& log, std::string& problem);

// Whether `path` lies strictly inside `folder` (letter case ignored; a root folder such as
// "C:\" holds everything on its drive).
bool is_inside(const std::wstring& path, const std::wstring& folder);
// `path` without its last element; empty when it has none.
std::wstring folder_of(const std::wstring& path);

// The folders of this machine that an installation writes into or beside.
class ProductFolders {
public:
    // Reads the machine's shell folders once; `installFolder` and `shortcutFolder` come from
    // a log that `check` then accepts or refuses.
    ProductFolders(std::wstring installFolder, std::wstring shortcutFolder);

    // Empty when every record of `log` lies where the installation writes it and the log is
    // this product's, with `self` (this uninstaller) inside its installation folder; else
    // what is wrong, for the person.
    std::string check(const CompleteUninstallLog& log, const std::wstring& self) const;

private:
    std::string check_entry(const JournalEntry& entry) const;
    bool is_protected(const std::wstring& folder) const;
    // `path` is `root` or inside it, and no protected folder inside `root` holds it (an
    // installation folder at a drive's root does not give the system's folders away).
    bool within(const std::wstring& path, const std::wstring& root) const;
    bool in_data_folder(const std::wstring& path) const;
    bool in_sample_folder(const std::wstring& path) const;
    bool is_desktop(const std::wstring& folder) const;
    // `mine` and, when `path` lies in another person's profile, the folder at `relative` in
    // that profile: an installation made by someone else wrote its user data there.
    std::vector<std::wstring> with_profile_of(const std::wstring& path,
                                              const std::vector<std::wstring>& mine,
                                              const std::wstring& relative) const;

    std::wstring install_, shortcuts_;
    std::wstring profiles_; // the folder holding the profiles
    // The user's data and desktop folders relative to a profile, from their backslash.
    std::wstring dataInProfile_, desktopInProfile_;
    std::vector<std::wstring> data_;       // the publisher's folders under the data folders
    std::vector<std::wstring> desktops_;   // the common and the user's desktop
    std::vector<std::wstring> startMenus_; // the common and the user's start menu
    std::vector<std::wstring> system_;     // shell folders, never removed nor entered freely
};

} // namespace uninstall
