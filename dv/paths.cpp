#include "dv/paths.h"

#include "win32/shlwapi.h"

#include <cwchar>

namespace dv {

bool copy_path(const std::wstring& text, wchar_t (&buffer)[win32::MAX_PATH]) {
    if (text.size() >= win32::MAX_PATH)
        return false;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

std::wstring quoted_path(const std::wstring& path) {
    wchar_t buffer[win32::MAX_PATH] = {};
    if (!copy_path(path, buffer))
        return path;
    win32::PathQuoteSpacesW(buffer);
    return buffer;
}

} // namespace dv
