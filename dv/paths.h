// Path rules of the program: what counts as a full path, and paths in the fixed MAX_PATH
// buffers the Windows path helpers work in, which are never cut (a path cut to fit a buffer
// names another file).
#pragma once

#include "win32/types.h"

#include <string>
#include <string_view>

namespace dv {

// Whether `path` is a full Windows path: a drive letter, a colon and a backslash ("C:\x"),
// or a UNC path ("\\server\share"). "C:x", "\x" and "x" depend on the process's current
// drive or folder, and so does anything made of them: never a place to install to. A slash
// counts as a backslash.
bool is_full_path(std::wstring_view path);

// Copies `text` and its terminator into `buffer`; false (buffer untouched) when it does not
// fit.
bool copy_path(const std::wstring& text, wchar_t (&buffer)[win32::MAX_PATH]);

// `path` in double quotes when it holds a blank (PathQuoteSpacesW). A path too long for the
// quoting buffer is given back whole and unquoted rather than cut.
std::wstring quoted_path(const std::wstring& path);

} // namespace dv
