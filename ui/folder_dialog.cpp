// The shell's folder dialog: a tree of the machine's drives and folders (or of the root's
// sub-tree), an optional edit box, OK and Cancel, talking to the program's callback with the
// BFFM_* notices and messages.
#include "ui/internal/folder_dialog.h"
#include "ui/application.h"
#include "ui/internal/driving.h"
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"

#include "win32/com.h"
#include "win32/files.h"
#include "win32/locale.h"
#include "win32/shlwapi.h"
#include "win32/text.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace ui::detail {

using namespace win32;

namespace {

// The non-empty names between backslashes (a doubled or trailing backslash separates nothing).
std::vector<std::wstring> components(const std::wstring& path) {
    std::vector<std::wstring> out;
    std::wstring name;
    for (wchar_t c : path + L'\\') {
        if (c != L'\\')
            name += c;
        else if (!name.empty())
            out.push_back(std::exchange(name, {}));
    }
    return out;
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    auto x = components(a), y = components(b);
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (upper(x[i]) != upper(y[i]))
            return false;
    return true;
}

// `path` is `folder` or lies below it.
bool within(const std::wstring& path, const std::wstring& folder) {
    // Comparison is by whole names, so C:\ab is not within C:\a; an empty folder has no names, so
    // every path lies within it.
    auto p = components(path), f = components(folder);
    if (p.size() < f.size())
        return false;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (upper(p[i]) != upper(f[i]))
            return false;
    return true;
}

// Accepts a drive path such as C:\x or a path starting with two backslashes; C: alone or C:x is
// refused.
bool is_full_path(const std::wstring& text) {
    return (text.size() >= 3 && text[1] == L':' && text[2] == L'\\') ||
           (text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\');
}

std::wstring join(const std::wstring& folder, const std::wstring& name) {
    return folder.empty() || folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

// The sub-folders of a folder, sorted as the shell shows them.
std::vector<std::wstring> sub_folders(const std::wstring& folder) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW data;
    // A folder that cannot be listed yields no sub-folders, so it shows no expand button and
    // open_path cannot reach below it.
    HANDLE find = FindFirstFileW(join(folder, L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return out;
    do {
        std::wstring name = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
            out.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Sorted on the upper-cased names, so case does not affect the order.
    std::sort(out.begin(), out.end(),
              [](const std::wstring& a, const std::wstring& b) { return upper(a) < upper(b); });
    return out;
}

std::vector<std::wstring> drive_roots() {
    std::vector<std::wstring> out;
    wchar_t buffer[128] = {};
    // The buffer holds NUL-separated roots ended by an empty string; when they need more than 128
    // characters n reports the size needed and nothing is listed, and on failure n is 0 and the
    // zeroed buffer lists nothing either.
    DWORD n = GetLogicalDriveStringsW(128, buffer);
    for (const wchar_t* at = buffer; n < 128 && *at; at += std::wcslen(at) + 1)
        out.emplace_back(at);
    return out;
}

// Item data the tree keeps for each folder: the path that open_path and selected read back, and
// whether fill has already listed its children.
struct Node : wxTreeItemData {
    explicit Node(std::wstring p) : path(std::move(p)) {}
    std::wstring path; // "" for the computer
    // Set before the children are added, so fill lists each folder at most once.
    bool filled = false;
};

class FolderDialog : public wxDialog, public FolderTree {
public:
    FolderDialog(wxWindow* owner, HWND owner_hwnd, const BROWSEINFOW& info)
        : wxDialog(owner, wxID_ANY, "Browse For Folder", wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER |
                       (owner ? 0 : wxDIALOG_NO_PARENT)),
          info_(info) {
        // When the process default layout is right-to-left, the dialog and, once the sizer has
        // placed them, its children are mirrored, and the window table gets WS_EX_LAYOUTRTL.
        DWORD layout = 0;
        GetProcessDefaultLayout(&layout);
        const bool rtl = (layout & LAYOUT_RTL) != 0;
        SetFont(dialog_font());
        if (rtl)
            SetLayoutDirection(wxLayout_RightToLeft);
        // Each control is also entered in the window table with a Win32 kind, id and style, giving
        // it an HWND that lookups by handle and by dialog item id can find.
        hwnd_ = add(this, Kind::TopLevel, 0, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                    rtl ? WS_EX_LAYOUTRTL : 0, nullptr, owner_hwnd);
        // Lets folder_dialog_message reach this object from the dialog's HWND.
        find(hwnd_)->folder = this;

        auto* sizer = new wxBoxSizer(wxVERTICAL);
        if (info.lpszTitle && *info.lpszTitle) {
            prompt_ = info.lpszTitle;
            auto* text = new wxStaticText(this, wxID_ANY, to_wx(prompt_));
            add(text, Kind::Text, -1, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, hwnd_, nullptr);
            sizer->Add(text, 0, wxEXPAND | wxALL, 8);
        }
        tree_ = new wxTreeCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(300, 300),
                               wxTR_HAS_BUTTONS | wxTR_SINGLE | wxTR_LINES_AT_ROOT);
        add(tree_, Kind::Tree, 0x3741, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, hwnd_,
            nullptr);
        sizer->Add(tree_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
        if (info.ulFlags & BIF_EDITBOX) {
            edit_ = new wxTextCtrl(this, wxID_ANY);
            add(edit_, Kind::Edit, 0x3744, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0,
                hwnd_, nullptr);
            sizer->Add(edit_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
        }
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        ok_ = new wxButton(this, wxID_ANY, "OK");
        add(ok_, Kind::Button, IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0,
            hwnd_, nullptr);
        auto* cancel = new wxButton(this, wxID_ANY, "Cancel");
        add(cancel, Kind::Button, IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, hwnd_, nullptr);
        buttons->Add(ok_, 0, wxRIGHT, 6);
        buttons->Add(cancel);
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
        SetSizerAndFit(sizer);
        if (rtl)
            for (wxWindow* child : GetChildren())
                child->SetLayoutDirection(wxLayout_RightToLeft);

        // The root is filled and selected before any handler is bound, so building the tree sends
        // no BFFM_SELCHANGED.
        make_root();
        tree_->Bind(wxEVT_TREE_ITEM_EXPANDING, [this](wxTreeEvent& e) { fill(e.GetItem()); });
        tree_->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent&) { selection_changed(); });
        ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { press_ok(); });
        cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
        // BFFM_INITIALIZED reaches the callback when ShowModal initialises the dialog, after the
        // tree and HWND exist; Skip keeps the default handling of the event.
        Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& e) {
            notify(BFFM_INITIALIZED, 0);
            e.Skip();
        });
    }

    // A result that take_result did not hand over is freed here.
    ~FolderDialog() override { CoTaskMemFree(result_); }

    HWND hwnd() const { return hwnd_; }

    // The chosen item, given to the caller.
    ITEMIDLIST* take_result() {
        ITEMIDLIST* r = result_;
        result_ = nullptr;
        return r;
    }

    // ---- messages of the program ----

    LRESULT message(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        // Both take the path as text or as an item list (see path_of_param); 0 is returned when
        // the path is not in the tree, 1 otherwise.
        case BFFM_SETSELECTIONW:
        case BFFM_SETEXPANDED: {
            std::wstring path = path_of_param(wParam, lParam);
            wxTreeItemId item = open_path(path);
            if (!item.IsOk())
                return 0;
            if (message == BFFM_SETEXPANDED) {
                tree_->Expand(item);
            } else {
                // quiet_ keeps a selection set by the program from being reported back as
                // BFFM_SELCHANGED; OK is still updated afterwards.
                quiet_ = true;
                tree_->SelectItem(item);
                tree_->EnsureVisible(item);
                quiet_ = false;
                update_ok();
            }
            return 1;
        }
        case BFFM_ENABLEOK:
            ok_->Enable(lParam != 0);
            return 1;
        default:
            return 0;
        }
    }

    // ---- FolderTree ----

    bool click(const std::wstring& path) override {
        // Unlike BFFM_SETSELECTIONW, this selection is not quiet, so the callback gets
        // BFFM_SELCHANGED as for a user's click.
        wxTreeItemId item = open_path(path);
        if (!item.IsOk())
            return false;
        tree_->SelectItem(item);
        tree_->EnsureVisible(item);
        return true;
    }
    // Empty both when nothing is selected and when the computer item is.
    std::wstring selected() const override {
        wxTreeItemId item = tree_->GetSelection();
        return item.IsOk() ? node(item)->path : std::wstring();
    }
    bool is_expanded(const std::wstring& path) const override {
        wxTreeItemId item = find_open(path);
        return item.IsOk() && tree_->IsExpanded(item);
    }
    std::wstring prompt() const override { return prompt_; }

private:
    Node* node(wxTreeItemId item) const { return static_cast<Node*>(tree_->GetItemData(item)); }

    void make_root() {
        wchar_t path[MAX_PATH] = {};
        // A root item list without a file-system path starts the tree at the computer, as no root
        // does; otherwise the root is labelled with the last name of its path.
        if (info_.pidlRoot && SHGetPathFromIDListW(info_.pidlRoot, path)) {
            root_path_ = path;
            root_ = tree_->AddRoot(to_wx(PathFindFileNameW(path)), -1, -1, new Node(path));
        } else {
            root_ = tree_->AddRoot("Computer", -1, -1, new Node(L""));
        }
        tree_->SetItemHasChildren(root_, true);
        fill(root_);
        tree_->Expand(root_);
        quiet_ = true;
        tree_->SelectItem(root_);
        quiet_ = false;
        update_ok();
    }

    void fill(wxTreeItemId item) {
        Node* n = node(item);
        if (!n || n->filled)
            return;
        n->filled = true;
        // Removes whatever children the item holds before listing them afresh.
        tree_->DeleteChildren(item);
        if (n->path.empty()) {
            for (const std::wstring& drive : drive_roots()) {
                std::wstring label = L"Local Disk (" + drive.substr(0, 2) + L")";
                wxTreeItemId child = tree_->AppendItem(item, to_wx(label), -1, -1, new Node(drive));
                // Each new child's sub-folders are listed here only to decide whether it gets an
                // expand button; its own items come when it is expanded.
                tree_->SetItemHasChildren(child, !sub_folders(drive).empty());
            }
            return;
        }
        for (const std::wstring& name : sub_folders(n->path)) {
            std::wstring path = join(n->path, name);
            wxTreeItemId child = tree_->AppendItem(item, to_wx(name), -1, -1, new Node(path));
            tree_->SetItemHasChildren(child, !sub_folders(path).empty());
        }
        // An empty folder loses its expand button; the computer item returns before this and keeps
        // its mark.
        tree_->SetItemHasChildren(item, tree_->GetChildrenCount(item, false) > 0);
    }

    // Picks the first child whose path is `path` or contains it, so for C:\a\b the child C:\a is
    // chosen under C:\.
    wxTreeItemId child_named(wxTreeItemId parent, const std::wstring& path) const {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree_->GetFirstChild(parent, cookie); c.IsOk();
             c = tree_->GetNextChild(parent, cookie))
            if (within(path, node(c)->path))
                return c;
        return {};
    }

    // The item of `path`, filling the folders on the way; invalid when the tree lacks it.
    wxTreeItemId open_path(const std::wstring& path) {
        // Only full paths inside the root's sub-tree are looked up; anything else, including the
        // empty path of a failed conversion, gives an invalid item.
        if (path.empty() || !is_full_path(path))
            return {};
        if (!root_path_.empty() && !within(path, root_path_))
            return {};
        wxTreeItemId at = root_;
        // Walks down one level at a time, filling each folder first. From the computer to
        // C:\Users\me: the computer gives C:\, that gives C:\Users, and that gives C:\Users\me,
        // where the loop stops.
        while (!same_path(node(at)->path, path)) {
            fill(at);
            at = child_named(at, path);
            if (!at.IsOk())
                return {};
        }
        return at;
    }

    // The same walk as open_path but without filling, so only items already listed are found and
    // nothing in the tree changes.
    wxTreeItemId find_open(const std::wstring& path) const {
        wxTreeItemId at = root_;
        while (at.IsOk() && !same_path(node(at)->path, path))
            at = child_named(at, path);
        return at;
    }

    std::wstring path_of_param(WPARAM wParam, LPARAM lParam) const {
        // A nonzero wParam means lParam is the path text; zero means it is an item list, whose
        // path stays empty when it has none.
        if (wParam) {
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            return text ? text : L"";
        }
        wchar_t path[MAX_PATH] = {};
        SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path);
        return path;
    }

    ITEMIDLIST* item_of(const std::wstring& path) const {
        // The empty path stands for the computer, given as the drives' special folder location;
        // the caller frees either result with CoTaskMemFree.
        if (path.empty()) {
            ITEMIDLIST* computer = nullptr;
            SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer);
            return computer;
        }
        return ILCreateFromPathW(path.c_str());
    }

    int notify(UINT notice, LPARAM lParam) {
        // Without a callback every notice returns 0.
        return info_.lpfn ? info_.lpfn(hwnd_, notice, lParam, info_.lParam) : 0;
    }

    void update_ok() {
        // OK follows the selection only with BIF_RETURNONLYFSDIRS, where the computer item
        // disables it; otherwise only BFFM_ENABLEOK changes it.
        if (info_.ulFlags & BIF_RETURNONLYFSDIRS)
            ok_->Enable(!selected().empty());
    }

    void selection_changed() {
        if (quiet_)
            return;
        update_ok();
        ITEMIDLIST* item = item_of(selected());
        notify(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(item));
        // The item list lives only while the callback runs and is freed as soon as it returns.
        CoTaskMemFree(item);
    }

    void press_ok() {
        // Non-empty edit text takes precedence over the tree's selection.
        std::wstring text = edit_ ? from_wx(edit_->GetValue()) : std::wstring();
        if (!text.empty()) {
            // A full path of an existing folder of the tree is an item the shell knows;
            // anything else goes to the program for validation.
            bool known = is_full_path(text) && PathIsDirectoryW(text.c_str()) &&
                         (root_path_.empty() || within(text, root_path_));
            if (known) {
                finish(ILCreateFromPathW(text.c_str()));
                return;
            }
            // With BIF_VALIDATE the callback sees the unknown text and keeps the dialog open by
            // returning nonzero; on zero, or without the flag, the text is dropped and the
            // selection is returned.
            if ((info_.ulFlags & BIF_VALIDATE) &&
                notify(BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(text.c_str())) != 0)
                return;
        }
        finish(item_of(selected()));
    }

    void finish(ITEMIDLIST* item) {
        // A later finish replaces an earlier result, freeing it.
        CoTaskMemFree(result_);
        result_ = item;
        if (result_ && info_.pszDisplayName) {
            wchar_t path[MAX_PATH] = {};
            // The display name is the last name of the result's path, or Computer when the item
            // has no file-system path; at most MAX_PATH-1 characters are copied, then terminated,
            // to fit BROWSEINFOW's MAX_PATH buffer.
            std::wstring name = SHGetPathFromIDListW(result_, path) ? PathFindFileNameW(path)
                                                                    : std::wstring(L"Computer");
            name = name.substr(0, MAX_PATH - 1);
            name.copy(info_.pszDisplayName, name.size());
            info_.pszDisplayName[name.size()] = L'\0';
        }
        // A null item list ends the dialog as cancelled, so run_folder_dialog returns null.
        EndModal(result_ ? wxID_OK : wxID_CANCEL);
    }

    // A copy of the caller's structure; pszDisplayName still points into the caller's buffer.
    BROWSEINFOW info_;
    HWND hwnd_ = nullptr;
    std::wstring prompt_;
    std::wstring root_path_; // "" when the tree starts at the computer
    wxTreeCtrl* tree_ = nullptr;
    wxTextCtrl* edit_ = nullptr;
    wxButton* ok_ = nullptr;
    wxTreeItemId root_;
    // True while the dialog itself moves the selection, so selection_changed returns at once.
    bool quiet_ = false;
    // Owned by the dialog until take_result hands it over.
    ITEMIDLIST* result_ = nullptr;
};

} // namespace

namespace {
// Pushed and popped around ShowModal, so nested dialogs form a stack with the newest last.
std::vector<FolderDialog*> g_open_folder_dialogs; // in the order they were opened
} // namespace

bool folder_dialogs_open() {
    return !g_open_folder_dialogs.empty();
}

void end_folder_dialogs() {
    // Newest first, and only those still in their modal loop, each ending as cancelled.
    for (auto it = g_open_folder_dialogs.rbegin(); it != g_open_folder_dialogs.rend(); ++it)
        if ((*it)->IsModal())
            (*it)->EndModal(wxID_CANCEL);
}

ITEMIDLIST* run_folder_dialog(const BROWSEINFOW& info) {
    // Without the host nothing is shown and null is returned.
    if (!StartHost())
        return nullptr;
    // A quit already waiting ends the dialog's loop before it shows: cancelled, and the quit
    // stays posted for the loops outside.
    if (int code = 0; take_posted_quit(code, false))
        return nullptr;
    // The owner is the top-level window around the caller's hwndOwner; when that is unknown the
    // dialog has no parent.
    Record* owner = find(info.hwndOwner);
    wxWindow* owner_wx = owner ? wxGetTopLevelParent(owner->wx) : nullptr;
    HWND owner_hwnd = nullptr;
    if (owner_wx)
        if (Record* top = find(owner_wx))
            owner_hwnd = top->hwnd;
    FolderDialog dialog(owner_wx, owner_hwnd, info);
    HWND h = dialog.hwnd();
    // The dialog's record is marked shown and WS_VISIBLE before its modal loop starts.
    shown(h, true);
    find(h)->style |= WS_VISIBLE;
    g_open_folder_dialogs.push_back(&dialog);
    int answer = dialog.ShowModal();
    g_open_folder_dialogs.pop_back();
    // Only an OK answer hands the result over; otherwise the destructor frees any item.
    ITEMIDLIST* result = answer == wxID_OK ? dialog.take_result() : nullptr;
    // Forget the windows before the toolkit destroys them, as Dialog::DestroyWindow does.
    for (Record* r : children_of(h))
        remove(r->hwnd);
    remove(h);
    return result;
}

LRESULT folder_dialog_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Record* r = find(window);
    // Windows that are not folder dialogs answer 0 to every message.
    auto* dialog = r && r->folder ? static_cast<FolderDialog*>(r->folder) : nullptr;
    return dialog ? dialog->message(message, wParam, lParam) : 0;
}

} // namespace ui::detail
