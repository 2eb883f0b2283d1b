// Inside the dialog layer: the message boxes, as win32's MessageBoxW shows them and as the
// test responder and the UI script see them.
#pragma once

#include "ui/window.h"

#include <wx/window.h>

#include <map>
#include <string>
#include <vector>

namespace ui::detail {

// Message boxes shown now (for the test responder).
struct BoxInfo {
    std::wstring text;
    std::wstring caption;
    UINT type = 0;
    std::vector<int> buttons; // the Windows results the box offers
    std::map<int, int> to_wx; // Windows result -> wx id
};
BoxInfo* box_for(const wxWindow* dialog);

// Shows a box (0 when the toolkit cannot run).
int show_box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

} // namespace ui::detail
