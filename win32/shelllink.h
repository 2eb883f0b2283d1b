// The shell's link object: CoCreateInstance(CLSID_ShellLink) gives an IShellLinkW that also
// answers IPersistFile. Saved links are Shell Link (.lnk) files in the published binary
// format (header with the link class identifier, a LinkInfo holding the target as local base
// path, the string data in UTF-16), so Windows and other readers take them as they are.
#pragma once

#include "win32/com.h"
#include "win32/files.h"

#include <string>
#include <string_view>

namespace win32 {

inline constexpr CLSID CLSID_ShellLink = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellLinkW = {
    0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersist = {
    0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using LPCOLESTR = const wchar_t*;

constexpr DWORD STGM_READ = 0x0;

// The subset of the link interface the program and the tools use. Getters copy into a buffer
// of `chars` characters (cut to fit, always terminated); a setter given null clears the item.
struct IShellLinkW : IUnknown {
    // `find_data` (optional) receives the target's attributes, times and size as the link
    // stores them.
    virtual HRESULT GetPath(LPWSTR file, int chars, WIN32_FIND_DATAW* find_data, DWORD flags) = 0;
    // Also records the target's attributes, times and size when the target exists.
    virtual HRESULT SetPath(LPCWSTR file) = 0;
    virtual HRESULT GetWorkingDirectory(LPWSTR dir, int chars) = 0;
    virtual HRESULT SetWorkingDirectory(LPCWSTR dir) = 0;
    virtual HRESULT GetArguments(LPWSTR args, int chars) = 0;
    virtual HRESULT SetArguments(LPCWSTR args) = 0;
    virtual HRESULT GetDescription(LPWSTR name, int chars) = 0;
    virtual HRESULT SetDescription(LPCWSTR name) = 0;

protected:
    ~IShellLinkW() = default;
};

struct IPersistFile : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT IsDirty() = 0;
    // A file that is not a well-formed link gives HRESULT_FROM_WIN32(ERROR_BAD_FORMAT) and
    // leaves the object unchanged; open failures their system error.
    virtual HRESULT Load(LPCOLESTR file, DWORD mode) = 0;
    // Replaces the file (null: the file last saved or loaded with `remember`). A failed write
    // removes what it left, so a damaged link never stays behind.
    virtual HRESULT Save(LPCOLESTR file, BOOL remember) = 0;
    virtual HRESULT SaveCompleted(LPCOLESTR file) = 0;

protected:
    ~IPersistFile() = default;
};

// ---- for the rest of win32/, the tools and the fuzzer -------------------------------------

// What a link file holds that this layer reads and writes.
struct ShellLinkData {
    DWORD linkFlags = 0;
    DWORD fileAttributes = 0;
    FILETIME creationTime{}, accessTime{}, writeTime{};
    DWORD fileSize = 0;
    std::int32_t iconIndex = 0;
    DWORD showCommand = 1; // SW_SHOWNORMAL
    std::wstring target;   // local base path and common path suffix of the LinkInfo
    std::wstring name, relativePath, workingDirectory, arguments, iconLocation;
};

// The file's bytes; ANSI copies of paths use `code_page`.
std::string encode_shell_link(const ShellLinkData& link, UINT code_page);
// False, with the reason, for anything that is not a well-formed link: wrong header size or
// class, a structure or string running past its container, offsets outside the LinkInfo,
// unterminated strings, extra data without its terminal block.
bool decode_shell_link(std::string_view bytes, UINT code_page, ShellLinkData& link,
                       std::string& reason);

// The class factory behind CoCreateInstance(CLSID_ShellLink).
HRESULT create_shell_link(REFIID riid, void** object);

} // namespace win32
