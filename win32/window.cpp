/*
 * Implements the Windows window and message-queue calls on top of whichever WindowSystem is in
 * use, and answers "no window" when there is none. Most window queries first fetch the window's
 * WindowFacts through facts_of. They then either derive the Windows answer from those facts or
 * forward the call to the window system. The thread's posted quit lives in thread-local state:
 * PostQuitMessage sets it and notifies the window system, and PeekMessageW hands it out as WM_QUIT
 * only when no host event is pending. A pending host event comes back as a WM_NULL message marked
 * with kHostEvent, which DispatchMessageW recognizes and passes back to the window system.
 */
#include "win32/window.h"

#include "win32/error.h"
#include "win32/text.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

// Defined by ui/ when it is linked in; a program without ui/ has no window system.
extern "C" win32::WindowSystem* dv_ui_window_system() __attribute__((weak));

namespace win32 {

namespace {

// Set by set_window_system; while null, window_system falls back to the weak ui/ hook.
WindowSystem* g_system = nullptr;

// The marker of a host event in a MSG: DispatchMessageW hands it back to the window system.
constexpr LPARAM kHostEvent = 0x44564845; // "DVHE"

// One quit waits per thread; a second PostQuitMessage before it is taken replaces the code.
struct PostedQuit {
    bool waiting = false;
    int code = 0;
};
thread_local PostedQuit t_quit;

// Sets ERROR_INVALID_WINDOW_HANDLE for a null handle, a missing window system or an unknown
// window, so callers only return their own failure value.
bool facts_of(HWND window, WindowFacts& out) {
    WindowSystem* system = window_system();
    if (!window || !system || !system->facts(window, out)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

} // namespace

void set_window_system(WindowSystem* system) {
    g_system = system;
}

WindowSystem* window_system() {
    if (g_system)
        return g_system;
    // The weak symbol's address is null when ui/ is not linked, so it is tested before being
    // called.
    return dv_ui_window_system ? dv_ui_window_system() : nullptr;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (WindowSystem* system = window_system()) {
        int result =
            system->message_box(owner, text ? text : L"", caption ? caption : L"Error", type);
        // A zero result means the window system could not show a box, so the text falls through to
        // stderr.
        if (result != 0)
            return result;
    }
    std::string line = to_utf8(caption ? caption : L"Error") + ": " + to_utf8(text ? text : L"");
    std::fprintf(stderr, "%s\n", line.c_str());
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}

HWND GetActiveWindow() {
    WindowSystem* system = window_system();
    return system ? system->active_window() : nullptr;
}

HWND GetParent(HWND window) {
    WindowFacts f;
    if (!facts_of(window, f))
        return nullptr;
    // A child reports its parent, a top-level window its owner.
    return (f.style & WS_CHILD) ? f.parent : f.owner;
}

HWND GetWindow(HWND window, UINT command) {
    WindowFacts f;
    if (!facts_of(window, f))
        return nullptr;
    if (command == GW_OWNER)
        return (f.style & WS_CHILD) ? nullptr : f.owner;
    // Only GW_OWNER is served; every other command fails.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

HWND GetAncestor(HWND window, UINT flags) {
    WindowFacts f;
    if (!facts_of(window, f))
        return nullptr;
    if (flags == GA_PARENT)
        return (f.style & WS_CHILD) ? f.parent : nullptr;
    // Up through the parents to the top-level window, then (GA_ROOTOWNER) through owners.
    HWND at = window;
    // The guard stops the climb after 1000 steps, so a parent cycle cannot loop forever; after the
    // loop f holds the facts of at.
    for (int guard = 0; guard < 1000 && (f.style & WS_CHILD) && f.parent; ++guard) {
        at = f.parent;
        if (!facts_of(at, f))
            return nullptr;
    }
    if (flags == GA_ROOT)
        return at;
    // Any flag other than GA_PARENT and GA_ROOT continues from the root through its owners.
    for (int guard = 0; guard < 1000 && f.owner; ++guard) {
        at = f.owner;
        if (!facts_of(at, f))
            return nullptr;
    }
    return at;
}

HWND GetLastActivePopup(HWND window) {
    WindowFacts f;
    if (!facts_of(window, f))
        return nullptr;
    // A window with no recorded popup answers with itself.
    return f.last_active_popup ? f.last_active_popup : window;
}

BOOL IsWindow(HWND window) {
    WindowFacts f;
    WindowSystem* system = window_system();
    // Unlike facts_of, this test leaves the last error untouched.
    return window && system && system->facts(window, f);
}

BOOL IsWindowEnabled(HWND window) {
    WindowFacts f;
    return facts_of(window, f) && f.enabled;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    WindowFacts f;
    if (!facts_of(window, f))
        return FALSE;
    window_system()->enable(window, enable != FALSE);
    // The answer comes from facts read before the change: TRUE when the window was disabled.
    return f.enabled ? FALSE : TRUE;
}

LONG GetWindowLongW(HWND window, int index) {
    WindowFacts f;
    if (!facts_of(window, f))
        return 0;
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG>(f.style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(f.ex_style);
    case GWL_ID:
        return f.id;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

BOOL EnumThreadWindows(DWORD thread, WNDENUMPROC callback, LPARAM param) {
    WindowSystem* system = window_system();
    if (!system || !callback)
        return FALSE;
    bool any = false;
    // Windows the system no longer knows are skipped; the result is TRUE when at least one window
    // of the thread reached the callback, even if it stopped the walk.
    for (HWND w : system->top_level_windows()) {
        WindowFacts f;
        if (!system->facts(w, f) || f.thread != thread)
            continue;
        any = true;
        if (!callback(w, param))
            break;
    }
    return any ? TRUE : FALSE;
}

DWORD GetCurrentThreadId() {
    // The kernel's thread id, read with the gettid system call.
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* process) {
    WindowFacts f;
    if (!facts_of(window, f))
        return 0;
    if (process)
        *process = static_cast<DWORD>(::getpid());
    return f.thread;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        // Icons are a fixed 32 pixels; every other metric answers 0.
        return 32;
    default:
        return 0;
    }
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowFacts f;
    if (!facts_of(window, f))
        return 0;
    return window_system()->send_message(window, message, wParam, lParam);
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    WindowFacts f;
    if (!facts_of(window, f))
        return FALSE;
    return window_system()->set_window_text(window, text ? text : L"") ? TRUE : FALSE;
}

namespace {

int copy_out(const std::wstring& from, LPWSTR to, int max_count) {
    if (!to || max_count <= 0)
        return 0;
    // One character is kept for the terminator: a 10-character text with max_count 4 copies 3,
    // writes the terminator at index 3 and returns 3.
    std::size_t n = std::min<std::size_t>(from.size(), static_cast<std::size_t>(max_count) - 1);
    from.copy(to, n);
    to[n] = L'\0';
    return static_cast<int>(n);
}

// Depth-first, so each child is followed by all its descendants before its next sibling; go_on is
// shared so a FALSE at any depth ends every level.
void enum_children(WindowSystem* system, HWND parent, WNDENUMPROC callback, LPARAM param,
                   bool& go_on) {
    for (HWND child : system->child_windows(parent)) {
        if (!go_on)
            return;
        if (!callback(child, param)) {
            go_on = false;
            return;
        }
        enum_children(system, child, callback, param, go_on);
    }
}

} // namespace

int GetWindowTextW(HWND window, LPWSTR text, int max_count) {
    WindowFacts f;
    std::wstring value;
    if (!facts_of(window, f) || !window_system()->window_text(window, value))
        return 0;
    return copy_out(value, text, max_count);
}

int GetClassNameW(HWND window, LPWSTR name, int max_count) {
    WindowFacts f;
    if (!facts_of(window, f))
        return 0;
    // Unlike GetWindowTextW, a missing or empty buffer sets a last error here.
    if (!name || max_count <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return copy_out(f.class_name, name, max_count);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param) {
    WindowFacts f;
    if (!callback || !facts_of(parent, f))
        return FALSE;
    bool go_on = true;
    enum_children(window_system(), parent, callback, param, go_on);
    // TRUE even when the callback stopped the walk early.
    return TRUE;
}

namespace {
// One layout for the whole process, not per thread.
DWORD g_layout = 0;
}

BOOL SetProcessDefaultLayout(DWORD layout) {
    // Any bit other than LAYOUT_RTL is refused: 0x3 fails, while 0 and 0x1 are stored.
    if (layout & ~LAYOUT_RTL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_layout = layout;
    return TRUE;
}

BOOL GetProcessDefaultLayout(DWORD* layout) {
    if (!layout) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    *layout = g_layout;
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    // Recorded before notifying the system, so a modal loop ended by quit_posted already finds the
    // quit through take_posted_quit.
    t_quit = {true, exitCode};
    if (WindowSystem* system = window_system())
        system->quit_posted(exitCode);
}

// With remove false the caller sees the code and the quit stays waiting, as PeekMessageW does for
// PM_NOREMOVE.
bool take_posted_quit(int& exit_code, bool remove) {
    if (!t_quit.waiting)
        return false;
    exit_code = t_quit.code;
    if (remove)
        t_quit.waiting = false;
    return true;
}

BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT remove) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *msg = MSG{};
    WindowSystem* system = window_system();
    // A host event takes priority over a posted quit and is reported whatever the remove flag; it
    // is handled only when this MSG reaches DispatchMessageW.
    if (system && system->host_event_pending()) {
        msg->message = WM_NULL;
        msg->lParam = kHostEvent;
        return TRUE;
    }
    int code = 0;
    if (take_posted_quit(code, (remove & PM_REMOVE) != 0)) {
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(code);
        return TRUE;
    }
    return FALSE;
}

// Always FALSE, so callers never see a WM_CHAR produced here.
BOOL TranslateMessage(const MSG*) {
    // Key messages are translated to characters by the host toolkit itself.
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    // Every other message is ignored and answered with 0.
    if (msg && msg->message == WM_NULL && msg->lParam == kHostEvent)
        if (WindowSystem* system = window_system())
            system->dispatch_host_event();
    return 0;
}

} // namespace win32
