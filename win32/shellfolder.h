// The shell's namespace as far as the folder dialog needs it: item-id lists naming the
// machine's folders (and the two places above them, the desktop and the computer), the
// special folders as item-id lists, and the folder dialog itself.
//
// Errors as Windows gives them: HRESULTs from SHGetSpecialFolderLocation, FALSE or null from
// the others. Lists are allocated with CoTaskMemAlloc and freed with CoTaskMemFree (or
// ILFree); the caller owns every list it receives.
#pragma once

#include "win32/types.h"
#include "win32/window.h"

namespace win32 {

// An item-id list is opaque to the program. The layer's lists hold one item: a kind byte and
// the folder's full path in UTF-16; the empty list (a lone terminator) is the desktop.
struct SHITEMID {
    WORD cb; // the item's size with this field; 0 ends the list
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_DRIVES = 0x0011;

// A list for an existing file or folder (a relative path is taken from the current folder);
// null when it does not exist.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path);
void ILFree(PIDLIST_ABSOLUTE list);
// Bytes of the list with its terminator; 0 for null.
UINT ILGetSize(PCIDLIST_ABSOLUTE list);
// CSIDL_DESKTOP, CSIDL_DRIVES, or a folder SHGetFolderPathW knows (it must exist: the
// failures are SHGetFolderPathW's). *list is null on failure; E_INVALIDARG for a null `list`.
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, PIDLIST_ABSOLUTE* list);
// `path` is a MAX_PATH buffer. FALSE, with `path` emptied, for an item outside the file
// system (the computer) or a damaged list; the desktop gives the desktop folder.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);

// ---- the folder dialog ----------------------------------------------------------------------

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_VALIDATE = 0x0020;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;

// Notices to the callback (uMsg).
constexpr UINT BFFM_INITIALIZED = 1;     // lParam 0
constexpr UINT BFFM_SELCHANGED = 2;      // lParam: the selected item's list (the dialog's)
constexpr UINT BFFM_VALIDATEFAILEDA = 3; // not sent: the dialog is Unicode
constexpr UINT BFFM_VALIDATEFAILEDW = 4; // lParam: the typed text; nonzero keeps the dialog
constexpr UINT BFFM_IUNKNOWN = 5;        // not sent
// Messages to the dialog (SendMessageW).
constexpr UINT BFFM_ENABLEOK = WM_USER + 101;      // lParam: nonzero enables OK
constexpr UINT BFFM_SETSELECTIONW = WM_USER + 103; // wParam TRUE: lParam a path, else a list
constexpr UINT BFFM_SETEXPANDED = WM_USER + 106;   // as BFFM_SETSELECTIONW

using BFFCALLBACK = int (*)(HWND dialog, UINT message, LPARAM lParam, LPARAM data);

struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot; // null: the whole namespace
    LPWSTR pszDisplayName;      // MAX_PATH buffer for the chosen item's name, or null
    LPCWSTR lpszTitle;          // shown above the tree, or null
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam; // handed to the callback as `data`
    int iImage;
};

// The modal folder dialog: a tree of the drives and their folders below a "Computer" item
// (or of the root's sub-tree), OK and Cancel, an edit box with BIF_EDITBOX. OK is enabled
// only for file-system folders with BIF_RETURNONLYFSDIRS. With BIF_VALIDATE, OK with a text
// that names no existing folder of the tree sends BFFM_VALIDATEFAILEDW; a callback answering
// 0 ends the dialog with the selected item. A selection made with BFFM_SETSELECTIONW sends no
// BFFM_SELCHANGED (the sender knows what it selected); the user's selections do. Returns the
// chosen item, null when cancelled or when no dialog can be shown.
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);

} // namespace win32
