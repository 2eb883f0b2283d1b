// Shell services of the publisher's library: shortcuts made through the shell's link object,
// the folder dialog that proposes a sub-folder, the owner of the library's modal user
// interface and the user's Documents folder.
//
// Errors: create_shortcut answers true or false only; a failure is never shown to the user
// (the installation sequence logs "Failed" for its step). The browse operations show their
// own error boxes (dv/folder_browser.h) and answer an empty folder for a failure or a cancel.
// COM is initialised (single-threaded apartment) and uninitialised by each call itself; a
// thread already in that mode is fine.
#pragma once

#include "win32/types.h"

#include <optional>
#include <string>

namespace dv {

// Writes the link `linkFolder`\`linkName`.lnk to `target`, working in the target's folder.
// Without `linkName`, the target's file name without its extension names the link. The link
// folder must exist; an existing link of the same name is replaced. True when the link file
// was written; then `linkPath`, when given, receives its path. False when the target has no
// folder part, a path does not fit MAX_PATH, COM cannot be initialised on this thread (or is
// in the other mode), or the link object, its file interface or the save fails.
bool create_shortcut(const std::wstring& target, const std::wstring& linkFolder,
                     const std::optional<std::wstring>& linkName = std::nullopt,
                     std::wstring* linkPath = nullptr);

// The folder dialog over the whole namespace, starting from `folder` (a relative or empty one:
// the Documents folder) and proposing the sub-folder `suffix` (ignored unless every character
// may stand in a path; without one there is no edit box) below each selection. Returns the
// chosen folder, empty when cancelled or failed; on success `folder` becomes the chosen
// folder without the proposal.
std::wstring browse_for_folder(std::wstring& folder, const std::wstring& suffix,
                               const std::wstring& title);
// The same below the all-users Programs menu, typed folders taken relative to the all-users
// Start Menu and refused outside it. On success `relative` receives the chosen folder
// relative to the Start Menu ("" for the Start Menu itself).
std::wstring browse_for_menu_folder(std::wstring& folder, const std::wstring& suffix,
                                    const std::wstring& title, std::wstring& relative);

// The window that modal user interface of the library is owned by: the root owner of the
// active window; without one, the first top-level window of this thread whose root owner has
// a caption (WS_BORDER and WS_DLGFRAME); then that window's last active pop-up. Null when
// there is none.
win32::HWND get_owner_window();

// The user's Documents folder (made when missing), asked once and kept for the life of the
// program; empty when the shell has none.
const std::wstring& get_documents_folder();

} // namespace dv
