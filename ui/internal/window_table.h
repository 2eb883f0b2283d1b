// Inside the dialog layer: the one table of windows behind the handles, and the dialogs in
// their modal loops.
#pragma once

#include "ui/dialog.h"
#include "ui/window.h"

#include <wx/window.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ui::detail {

enum class Kind {
    TopLevel, // a top-level dialog
    Child,    // a child dialog (page)
    Button,
    Check,
    Radio,
    Group,
    Text,    // static text
    Picture, // SS_BITMAP, SS_ICON
    Rect,    // SS_WHITERECT and the like
    Line,    // SS_ETCHEDHORZ / SS_ETCHEDVERT
    Edit,
    ImageCombo,
    Combo,
    Progress,
    Tree, // the folder dialog's tree
    Other,
};

class FolderTree;

struct Record {
    HWND hwnd = nullptr;
    wxWindow* wx = nullptr;
    Kind kind = Kind::Other;
    int id = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    HWND parent = nullptr; // child windows
    HWND owner = nullptr;  // top-level windows
    DWORD thread = 0;
    Dialog* dialog = nullptr; // the dialog object of a dialog window
    std::size_t order = 0;    // creation order
    bool minimized = false;
    // Edit
    UINT limit = 0;
    UINT margin_left = 1, margin_right = 1;
    // Combo box
    const ImageList* images = nullptr;
    int dropped_width = 0;
    std::vector<ComboItem> items;
    // Progress
    int range_low = 0, range_high = 100, pos = 0;
    // Picture
    Image image;
    // The folder dialog's own window
    FolderTree* folder = nullptr;
};

// The Windows class name of a window of the layer.
std::wstring class_name_of(const Record& r);

// The one table of windows (function-local: usable from static initialisation).
Record* find(HWND hwnd);
Record* find(const wxWindow* window);
HWND add(wxWindow* window, Kind kind, int id, DWORD style, DWORD ex_style, HWND parent, HWND owner);
void remove(HWND hwnd);
std::vector<Record*> children_of(HWND parent); // in creation order
std::vector<Record*> top_levels();             // in creation order
std::vector<Record*> all_records();
// The most recently shown top-level window that is still shown.
HWND active_top_level();
void shown(HWND hwnd, bool visible);
// The most recently shown window still shown that `window` owns, directly or through others.
HWND last_shown_owned_by(HWND window);

// Modal dialogs in their loops (innermost last), ended with -1 when a quit is posted.
void modal_entered(Dialog* dialog);
void modal_left(Dialog* dialog);
std::size_t modal_depth();
const std::vector<Dialog*>& modal_dialogs(); // innermost last

} // namespace ui::detail
