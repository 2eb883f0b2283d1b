/*
 * Turns error codes into text and shows message boxes with the program's defaults. system_text
 * asks FormatMessageW, retrying in the system's language; get_error_text falls back to the text of
 * E_FAIL and then "Error", and get_message_text sends program codes to string resources. The
 * framework registers a name source and its hooks through the two setters, and file-scope pointers
 * keep them for get_app_display_name, message_box and pump_messages. message_box takes its owner
 * from safe_owner, keeps that owner's top-level window disabled while MessageBoxW runs, and
 * reports the modal state to the hooks before and after.
 */
#include "dv/messages.h"

#include "dv/language.h"
#include "dv/sysinfo.h"
#include "win32/error.h"
#include "win32/memory.h"
#include "win32/message.h"
#include "win32/module.h"
#include "win32/shlwapi.h"

namespace dv {

using namespace win32;

namespace {

constexpr DWORD kEFail = 0x80004005u;
constexpr DWORD VS_FF_PRERELEASE = 0x02;
constexpr WORD LANG_FRENCH = 0x0C;

// The system's text, or nothing (no message, or no memory for it).
bool system_text(DWORD code, LANGID language, std::wstring& out) {
    constexpr DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    LPWSTR buffer = nullptr;
    // Language 0 lets the system choose when the requested language has no text.
    DWORD length = FormatMessageW(flags, nullptr, code, language, reinterpret_cast<LPWSTR>(&buffer),
                                  0, nullptr);
    if (length == 0 && GetLastError() == ERROR_RESOURCE_LANG_NOT_FOUND)
        length =
            FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return false;
    out.assign(buffer, length);
    // Memory from FORMAT_MESSAGE_ALLOCATE_BUFFER belongs to the caller and is freed with LocalFree
    // once copied.
    LocalFree(buffer);
    // System messages end in a line break: "Access denied.\r\n" becomes "Access denied.".
    while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r'))
        out.pop_back();
    return true;
}

AppNameSource g_app_name_source = nullptr;

} // namespace

std::wstring get_error_text(DWORD code, LANGID language) {
    std::wstring text;
    if (system_text(code, language, text))
        return text;
    // The code != kEFail test avoids asking for E_FAIL twice.
    if (code != kEFail && system_text(kEFail, language, text))
        return text;
    return L"Error";
}

std::wstring get_message_text(DWORD code) {
    // Codes without the customer bit are system codes or HRESULTs, read in the system's language.
    if (!(code & kCustomerCodeBit))
        return get_error_text(code, 0);
    if (code & kResourceCodeBit) {
        // LOWORD keeps the low 16 bits: code 0x28000065 loads string 0x65.
        std::wstring text = LoadResourceString(LOWORD(code));
        if (!text.empty())
            return text;
    }
    return get_error_text(kEFail, 0);
}

void set_app_name_source(AppNameSource source) {
    g_app_name_source = source;
}

std::wstring get_app_display_name() {
    if (g_app_name_source) {
        std::wstring name = g_app_name_source();
        if (!name.empty())
            return name;
    }
    FileVersionInfo info;
    info.request = FileVersionInfo::DisplayText | FileVersionInfo::FileFlags;
    if (read_version_info(info, nullptr)) {
        std::wstring name = info.displayText;
        // Both the pre-release flag and a user language other than French are needed before "bêta"
        // is rewritten.
        if ((info.fileFlags & VS_FF_PRERELEASE) && PRIMARYLANGID(CurrentLangId()) != LANG_FRENCH) {
            auto at = name.find(L"bêta");
            if (at != std::wstring::npos)
                name.replace(at, 4, L"beta");
        }
        return name;
    }
    // Last resort: "C:\Tools\viewer.exe" gives "viewer.exe", then the extension ".exe" is cut off,
    // leaving "viewer".
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = PathFindFileNameW(path);
    const std::wstring extension = PathFindExtensionW(name.c_str());
    name.resize(name.size() - extension.size());
    return name;
}

} // namespace dv

// ---- message boxes and the pump -------------------------------------------------------------

#include "dv/language.h"
#include "win32/resource.h"
#include "win32/window.h"

namespace dv {

using namespace win32;

namespace {

const FrameworkHooks* g_hooks = nullptr;

// A string given as text or as the number of a string resource.
std::wstring text_or_resource(const wchar_t* value) {
    if (!value)
        return {};
    if (IS_INTRESOURCE(value))
        return LoadResourceString(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value)));
    return value;
}

// The owner for a box of the program: a child never owns a pop-up, so climb to its
// top-level window, then take that window's last active pop-up. The top-level window is
// disabled for the box (and reported in `top`) unless it is the owner itself.
HWND safe_owner(HWND& top) {
    top = nullptr;
    // The framework's main window comes first; without hooks or a main window, the active window.
    HWND window = g_hooks && g_hooks->main_window ? g_hooks->main_window() : nullptr;
    if (!window)
        window = GetActiveWindow();
    // Climbs out of child windows to the first window that may own a pop-up.
    while (window && (static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & WS_CHILD))
        window = GetParent(window);
    HWND root = window;
    // GetParent also returns the owner of a pop-up, so this walks up through owners to the
    // top-level root.
    for (HWND up = window; up; up = GetParent(up))
        root = up;
    if (window)
        window = GetLastActivePopup(window);
    // A root that is already disabled is left alone, so the box never enables a window it did not
    // disable; a root that is itself the owner stays enabled for the box.
    if (root && IsWindowEnabled(root) && root != window) {
        top = root;
        EnableWindow(root, FALSE);
    }
    return window;
}

} // namespace

void set_framework_hooks(const FrameworkHooks* hooks) {
    g_hooks = hooks;
}

bool reads_right_to_left(HWND owner) {
    return owner ? (static_cast<DWORD>(GetWindowLongW(owner, GWL_EXSTYLE)) & WS_EX_LAYOUTRTL) != 0
                 : IsRightToLeft(LanguageFromUserDefault(SupportedLanguageMask));
}

int message_box(const wchar_t* text, const wchar_t* caption, UINT type) {
    HWND top = nullptr;
    HWND owner = safe_owner(top);
    if (g_hooks && g_hooks->modal_state)
        g_hooks->modal_state(true);
    // A separate pop-up owner is enabled so that the box it owns can be used.
    if (owner && owner != top)
        EnableWindow(owner, TRUE);
    if (!(type & MB_ICONMASK)) {
        UINT buttons = type & MB_TYPEMASK;
        if (buttons == MB_OK || buttons == MB_OKCANCEL)
            type |= MB_ICONEXCLAMATION;
        else if (buttons == MB_YESNOCANCEL || buttons == MB_YESNO)
            type |= MB_ICONQUESTION;
    }
    if (reads_right_to_left(owner))
        type |= MB_RTLREADING;
    std::wstring body = text_or_resource(text);
    std::wstring title = text_or_resource(caption);
    if (title.empty())
        title = get_app_display_name();
    int result = MessageBoxW(owner, body.c_str(), title.c_str(), type);
    // Only the window that safe_owner disabled is enabled again.
    if (top)
        EnableWindow(top, TRUE);
    if (g_hooks && g_hooks->modal_state)
        g_hooks->modal_state(false);
    return result;
}

int message_box(const std::wstring& text, UINT type) {
    return message_box(text.c_str(), nullptr, type);
}

void show_error(DWORD code) {
    message_box(get_message_text(code).c_str(), nullptr, MB_ICONEXCLAMATION);
}

void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        // A message the hook consumes is neither translated nor dispatched.
        if (g_hooks && g_hooks->pre_translate && g_hooks->pre_translate(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace dv
