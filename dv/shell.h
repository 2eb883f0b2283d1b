// The shell services of the support library: the owner of its modal user interface and the
// user's Documents folder. (Shortcuts and the folder browser join this header.)
#pragma once

#include "win32/types.h"

#include <string>

namespace dv {

// The window that modal user interface of the library is owned by: the root owner of the
// active window; without one, the first top-level window of this thread whose root owner has
// a caption (WS_BORDER and WS_DLGFRAME); then that window's last active pop-up. Null when
// there is none.
win32::HWND get_owner_window();

// The user's Documents folder (made when missing), asked once and kept for the life of the
// program; empty when the shell has none.
const std::wstring& get_documents_folder();

} // namespace dv
