#include "dv/shell.h"

#include "win32/machine.h"
#include "win32/sysinfo.h"
#include "win32/window.h"

namespace dv {

using namespace win32;

namespace {

bool has_caption(HWND window) {
    auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    return (style & WS_CAPTION) == WS_CAPTION; // WS_BORDER and WS_DLGFRAME
}

BOOL take_first_with_caption(HWND window, LPARAM param) {
    HWND root = GetAncestor(window, GA_ROOTOWNER);
    if (root && has_caption(root)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND get_owner_window() {
    HWND window = GetActiveWindow();
    if (window)
        window = GetAncestor(window, GA_ROOTOWNER);
    else
        EnumThreadWindows(GetCurrentThreadId(), take_first_with_caption,
                          reinterpret_cast<LPARAM>(&window));
    return window ? GetLastActivePopup(window) : nullptr;
}

const std::wstring& get_documents_folder() {
    static const std::wstring folder = [] {
        wchar_t path[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(get_owner_window(), CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr,
                                    SHGFP_TYPE_CURRENT, path)))
            return std::wstring();
        return std::wstring(path);
    }();
    return folder;
}

} // namespace dv
