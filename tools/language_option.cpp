/*
 * Turns the --language text into a language index. Text that parses as a number is looked up as a
 * LANGID; any other text is compared with each English name, ignoring ASCII case. An unknown
 * language, or one without installer texts, throws a usage error that lists every language with
 * installer texts and its LANGID.
 */
#include "tools/language_option.h"

#include "tools/cli.h"
#include "win32/text.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A LANGID written in decimal or in hexadecimal after 0x; nothing for any other text.
std::optional<unsigned> number(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    unsigned value = 0;
    // from_chars must consume the whole text, so a sign, blank or trailing text is refused. A
    // value too large for unsigned also fails. "0x" alone is parsed as decimal and fails at the
    // 'x'.
    const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (first == last || error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

std::string accepted() {
    std::string list;
    for (dv::LanguageIndex i = 0; i < dv::LanguageCount; ++i) {
        if (!dv::HasInstallerTexts(i))
            continue;
        char langid[16];
        // Each accepted language shows its LANGID as four uppercase hex digits, such as "
        // (0x0407)".
        std::snprintf(langid, sizeof langid, " (0x%04X)", dv::LanguageLangId(i));
        list += (list.empty() ? "" : ", ") + win32::to_utf8(dv::LanguageEnglishName(i)) + langid;
    }
    return "--language takes a language of the installer by name or LANGID: " + list;
}

} // namespace

dv::LanguageIndex ParseLanguageOption(const std::string& text) {
    dv::LanguageIndex index = -1;
    if (const auto langid = number(text)) {
        // A number above 0xFFFF cannot be a LANGID. It leaves the index at -1 and gets the
        // unknown-language error.
        if (*langid <= 0xFFFF)
            index = dv::LanguageFromLangId(static_cast<win32::LANGID>(*langid));
    } else {
        // The first English name that matches wins, and the loop stops there.
        for (dv::LanguageIndex i = 0; i < dv::LanguageCount && index < 0; ++i)
            if (lower(win32::to_utf8(dv::LanguageEnglishName(i))) == lower(text))
                index = i;
    }
    if (index < 0)
        throw cli::UsageError("unknown language '" + text + "'; " + accepted());
    if (!dv::HasInstallerTexts(index))
        throw cli::UsageError(win32::to_utf8(dv::LanguageEnglishName(index)) +
                              " has no installer texts; " + accepted());
    return index;
}
