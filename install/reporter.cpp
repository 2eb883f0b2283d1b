/*
 * Formats the log's banner lines and keeps a text log of everything appended.
 */
#include "install/reporter.h"

#include <algorithm>

std::wstring BannerLine(std::wstring_view text, std::ptrdiff_t count) {
    const auto hyphens = [](std::ptrdiff_t n) {
        return std::wstring(static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0)), L'-');
    };
    // An empty text gets all `count` hyphens, e.g. 64 at the default width.
    if (text.empty())
        return hyphens(count) + L"\r\n";
    // Truncating divisions: a negative count adds nothing on either side.
    return hyphens(count / 2) + L" " + std::wstring(text) + L" " + hyphens((count + 1) / 2) +
           L"\r\n";
}

std::wstring MakeBannerLine(const std::wstring& text, std::ptrdiff_t width) {
    // Example: 'Options' in a 64-wide log leaves 64 − 9 = 55 hyphens, 27 before and 28 after.
    const std::ptrdiff_t middle = text.empty() ? 0 : static_cast<std::ptrdiff_t>(text.size()) + 2;
    return BannerLine(text, width - middle);
}

void TextReporter::AppendLog(const std::wstring& text, bool banner) {
    if (IsBanner(text, banner))
        log_ += MakeBannerLine(text, width_);
    else
        log_ += text;
}
