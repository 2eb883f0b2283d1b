// The text of the uninstall log, the contract with the product's uninstaller: its labels,
// the entry lines as written and as parsed back, and the blanks the reader trims.
#pragma once

#include "journal/journal.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace journal_detail {

inline constexpr wchar_t versionLabel[] = L"Uninstall Log File v";
inline constexpr wchar_t warningText[] =
    L"############ WARNING: Do not delete or modify this file. ############";
inline constexpr wchar_t installLabel[] = L"Install";
inline constexpr wchar_t installPathLabel[] = L"Install Path : ";
inline constexpr wchar_t shortcutPathLabel[] = L"Shortcut Path : ";
inline constexpr wchar_t registrationText[] = L"HKEY_CLASSES_ROOT\\...";
inline constexpr int formatVersion = 1;

bool IsBlank(wchar_t c);
void TrimEnd(std::wstring& text);
void TrimStart(std::wstring& text);
void Trim(std::wstring& text);

// One entry line with its CR LF: the index in at least four decimal digits, the type (kind and
// the detail's low byte) in at least four lower-case hexadecimal digits, the outcome, the path.
std::wstring EntryLine(std::size_t index, const JournalEntry& entry);
// Reads an entry line; false when an item is missing or different. Kinds 5 and 6 keep no path.
bool ParseEntry(std::wstring_view line, JournalEntry& entry);
// Reads unsigned decimal digits (after optional blanks and a sign) from `pos` on; false when
// there are none. Saturates instead of overflowing.
bool ReadDecimal(std::wstring_view text, std::size_t& pos, long long& value);
// The text after a header label, trimmed; nothing when the label is missing.
std::optional<std::wstring> AfterLabel(const std::wstring& text, std::wstring_view label);

} // namespace journal_detail
