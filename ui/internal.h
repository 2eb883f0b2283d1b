// Inside the dialog layer: the windows behind the handles. Only ui/ sources include this.
#pragma once

#include "ui/dialog.h"
#include "ui/template.h"
#include "ui/window.h"
#include "win32/shellfolder.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/window.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ui {

struct Image::Data {
    wxImage image;
};

namespace detail {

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

// The folder dialog (ui/folder_dialog.cpp) as the test helpers reach it.
class FolderTree {
public:
    virtual ~FolderTree() = default;
    // Selects the folder (opening the folders above it) as a click of the user does, with
    // the selection notice; false when the tree has no such folder.
    virtual bool click(const std::wstring& path) = 0;
    virtual std::wstring selected() const = 0; // "" for the computer
    virtual bool is_expanded(const std::wstring& path) const = 0;
    virtual std::wstring prompt() const = 0;
};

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

wxString to_wx(const std::wstring& text);
std::wstring from_wx(const wxString& text);
wxBitmap to_bitmap(const Image& image, int cx = 0, int cy = 0);
// The font of dialogs (the stand-in for 8-point MS Shell Dlg).
const wxFont& dialog_font();

// Message boxes shown now (for the test responder).
struct BoxInfo {
    std::wstring text;
    std::wstring caption;
    UINT type = 0;
    std::vector<int> buttons; // the Windows results the box offers
    std::map<int, int> to_wx; // Windows result -> wx id
};
BoxInfo* box_for(const wxWindow* dialog);

// The folder dialog: SHBrowseForFolderW, and the BFFM_* messages sent to it (0 for another
// window or message).
win32::ITEMIDLIST* run_folder_dialog(const win32::BROWSEINFOW& info);
// A posted quit ends every folder dialog as cancelled, innermost first.
bool folder_dialogs_open();
void end_folder_dialogs();
win32::LRESULT folder_dialog_message(HWND window, UINT message, win32::WPARAM wParam,
                                     win32::LPARAM lParam);

// Modal dialogs in their loops (innermost last), ended with -1 when a quit is posted.
void modal_entered(Dialog* dialog);
void modal_left(Dialog* dialog);
std::size_t modal_depth();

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

// The UI script and its log (ui/autopilot.cpp), switched on by the environment.
// Called by StartHost before the toolkit starts: reads the script (a malformed one ends the
// process), then once it runs: starts playing it.
void autopilot_load();
void autopilot_start();
void autopilot_no_display(); // a script without a display ends the process
// Events for the log: a box and its answer (0: none), a dialog or page "shown", a dialog
// "ended" with its result.
void autopilot_box(const BoxInfo& box, int answer);
void autopilot_dialog(const Dialog& dialog, bool child, const char* event, int result = 0);

} // namespace detail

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

// The layer's own reach into the protected handlers (the test helpers use it too).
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
