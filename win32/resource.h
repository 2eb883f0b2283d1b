// Resources of a program or module, read in place from its file.
//
// Our programs and modules are ELF files that carry a resource directory appended by the
// build (`rescomp attach`, see docs/architecture.md); real Windows PE files carry theirs in
// the resource section. Either way the file is mapped read-only once and every resource is a
// pointer into that mapping: nothing is copied, whatever its size.
#pragma once

#include "win32/types.h"

namespace win32 {

// Resource types.
inline LPCWSTR MAKEINTRESOURCEW(WORD id) {
    return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id));
}
inline bool IS_INTRESOURCE(LPCWSTR p) {
    return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0;
}
constexpr WORD RT_CURSOR_ID = 1;
constexpr WORD RT_BITMAP_ID = 2;
constexpr WORD RT_ICON_ID = 3;
constexpr WORD RT_MENU_ID = 4;
constexpr WORD RT_DIALOG_ID = 5;
constexpr WORD RT_STRING_ID = 6;
constexpr WORD RT_RCDATA_ID = 10;
constexpr WORD RT_MESSAGETABLE_ID = 11;
constexpr WORD RT_GROUP_ICON_ID = 14;
constexpr WORD RT_VERSION_ID = 16;
constexpr WORD RT_MANIFEST_ID = 24;
inline const LPCWSTR RT_BITMAP = MAKEINTRESOURCEW(RT_BITMAP_ID);
inline const LPCWSTR RT_ICON = MAKEINTRESOURCEW(RT_ICON_ID);
inline const LPCWSTR RT_DIALOG = MAKEINTRESOURCEW(RT_DIALOG_ID);
inline const LPCWSTR RT_STRING = MAKEINTRESOURCEW(RT_STRING_ID);
inline const LPCWSTR RT_RCDATA = MAKEINTRESOURCEW(RT_RCDATA_ID);
inline const LPCWSTR RT_GROUP_ICON = MAKEINTRESOURCEW(RT_GROUP_ICON_ID);
inline const LPCWSTR RT_VERSION = MAKEINTRESOURCEW(RT_VERSION_ID);
inline const LPCWSTR RT_MANIFEST = MAKEINTRESOURCEW(RT_MANIFEST_ID);

// The running program (null module) or a loaded module. Names and types are numbers
// (MAKEINTRESOURCEW, or "#123") or strings compared without regard to case.
//
// FindResourceW takes the first language present in this order: neutral (0), the thread
// locale's, the user's, the user's primary language with its default sub-language, 0x0400,
// 0x0800, 0x0409, then any. FindResourceExW takes the language asked for, else its primary
// language alone, else neutral (0, then 0x0400); 0 behaves as FindResourceW. Failures: 1812 (the
// file holds no resources), 1813, 1814, 1815, or 126 for an unknown module.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// The string `id` of the RT_STRING tables, copied with at most `chars` - 1 characters and a
// null. Returns the length copied, 0 when there is no such string (or it is empty).
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int chars);

} // namespace win32
