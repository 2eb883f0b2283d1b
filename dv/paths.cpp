/*
 * Classifies Windows paths and copies paths into fixed MAX_PATH buffers without ever cutting them.
 */
#include "dv/paths.h"

#include "win32/shlwapi.h"

#include <cwchar>

namespace dv {

namespace {

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

} // namespace

bool is_full_path(std::wstring_view s) {
    const auto letter = [](wchar_t c) {
        return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
    };
    if (s.size() >= 3 && letter(s[0]) && s[1] == L':' && is_separator(s[2]))
        return true;
    // A server and a share, each named.
    if (s.size() >= 3 && is_separator(s[0]) && is_separator(s[1]) && !is_separator(s[2])) {
        // For "\\srv\share" the next separator is at index 5 and 's' follows it; "\\srv" and
        // "\\srv\" fail.
        auto end = s.find_first_of(L"\\/", 2);
        return end != std::wstring_view::npos && end + 1 < s.size() && !is_separator(s[end + 1]);
    }
    return false;
}

bool copy_path(const std::wstring& text, wchar_t (&buffer)[win32::MAX_PATH]) {
    // The terminator needs a place too, so at most MAX_PATH - 1 characters fit.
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
