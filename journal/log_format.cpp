/*
 * Builds and parses the uninstall log's text pieces. An entry line is an index, a packed type, an
 * outcome and a path. It is read back by small readers that each skip leading blanks and move one
 * shared position forward. ParseEntry chains ReadDecimal, ReadChar and ReadHex, so each reader
 * starts where the last one stopped.
 */
#include "journal/log_format.h"

#include <algorithm>
#include <climits>

namespace journal_detail {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

void TrimEnd(std::wstring& text) {
    while (!text.empty() && IsBlank(text.back()))
        text.pop_back();
}

void TrimStart(std::wstring& text) {
    std::size_t n = 0;
    while (n < text.size() && IsBlank(text[n]))
        ++n;
    text.erase(0, n);
}

void Trim(std::wstring& text) {
    TrimEnd(text);
    TrimStart(text);
}

namespace {

std::wstring Padded(unsigned long long value, int base, std::size_t width) {
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    do {
        // Digits are put in front, so the most significant comes first; the do-while makes zero
        // give "0" and not an empty string.
        text.insert(text.begin(), digits[value % base]);
        value /= base;
    } while (value);
    // Width is only a minimum: index 12345 with width 4 stays "12345".
    if (text.size() < width)
        text.insert(0, width - text.size(), L'0');
    return text;
}

} // namespace

std::wstring EntryLine(std::size_t index, const JournalEntry& entry) {
    // The kind sits above the low byte, and only the detail's low byte is kept, so a detail of -1
    // becomes ff. For example, index 7, kind 2, detail 3, succeeded and path C:\a give
    // "0007:0203:1 -- C:\a" followed by CR LF.
    const auto type = (static_cast<std::uint32_t>(entry.kind) << 8) +
                      (static_cast<std::uint32_t>(entry.detail) & 0xFF);
    return Padded(index, 10, 4) + L":" + Padded(type, 16, 4) + L":" +
           (entry.succeeded ? L"1" : L"0") + L" -- " + entry.path + L"\r\n";
}

bool ReadDecimal(std::wstring_view text, std::size_t& pos, long long& value) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-'))
        negative = text[pos++] == L'-';
    std::size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        // Clamping each step at INT_MAX keeps value * 10 well inside long long, so a long run of
        // digits reads as INT_MAX (or -INT_MAX with a minus sign) and does not wrap.
        value = std::min<long long>(value * 10 + (text[pos] - L'0'), INT_MAX);
        ++pos;
    }
    if (pos == start)
        return false;
    if (negative)
        value = -value;
    return true;
}

namespace {

bool ReadHex(std::wstring_view text, std::size_t& pos, unsigned long long& value) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    auto digit = [&](std::size_t at) -> int {
        if (at >= text.size())
            return -1;
        wchar_t c = text[at];
        return c >= L'0' && c <= L'9'   ? c - L'0'
               : c >= L'a' && c <= L'f' ? c - L'a' + 10
               : c >= L'A' && c <= L'F' ? c - L'A' + 10
                                        : -1;
    };
    // A "0x" prefix is allowed, as a hexadecimal conversion of the C library allows it.
    if (digit(pos) == 0 && pos + 1 < text.size() &&
        (text[pos + 1] == L'x' || text[pos + 1] == L'X') && digit(pos + 2) >= 0)
        pos += 2;
    std::size_t start = pos;
    value = 0;
    for (; digit(pos) >= 0; ++pos) {
        int d = digit(pos);
        // Clamped at 0xFFFFFFFF, so the kind shifted out of it is at most 0xFFFFFF and never
        // wraps.
        value = std::min<unsigned long long>(value * 16 + d, 0xFFFFFFFFull);
    }
    return pos > start;
}

bool ReadChar(std::wstring_view text, std::size_t& pos, wchar_t c) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

bool ParseEntry(std::wstring_view line, JournalEntry& entry) {
    std::size_t pos = 0;
    long long index = 0;
    unsigned long long type = 0;
    if (!ReadDecimal(line, pos, index) || index < 0 || !ReadChar(line, pos, L':') ||
        !ReadHex(line, pos, type) || !ReadChar(line, pos, L':'))
        return false;
    const unsigned long long kind = type >> 8;
    if (kind > JournalEntry::directx_setup)
        return false;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    // The outcome is one 0 or 1 character, so "10 -- x" fails: the word read next is "0", not
    // "--".
    if (pos >= line.size() || (line[pos] != L'0' && line[pos] != L'1'))
        return false;
    const bool succeeded = line[pos++] == L'1';
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    std::size_t word = pos;
    while (pos < line.size() && !IsBlank(line[pos]))
        ++pos;
    // The separator must be exactly two dashes set off by blanks; the blanks after it are skipped,
    // so a path loses its leading blanks.
    if (line.substr(word, pos - word) != L"--")
        return false;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;

    entry.kind = static_cast<std::int32_t>(kind);
    const auto detail = static_cast<std::int32_t>(type & 0xFF);
    // ff is read back as -1, which undoes the masking done in EntryLine.
    entry.detail = detail == 0xFF ? -1 : detail;
    entry.succeeded = succeeded ? 1 : 0;
    // These two kinds take no path from the line, so entry.path keeps whatever the caller passed
    // in.
    if (kind != JournalEntry::uninstall_key && kind != JournalEntry::registration)
        entry.path = std::wstring(line.substr(pos));
    return true;
}

// The text after a header label, trimmed; nothing when the label is missing. Our own log
// writes "Shortcut Path : " with nothing after it when there is no shortcut folder, and
// reading drops that trailing blank: such a line still carries the label.
std::optional<std::wstring> AfterLabel(const std::wstring& text, std::wstring_view label) {
    std::size_t at = text.find(label);
    std::wstring rest;
    if (at != std::wstring::npos) {
        rest = text.substr(at + label.size());
    } else {
        // Covers a trailing blank lost to trimming: "Shortcut Path : " also matches text ending in
        // "Shortcut Path :", and the result is then an empty string, not nothing.
        std::wstring_view bare = label.substr(0, label.size() - 1);
        if (!(label.back() == L' ' && text.size() >= bare.size() &&
              std::wstring_view(text).substr(text.size() - bare.size()) == bare))
            return std::nullopt;
    }
    Trim(rest);
    return rest;
}

} // namespace journal_detail
