/*
 * Reads and writes registry export text in UTF-16LE with a byte-order mark, as a tree of Key
 * objects. parse checks the encoding, splits lines and runs Parser, which wants the header, then
 * builds keys from each "[path]" line and attaches each value line to the key of the last section;
 * hex data may run on over lines ending in a backslash. serialize walks a tree back out, quoting
 * REG_SZ only when it reads back to the same bytes and writing hex otherwise. Keys find subkeys by
 * upper-cased name in a map and values by a case-insensitive scan of a vector.
 */
#include "win32/hive.h"

#include "win32/registry.h"
#include "win32/text.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace win32::hive {

namespace {

constexpr std::wstring_view kHeader = L"Windows Registry Editor Version 5.00";

// canonical_root_name matches these case-insensitively and returns the listed spelling, so
// "hkey_current_user" is stored as HKEY_CURRENT_USER; no other root is accepted.
const wchar_t* const kRoots[] = {L"HKEY_LOCAL_MACHINE", L"HKEY_CURRENT_USER", L"HKEY_USERS",
                                 L"HKEY_CLASSES_ROOT"};

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

std::wstring_view ltrim(std::wstring_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::wstring_view rtrim(std::wstring_view s) {
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

int hex_digit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// 1 to 8 hex digits; false for anything else.
bool parse_hex_number(std::wstring_view s, DWORD& out) {
    // At most 8 digits keeps the result within 32 bits: "FFFFFFFF" is the largest, a ninth digit
    // is refused rather than overflowing.
    if (s.empty() || s.size() > 8)
        return false;
    out = 0;
    for (wchar_t c : s) {
        int d = hex_digit(c);
        if (d < 0)
            return false;
        // Each digit shifts the total one nibble left, so "1a" gives 0x1, then 0x1a (26).
        out = (out << 4) | static_cast<DWORD>(d);
    }
    return true;
}

// A quoted string at the start of `s`; `s` is left after the closing quote.
bool parse_quoted(std::wstring_view& s, std::wstring& out, std::string& why) {
    if (s.empty() || s.front() != L'"') {
        why = "expected a quoted string";
        return false;
    }
    out.clear();
    std::size_t i = 1;
    for (; i < s.size(); ++i) {
        wchar_t c = s[i];
        if (c == L'"')
            break;
        if (c == L'\\') {
            if (i + 1 >= s.size() || (s[i + 1] != L'\\' && s[i + 1] != L'"')) {
                why = "bad escape in a quoted string (only \\\\ and \\\" are allowed)";
                return false;
            }
            c = s[++i];
        }
        out.push_back(c);
    }
    // The loop ran off the end only when no unescaped closing quote was found.
    if (i >= s.size()) {
        why = "missing closing quote";
        return false;
    }
    // Leaves the view just past the closing quote so the caller can check for '=' or trailing
    // text.
    s.remove_prefix(i + 1);
    return true;
}

// Blank or empty input is zero bytes; otherwise every comma-separated token must be one or two hex
// digits, so "00, ff" gives two bytes while a trailing comma ("00,") leaves an empty token and
// fails.
bool parse_hex_bytes(std::wstring_view s, std::string& out, std::string& why) {
    out.clear();
    s = rtrim(ltrim(s));
    if (s.empty())
        return true;
    std::size_t pos = 0;
    while (true) {
        auto comma = s.find(L',', pos);
        std::wstring_view tok =
            rtrim(ltrim(s.substr(pos, comma == std::wstring_view::npos ? s.npos : comma - pos)));
        DWORD b = 0;
        if (tok.size() > 2 || !parse_hex_number(tok, b)) {
            why = "bad byte in hex data";
            return false;
        }
        out.push_back(static_cast<char>(b));
        if (comma == std::wstring_view::npos)
            return true;
        pos = comma + 1;
    }
}

std::wstring escape(std::wstring_view s) {
    std::wstring out;
    out.reserve(s.size() + 2);
    for (wchar_t c : s) {
        if (c == L'\\' || c == L'"')
            out.push_back(L'\\');
        out.push_back(c);
    }
    return out;
}

// Whether REG_SZ data can be written in its quoted form and read back to the same bytes.
bool quotable_string(const std::string& data, std::wstring& text) {
    // Needs an even count of at least two bytes ending in a NUL unit; an inner NUL, CR or LF
    // forces hex, because a quoted line cannot hold a line break and parse would append only one
    // terminator. Bytes 68 00 69 00 00 00 give units h, i, 0 and the text "hi".
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    std::u16string units;
    for (std::size_t i = 0; i < data.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                              (static_cast<unsigned char>(data[i + 1]) << 8)));
    if (units.back() != 0)
        return false;
    units.pop_back();
    for (char16_t u : units)
        if (u == 0 || u == u'\r' || u == u'\n')
            return false;
    text = from_utf16(units);
    return true;
}

void append_hex(std::wstring& out, std::wstring_view prefix, const std::string& data) {
    static const wchar_t digits[] = L"0123456789abcdef";
    out += prefix;
    std::size_t column = prefix.size();
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Lines stay within 80 columns, continued with a backslash as the export format does.
        if (column + 3 > 78 && i > 0) {
            out += L"\\\r\n  ";
            column = 2;
        }
        auto b = static_cast<unsigned char>(data[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
        column += 2;
        // No comma after the last byte, so parse_hex_bytes never meets an empty final token.
        if (i + 1 < data.size()) {
            out.push_back(L',');
            ++column;
        }
    }
    out += L"\r\n";
}

void write_value(std::wstring& out, const Value& v) {
    // The default value (empty name) is written @, the only spelling the parser accepts for it.
    std::wstring line = v.name.empty() ? std::wstring(L"@=") : L"\"" + escape(v.name) + L"\"=";
    std::wstring text;
    if (v.type == REG_SZ && quotable_string(v.data, text)) {
        out += line + L"\"" + escape(text) + L"\"\r\n";
        return;
    }
    // Only a four-byte REG_DWORD has the dword form, read little-endian: bytes 78 56 34 12 become
    // "dword:12345678". Other sizes fall through to hex(4).
    if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d = 0;
        for (int i = 3; i >= 0; --i)
            d = (d << 8) | static_cast<unsigned char>(v.data[static_cast<std::size_t>(i)]);
        wchar_t buf[16];
        std::swprintf(buf, 16, L"dword:%08x", d);
        out += line + buf + L"\r\n";
        return;
    }
    if (v.type == REG_BINARY) {
        append_hex(out, line + L"hex:", v.data);
        return;
    }
    // Any other type, or a REG_SZ that cannot be quoted, is written with its type number in hex,
    // e.g. type 1 as "hex(1):".
    wchar_t buf[24];
    std::swprintf(buf, 24, L"hex(%x):", v.type);
    append_hex(out, line + buf, v.data);
}

// Each section is preceded by a blank line and written before its subkeys, so parents come first;
// subkeys follow the map's upper-cased name order and their paths use each key's stored spelling.
void write_key(std::wstring& out, const Key& key, const std::wstring& path) {
    out += L"\r\n[" + path + L"]\r\n";
    for (const auto& v : key.values())
        write_value(out, v);
    for (const auto& [upper_name, sub] : key.subkeys())
        write_key(out, *sub, path + L"\\" + sub->name());
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return iequals(a, b);
}

} // namespace

Key* Key::find(std::wstring_view name) {
    auto it = subkeys_.find(upper(name));
    return it == subkeys_.end() ? nullptr : it->second.get();
}

const Key* Key::find(std::wstring_view name) const {
    auto it = subkeys_.find(upper(name));
    return it == subkeys_.end() ? nullptr : it->second.get();
}

// Returns the existing subkey when one matches case-insensitively, keeping its first spelling;
// only a missing name creates a key.
Key& Key::add(std::wstring_view name) {
    auto& slot = subkeys_[upper(name)];
    if (!slot)
        slot = std::make_unique<Key>(std::wstring(name));
    return *slot;
}

bool Key::remove(std::wstring_view name) {
    return subkeys_.erase(upper(name)) > 0;
}

Value* Key::value(std::wstring_view name) {
    for (auto& v : values_)
        if (same_name(v.name, name))
            return &v;
    return nullptr;
}

const Value* Key::value(std::wstring_view name) const {
    for (const auto& v : values_)
        if (same_name(v.name, name))
            return &v;
    return nullptr;
}

// A new name is appended, so values are written back in the order they were first set.
void Key::set_value(Value v) {
    if (Value* old = value(v.name)) {
        // The stored name keeps its first spelling, as Windows keeps it.
        old->type = v.type;
        old->data = std::move(v.data);
        return;
    }
    values_.push_back(std::move(v));
}

bool Key::remove_value(std::wstring_view name) {
    auto it = std::find_if(values_.begin(), values_.end(),
                           [&](const Value& v) { return same_name(v.name, name); });
    if (it == values_.end())
        return false;
    values_.erase(it);
    return true;
}

// Keeps this key's own name while taking over the other key's values and whole subtree.
void Key::replace_content(Key&& other) {
    values_ = std::move(other.values_);
    subkeys_ = std::move(other.subkeys_);
}

// Copies the subtree recursively, so the clone shares no Key with the original.
std::unique_ptr<Key> Key::clone() const {
    auto copy = std::make_unique<Key>(name_);
    copy->values_ = values_;
    for (const auto& [k, sub] : subkeys_)
        copy->subkeys_.emplace(k, sub->clone());
    return copy;
}

// A key without subkeys has depth 0; a key with a child that has a child has depth 2.
std::size_t Key::depth() const {
    std::size_t d = 0;
    for (const auto& [k, sub] : subkeys_)
        d = std::max(d, sub->depth() + 1);
    return d;
}

std::wstring canonical_root_name(std::wstring_view name) {
    for (const wchar_t* r : kRoots)
        if (iequals(name, r))
            return r;
    return {};
}

// Key names are 1 to kMaxKeyNameLength characters with no backslash (the path separator) and no
// CR, LF or NUL, which would break a section line.
bool storable_key_name(std::wstring_view name) {
    if (name.empty() || name.size() > kMaxKeyNameLength)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](wchar_t c) { return c == L'\\' || c == L'\r' || c == L'\n' || c == 0; });
}

// Unlike key names, a value name may be empty (the default value) and may hold a backslash,
// because it is quoted with escapes.
bool storable_value_name(std::wstring_view name) {
    if (name.size() > kMaxValueNameLength)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](wchar_t c) { return c == L'\r' || c == L'\n' || c == 0; });
}

std::string ParseError::text() const {
    return file + ":" + std::to_string(line) + ": " + message;
}

namespace {

// One pass over the lines of a file. Each step returns false with `why` set.
class Parser {
public:
    Parser(std::vector<std::wstring_view> lines, Document& doc)
        : lines_(std::move(lines)), doc_(doc) {}

    // Leading blank lines are skipped and the header must be the first non-blank line; after it
    // every line is blank, a ';' comment, a section or a value. A file with no section fails,
    // reported at its last line.
    bool run(std::string& why) {
        while (at_ < lines_.size() && rtrim(ltrim(lines_[at_])).empty())
            ++at_;
        line_ = at_;
        if (at_ == lines_.size() || rtrim(ltrim(lines_[at_])) != kHeader) {
            why = "missing the header line \"Windows Registry Editor Version 5.00\"";
            return false;
        }
        for (++at_; at_ < lines_.size(); ++at_) {
            line_ = at_;
            std::wstring_view line = rtrim(ltrim(lines_[at_]));
            if (line.empty() || line.front() == L';')
                continue;
            if (!(line.front() == L'[' ? section(line, why) : value(line, why)))
                return false;
        }
        if (doc_.first_section.empty()) {
            line_ = lines_.size() - 1;
            why = "no key in the file";
            return false;
        }
        return true;
    }

    // The number of the line an error was met on (the first line of a continued value).
    std::size_t line_number() const { return line_ + 1; }

private:
    // Duplicates are found through the upper-cased path with a trailing separator, e.g.
    // [HKEY_CURRENT_USER\Software] becomes "HKEY_CURRENT_USER\SOFTWARE\".
    bool section(std::wstring_view line, std::string& why) {
        std::vector<std::wstring> path;
        if (!section_path(line, path, why))
            return false;
        // A key given twice would lose one of its versions on the next write.
        std::wstring joined;
        for (const auto& part : path)
            joined += upper(part) + L'\\';
        if (!sections_.insert(joined).second) {
            why = "the key appears twice in the file";
            return false;
        }
        if (doc_.first_section.empty()) {
            doc_.first_section = path;
        } else {
            // A later section counts as under the first only when it starts with every element of
            // the first path: with HKEY_CURRENT_USER\A first, ...\A\B is under it and ...\C is
            // not; one outside clears all_under_first for good.
            bool under = path.size() >= doc_.first_section.size();
            for (std::size_t k = 0; under && k < doc_.first_section.size(); ++k)
                under = iequals(path[k], doc_.first_section[k]);
            doc_.all_under_first = doc_.all_under_first && under;
        }
        // The path is walked from the top each time, creating missing intermediate keys, so
        // [R\A\B] without [R\A] still makes A.
        current_ = &doc_.top;
        for (const auto& part : path)
            current_ = &current_->add(part);
        return true;
    }

    static bool section_path(std::wstring_view line, std::vector<std::wstring>& path,
                             std::string& why) {
        // The line starts with '[' and so is not empty here; "[" alone fails this test, and "[]"
        // fails below with an empty name.
        if (line.back() != L']') {
            why = "a key line must end with ']'";
            return false;
        }
        std::wstring_view inner = line.substr(1, line.size() - 2);
        if (!inner.empty() && inner.front() == L'-') {
            why = "key deletions are not allowed here";
            return false;
        }
        for (std::size_t pos = 0;;) {
            auto sep = inner.find(L'\\', pos);
            std::wstring_view part = inner.substr(pos, sep == inner.npos ? inner.npos : sep - pos);
            if (part.empty()) {
                why = "empty key name in path";
                return false;
            }
            if (path.empty()) {
                path.push_back(canonical_root_name(part));
                if (path.back().empty()) {
                    why = "unknown root key \"" + to_utf8(part) + "\"";
                    return false;
                }
            } else if (part.size() > kMaxKeyNameLength) {
                why = "key name longer than 255 characters";
                return false;
            } else {
                path.emplace_back(part);
            }
            // The limit counts elements below the root, hence the extra one allowed for the root
            // itself.
            if (path.size() > kMaxDepth + 1) {
                why = "keys nested deeper than 512 levels";
                return false;
            }
            if (sep == inner.npos)
                return true;
            pos = sep + 1;
        }
    }

    bool value(std::wstring_view line, std::string& why) {
        if (!current_) {
            why = "a value before the first key";
            return false;
        }
        Value v;
        std::wstring_view rest = line;
        if (!value_name(rest, v.name, why))
            return false;
        if (rest.empty() || rest.front() != L'=') {
            why = "expected '=' after the value name";
            return false;
        }
        rest.remove_prefix(1);
        if (!value_data(rest, v, why))
            return false;
        // Checked after the data is read, so a bad-data error is reported before a duplicate name;
        // the duplicate test is case-insensitive, so set_value only ever appends here.
        if (current_->value(v.name)) {
            why = "the value appears twice in its key";
            return false;
        }
        current_->set_value(std::move(v));
        return true;
    }

    static bool value_name(std::wstring_view& rest, std::wstring& name, std::string& why) {
        // The trimmed line is not empty and did not start with '[', so front() is valid; '@'
        // leaves the name empty for the default value.
        if (rest.front() == L'@') {
            rest.remove_prefix(1);
            return true;
        }
        if (!parse_quoted(rest, name, why)) {
            why = "value name: " + why;
            return false;
        }
        if (name.empty()) {
            why = "empty value name (the default value is written @)";
            return false;
        }
        if (name.size() > kMaxValueNameLength) {
            why = "value name longer than 16383 characters";
            return false;
        }
        return true;
    }

    bool value_data(std::wstring_view rest, Value& v, std::string& why) {
        if (rest.empty()) {
            why = "missing value data";
            return false;
        }
        if (rest.front() == L'-') {
            why = "value deletions are not allowed here";
            return false;
        }
        if (rest.front() == L'"') {
            std::wstring s;
            if (!parse_quoted(rest, s, why)) {
                why = "string data: " + why;
                return false;
            }
            // Trailing blanks are accepted after the closing quote, anything else is refused.
            if (!rtrim(rest).empty()) {
                why = "text after the closing quote";
                return false;
            }
            v.type = REG_SZ;
            // Stored as UTF-16LE plus a two-byte terminator, the shape quotable_string wants on
            // the way back: "hi" becomes six bytes.
            append_utf16le(v.data, s);
            v.data.append(2, '\0');
            return true;
        }
        if (rest.starts_with(L"dword:")) {
            DWORD d = 0;
            // The line was trimmed, so only the digits follow "dword:"; "dword:1" is stored as
            // bytes 01 00 00 00.
            if (!parse_hex_number(rest.substr(6), d)) {
                why = "dword data must be 1 to 8 hex digits";
                return false;
            }
            v.type = REG_DWORD;
            for (int k = 0; k < 4; ++k)
                v.data.push_back(static_cast<char>((d >> (8 * k)) & 0xFF));
            return true;
        }
        if (rest.starts_with(L"hex"))
            return hex_data(rest.substr(3), v, why);
        why = "unknown kind of value data";
        return false;
    }

    // "hex:..." or "hex(N):...", `rest` after "hex".
    bool hex_data(std::wstring_view rest, Value& v, std::string& why) {
        // Without parentheses the type stays REG_BINARY; "hex(a):" reads the number in hex and
        // sets type 10, while "hex():" fails as an empty number.
        v.type = REG_BINARY;
        if (!rest.empty() && rest.front() == L'(') {
            auto close = rest.find(L')');
            if (close == rest.npos || !parse_hex_number(rest.substr(1, close - 1), v.type)) {
                why = "bad type in hex(...)";
                return false;
            }
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != L':') {
            why = "expected ':' after hex";
            return false;
        }
        rest.remove_prefix(1);
        // Long data continues on the next lines, each line but the last ending in '\'.
        std::wstring joined;
        std::wstring_view part = rtrim(rest);
        // Each continued line is consumed by moving at_, so run resumes after the last one while
        // line_ still names the first for errors: "hex:00,\" followed by "  01" joins to "00,01".
        while (!part.empty() && part.back() == L'\\') {
            joined += part.substr(0, part.size() - 1);
            if (++at_ >= lines_.size()) {
                why = "hex data continued past the end of the file";
                return false;
            }
            part = rtrim(ltrim(lines_[at_]));
        }
        joined += part;
        return parse_hex_bytes(joined, v.data, why);
    }

    std::vector<std::wstring_view> lines_;
    Document& doc_;
    std::size_t at_ = 0;   // the line being read
    std::size_t line_ = 0; // the first line of the item being read
    Key* current_ = nullptr;
    std::set<std::wstring> sections_; // upper-cased paths of the sections met
};

// Splits on LF and drops one CR before it; text ending in a line break yields a final empty line.
// The views point into `text`, which must outlive them.
std::vector<std::wstring_view> split_lines(const std::wstring& text) {
    std::vector<std::wstring_view> lines;
    // Using <= lets the piece after the last LF, possibly empty, become a line too.
    for (std::size_t pos = 0; pos <= text.size();) {
        auto nl = text.find(L'\n', pos);
        std::wstring_view line(text.data() + pos, (nl == text.npos ? text.size() : nl) - pos);
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == text.npos)
            break;
        pos = nl + 1;
    }
    return lines;
}

} // namespace

bool parse(std::string_view bytes, std::string_view file_name, Document& doc, ParseError& err) {
    err = ParseError{std::string(file_name), 0, {}};
    auto fail = [&](std::size_t line, std::string message) {
        err.line = line;
        err.message = std::move(message);
        return false;
    };
    // The first two bytes must be the FF FE mark, and the remaining UTF-16 units need an even byte
    // count.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE)
        return fail(1, "not UTF-16LE text with a byte-order mark");
    if (bytes.size() % 2 != 0)
        return fail(1, "odd number of bytes in UTF-16LE text");
    const std::wstring text = from_utf16le(bytes.data() + 2, bytes.size() - 2);
    std::vector<std::wstring_view> lines = split_lines(text);
    // When the text lacks a final line break, this is the 1-based number of the partial last line.
    const std::size_t last_line = lines.size();
    Parser parser(std::move(lines), doc);
    std::string why;
    if (!parser.run(why))
        return fail(parser.line_number(), std::move(why));
    // Every line of a whole file ends with a line break; without one the file was cut short,
    // and its last line may still read as different data ("hex:00,1" for "hex:00,10").
    if (text.back() != L'\n')
        return fail(last_line, "the file ends inside a line (cut short)");
    return true;
}

// Writes the header, the sections starting at `path` (the name given to `key`), a closing blank
// line, all as UTF-16LE after an FF FE mark, so the result ends in a line break as parse requires.
std::string serialize(const Key& key, std::wstring_view path) {
    std::wstring text(kHeader);
    text += L"\r\n";
    write_key(text, key, std::wstring(path));
    text += L"\r\n";
    std::string out("\xFF\xFE", 2);
    append_utf16le(out, text);
    return out;
}

} // namespace win32::hive
