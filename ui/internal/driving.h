// Inside the dialog layer: controls driven as the user would, shared by the test helpers and
// the UI script.
#pragma once

#include "ui/dialog.h"
#include "ui/window.h"

#include <string>

namespace ui::detail {

// Controls driven as the user would, through each control's own toolkit event so that the
// layer's routing runs (the test helpers and the UI script share them). False: no such
// control in `dialog`, or it is disabled.
bool click(Dialog& dialog, int id);
bool select(Dialog& dialog, int id, int index);              // CBN_SELCHANGE follows
bool type(Dialog& dialog, int id, const std::wstring& text); // stops at the edit's limit
// VK_RETURN, VK_ESCAPE, or Alt+Space (0x20 with `alt`), as the dialog's key handler sees it.
void press_key(Dialog& dialog, int virtualKey, bool alt = false);
void close_box(Dialog& dialog);
// Runs what is waiting in the toolkit's queue (bounded).
void flush();
// A PNG of the window drawn from the window itself. False when it could not be made.
bool save_screenshot(Window& window, const std::string& path);

} // namespace ui::detail
