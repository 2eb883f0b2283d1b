/*
 * Creates shell shortcuts through the link object and finds the owner window and folder that shell
 * calls need. create_shortcut builds every path in MAX_PATH buffers before COM is touched, then
 * initialises COM for its own call and balances that with CoUninitialize. get_owner_window
 * supplies the owner for get_documents_folder, which asks the shell once per process.
 */
#include "dv/shell.h"

#include "dv/paths.h"
#include "win32/com.h"
#include "win32/machine.h"
#include "win32/shelllink.h"
#include "win32/shlwapi.h"
#include "win32/sysinfo.h"
#include "win32/window.h"

#include <cwchar>

namespace dv {

using namespace win32;

namespace {

bool has_caption(HWND window) {
    auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    return (style & WS_CAPTION) == WS_CAPTION; // WS_BORDER and WS_DLGFRAME
}

// EnumThreadWindows callback: stores the first window whose root owner has a caption, and returns
// FALSE to stop the enumeration.
BOOL take_first_with_caption(HWND window, LPARAM param) {
    HWND root = GetAncestor(window, GA_ROOTOWNER);
    if (root && has_caption(root)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

bool create_shortcut(const std::wstring& target, const std::wstring& linkFolder,
                     const std::optional<std::wstring>& linkName, std::wstring* linkPath) {
    wchar_t workingFolder[MAX_PATH] = {};
    // "C:\Apps\tool.exe" leaves "C:\Apps"; a target without a folder part fails here.
    if (!copy_path(target, workingFolder) || !PathRemoveFileSpecW(workingFolder))
        return false;

    std::wstring name;
    if (linkName) {
        name = *linkName;
    } else {
        wchar_t file[MAX_PATH] = {};
        copy_path(target, file); // fits: checked above
        LPWSTR fileName = PathFindFileNameW(file);
        *PathFindExtensionW(fileName) = L'\0';
        name = fileName;
    }

    wchar_t path[MAX_PATH] = {};
    if (!PathCombineW(path, linkFolder.c_str(), name.c_str()))
        return false;
    const std::size_t length = std::wcslen(path);
    // ".lnk" and its terminator need 5 places, so length + 5 must not exceed MAX_PATH.
    if (length + 4 >= MAX_PATH)
        return false;
    std::wmemcpy(path + length, L".lnk", 5);

    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE means COM was already initialised in this mode; both results are balanced by the
    // CoUninitialize below.
    if (init != S_OK && init != S_FALSE)
        return false;

    IShellLinkW* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link));
    if (SUCCEEDED(hr)) {
        link->SetPath(target.c_str());
        link->SetWorkingDirectory(workingFolder);
        IPersistFile* file = nullptr;
        hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (SUCCEEDED(hr)) {
            hr = file->Save(path, TRUE);
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();

    // hr holds the first failing step, or else the result of the save.
    if (FAILED(hr))
        return false;
    if (linkPath)
        *linkPath = path;
    return true;
}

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
    // The lambda runs once; a failure is kept as an empty string and never asked again.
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
