// Error codes as text: the system's messages for system codes and HRESULTs, the program's own
// codes that name a string resource, and the name a message box carries when it has no
// caption of its own. (Message boxes themselves and the message pump live with the windows.)
#pragma once

#include "win32/types.h"
#include "win32/window.h"

#include <string>

namespace dv {

// The program's own codes carry this bit; with kResourceCodeBit too, their low 16 bits are
// the absolute number of the string resource holding the message.
inline constexpr win32::DWORD kCustomerCodeBit = 0x20000000;
inline constexpr win32::DWORD kResourceCodeBit = 0x08000000;

// The system's message for a system error code or HRESULT in `language` (0: the system's
// choice; a language the system has no text in falls back to that), without trailing line
// breaks. A code without a message gives the text of E_FAIL, and that at worst "Error":
// never empty.
std::wstring get_error_text(win32::DWORD code, win32::LANGID language);

// The message for any code: the string resource of a program code (the text of E_FAIL when
// it is missing or empty, and for a program code without a resource), else the system's.
// Never empty.
std::wstring get_message_text(win32::DWORD code);

// What gives the application object's name while it exists; set by the application framework
// (null when there is none).
using AppNameSource = std::wstring (*)();
void set_app_name_source(AppNameSource source);

// The caption for a box without one: the application's name when it has one; else the
// running program's version display text ("bêta" written "beta" for a pre-release outside
// French); else the program's file name without folder and extension.
std::wstring get_app_display_name();

// What the application framework lends the message boxes and the pump, set by it while its
// application object exists (dv does not depend on the framework).
struct FrameworkHooks {
    win32::HWND (*main_window)() = nullptr;           // the application's main window
    bool (*pre_translate)(win32::MSG* msg) = nullptr; // true: the message is consumed
    void (*modal_state)(bool entering) = nullptr;     // a modal box begins or ends
};
void set_framework_hooks(const FrameworkHooks* hooks);

// A message box with the program's defaults. `text` and `caption` are strings, or numbers of
// string resources (below 0x10000, loaded by absolute number) given with MAKEINTRESOURCEW;
// null is no text / no caption. Owner: the framework's main window (its last active pop-up),
// else the active window; its top-level window is disabled for the time of the box. Without
// an icon in `type`, OK and OK-Cancel boxes get the exclamation mark and Yes-No(-Cancel)
// boxes the question mark; right-to-left reading when the owner is laid out right to left
// or, without owner, when the user's default language is written right to left. Caption:
// the given one, else get_app_display_name. Returns the button pressed.
int message_box(const wchar_t* text, const wchar_t* caption, win32::UINT type);
int message_box(const std::wstring& text, win32::UINT type);

// Whether a box owned by `owner` reads right to left: the owner is laid out right to left, or,
// without owner, the user's default language is written right to left.
bool reads_right_to_left(win32::HWND owner);

// The message of `code` (get_message_text) in an exclamation box without caption.
void show_error(win32::DWORD code);

// Dispatches what waits in the thread's queue without waiting for more. A quit message
// ends the pumping and is posted again with its exit code, so the main loop still sees it.
void pump_messages();

} // namespace dv
