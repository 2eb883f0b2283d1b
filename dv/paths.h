// Paths in the fixed MAX_PATH buffers the Windows path helpers work in. Both rules refuse to
// cut: a path cut to fit a buffer names another file.
#pragma once

#include "win32/types.h"

#include <string>

namespace dv {

// Copies `text` and its terminator into `buffer`; false (buffer untouched) when it does not
// fit.
bool copy_path(const std::wstring& text, wchar_t (&buffer)[win32::MAX_PATH]);

// `path` in double quotes when it holds a blank (PathQuoteSpacesW). A path too long for the
// quoting buffer is given back whole and unquoted rather than cut.
std::wstring quoted_path(const std::wstring& path);

} // namespace dv
