// What Marquetta.exe registers in its "/Register /Background" run, under HKEY_CLASSES_ROOT:
// the document extension naming the document type, and the type with its icon and the
// command that opens a document. Shared with Uninstall.exe, which removes exactly this.
#pragma once

namespace product {

inline constexpr wchar_t documentExtension[] = L".mqd6";
inline constexpr wchar_t documentType[] = L"Marquetta.Document.6";
inline constexpr wchar_t documentTypeName[] = L"Marquetta 6 Document";
// Below the type, deepest first (the order in which they can be deleted).
inline constexpr const wchar_t* documentTypeSubKeys[] = {
    L"shell\\open\\command",
    L"shell\\open",
    L"shell",
    L"DefaultIcon",
};

} // namespace product
