// Inside the dialog layer: the shell's folder dialog, as SHBrowseForFolderW runs it and the
// test helpers reach it.
#pragma once

#include "ui/window.h"
#include "win32/shellfolder.h"

#include <string>

namespace ui::detail {

// The folder dialog (ui/folder_dialog.cpp) as the test helpers reach it.
class FolderTree {
public:
    virtual ~FolderTree() = default;
    // Selects the folder (opening the folders above it) as a click of the user does, with
    // the selection notice; false when the tree has no such folder.
    virtual bool click(const std::wstring& path) = 0;
    virtual std::wstring selected() const = 0; // "" for the computer
    virtual bool is_expanded(const std::wstring& path) const = 0;
    virtual std::wstring prompt() const = 0;
};

// The folder dialog: SHBrowseForFolderW, and the BFFM_* messages sent to it (0 for another
// window or message).
win32::ITEMIDLIST* run_folder_dialog(const win32::BROWSEINFOW& info);
// A posted quit ends every folder dialog as cancelled, innermost first.
bool folder_dialogs_open();
void end_folder_dialogs();
win32::LRESULT folder_dialog_message(HWND window, UINT message, win32::WPARAM wParam,
                                     win32::LPARAM lParam);

} // namespace ui::detail
