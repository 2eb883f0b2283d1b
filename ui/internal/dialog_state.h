// Inside the dialog layer: a dialog's state behind its public class, and the layer's reach
// into the protected handlers (the test helpers use it too).
#pragma once

#include "ui/dialog.h"
#include "ui/template.h"
#include "ui/window.h"

#include <wx/window.h>

#include <map>
#include <memory>

namespace ui {

struct Dialog::State {
    DialogTemplate templ;
    wxWindow* wx = nullptr;
    bool top_level = false;
    bool modal = false;
    bool ended = false;
    int result = -1;
    int def_id = win32::IDOK;
    bool has_menu = false;
    Menu menu;
    Image icon_big, icon_small;
    std::map<HWND, std::unique_ptr<Window>> wrappers;
};

struct DialogAccess {
    static bool command(Dialog& d, win32::WORD code, int id) { return d.OnCommand(code, id); }
    static void sys_command(Dialog& d, UINT id) { d.OnSysCommand(id, 0); }
    static void init_menu(Dialog& d, Menu* m) { d.OnInitMenuPopup(m, 0, true); }
    static bool paint(Dialog& d, PaintContext& dc) { return d.OnPaint(dc); }
    static void minmax(Dialog& d, win32::MINMAXINFO* info) { d.OnGetMinMaxInfo(info); }
    static Dialog::State* state(Dialog& d) { return d.state_.get(); }
    static bool init(Dialog& d) { return d.OnInitDialog(); }
};

} // namespace ui
