#include "install/reporter.h"

std::wstring MakeBannerLine(const std::wstring& text, std::ptrdiff_t width) {
    std::ptrdiff_t count = width;
    std::wstring middle;
    if (!text.empty()) {
        middle = L" " + text + L" ";
        count -= static_cast<std::ptrdiff_t>(middle.size());
    }
    std::wstring line;
    if (text.empty()) {
        if (count > 0)
            line.assign(static_cast<std::size_t>(count), L'-');
    } else {
        // Truncating divisions: a negative count adds nothing on either side.
        std::ptrdiff_t before = count / 2, after = (count + 1) / 2;
        if (before > 0)
            line.append(static_cast<std::size_t>(before), L'-');
        line += middle;
        if (after > 0)
            line.append(static_cast<std::size_t>(after), L'-');
    }
    return line + L"\r\n";
}

void TextReporter::AppendLog(const std::wstring& text, bool banner) {
    if (banner || text.empty())
        log_ += MakeBannerLine(text, width_);
    else
        log_ += text;
}
