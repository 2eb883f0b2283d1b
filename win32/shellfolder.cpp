/*
 * Builds and reads the layer's own item-id lists. Each is a CoTaskMemAlloc block holding one item
 * followed by a zero size word; the item is a size word, a kind byte and a UTF-16LE path. The
 * desktop is a lone zero word instead. ILCreateFromPathW and SHGetSpecialFolderLocation produce
 * these lists, SHGetPathFromIDListW and ILGetSize read them back, and ILFree releases them.
 * SHBrowseForFolderW passes the request on to the window system's dialog.
 */
#include "win32/shellfolder.h"

#include "win32/com.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/shlwapi.h"
#include "win32/sysinfo.h"
#include "win32/text.h"

#include <cstring>
#include <string>

namespace win32 {

namespace {

// The kind byte of the layer's one-item lists.
constexpr BYTE kFolderItem = 'F';
// Built with an empty path; SHGetPathFromIDListW refuses it, since only kFolderItem names a
// file-system folder.
constexpr BYTE kComputerItem = 'C';

// The item's cb counts itself, the kind byte and the path bytes, with no null after the path. For
// L"C:\\A" (4 units, 8 bytes), cb is 2 + 1 + 8 = 11 and the block is 13 bytes with the terminator.
PIDLIST_ABSOLUTE make_list(BYTE kind, const std::wstring& path) {
    std::string bytes;
    append_utf16le(bytes, path);
    const std::size_t item = sizeof(WORD) + 1 + bytes.size();
    // cb is a WORD, so an item over 0xFFFF bytes cannot be encoded; that gives null, as a failed
    // allocation does.
    if (item > 0xFFFF)
        return nullptr;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(item + sizeof(WORD)));
    if (!block)
        return nullptr;
    const auto cb = static_cast<WORD>(item);
    std::memcpy(block, &cb, sizeof cb);
    block[sizeof(WORD)] = kind;
    std::memcpy(block + sizeof(WORD) + 1, bytes.data(), bytes.size());
    // The zero size word after the item ends the list; ILGetSize and any list walk stop there.
    std::memset(block + item, 0, sizeof(WORD));
    return reinterpret_cast<PIDLIST_ABSOLUTE>(block);
}

PIDLIST_ABSOLUTE make_desktop() {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(WORD)));
    if (block)
        std::memset(block, 0, sizeof(WORD));
    return reinterpret_cast<PIDLIST_ABSOLUTE>(block);
}

// Uses memcpy because items have odd sizes (2 + 1 + 2n), so the word after an item sits at an odd
// address.
WORD item_size(const BYTE* at) {
    WORD cb = 0;
    std::memcpy(&cb, at, sizeof cb);
    return cb;
}

} // namespace

// A list is only made for something that exists. The path is made absolute and its trailing
// backslash removed before encoding.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path) {
    if (!path || !*path || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    wchar_t full[MAX_PATH] = {};
    DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    // GetFullPathNameW returns the needed size when the buffer is too small, so n >= MAX_PATH
    // means the full path would not fit.
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    PathRemoveBackslashW(full);
    return make_list(kFolderItem, full);
}

void ILFree(PIDLIST_ABSOLUTE list) {
    CoTaskMemFree(list);
}

UINT ILGetSize(PCIDLIST_ABSOLUTE list) {
    if (!list)
        return 0;
    const auto* at = reinterpret_cast<const BYTE*>(list);
    UINT size = 0;
    // Adds each item's cb until the zero word, then counts that word: for the 13-byte block above,
    // 11 + 2 = 13.
    for (WORD cb; (cb = item_size(at + size)) != 0;)
        size += cb;
    return size + sizeof(WORD);
}

HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, PIDLIST_ABSOLUTE* list) {
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    // The desktop and the computer have no folder path of their own, so their lists are built
    // directly.
    if (csidl == CSIDL_DESKTOP) {
        *list = make_desktop();
    } else if (csidl == CSIDL_DRIVES) {
        *list = make_list(kComputerItem, L"");
    } else {
        wchar_t path[MAX_PATH] = {};
        HRESULT hr = SHGetFolderPathW(owner, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
        if (FAILED(hr))
            return hr;
        *list = ILCreateFromPathW(path);
        if (!*list)
            return E_FAIL;
    }
    // Only the two directly built cases can reach here with null, after a failed allocation.
    return *list ? S_OK : E_OUTOFMEMORY;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
    if (!path)
        return FALSE;
    path[0] = L'\0';
    if (!list)
        return FALSE;
    const auto* at = reinterpret_cast<const BYTE*>(list);
    const WORD cb = item_size(at);
    // The empty list is the desktop, whose file-system location is the desktop directory.
    if (cb == 0)
        return SUCCEEDED(
            SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path));
    // Refuses the computer item, and any item too short to hold its kind byte.
    if (cb < sizeof(WORD) + 1 || at[sizeof(WORD)] != kFolderItem)
        return FALSE;
    const std::size_t bytes = cb - sizeof(WORD) - 1;
    std::wstring text = from_utf16le(at + sizeof(WORD) + 1, bytes);
    // The path must be non-empty and leave room for the terminator in a MAX_PATH buffer.
    if (text.empty() || text.size() >= MAX_PATH)
        return FALSE;
    text.copy(path, text.size());
    path[text.size()] = L'\0';
    return TRUE;
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info) {
    if (!info)
        return nullptr;
    WindowSystem* system = window_system();
    return system ? system->browse_for_folder(*info) : nullptr;
}

} // namespace win32
