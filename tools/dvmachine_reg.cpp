// dvmachine reg: reads and changes the machine's registry, for people and for tests that
// prepare a machine. Works as the machine's owner: the user's token is not consulted.
#include "tools/cli.h"
#include "tools/dvmachine_commands.h"
#include "win32/internal/machine.h"
#include "win32/registry.h"
#include "win32/registry_store.h"
#include "win32/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

using namespace win32;

namespace {

// Returns the value of one hex digit in either case, or -1 for any other character. parse_number
// also checks the value against its base, so 'a' is refused in decimal text.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct TypeName {
    DWORD type;
    const char* name;
};
// The table is used in both directions: type_name looks up a type number to print its name, and
// cmd_set looks up TYPE by exact, case-sensitive name.
const TypeName kTypes[] = {{REG_NONE, "REG_NONE"},           {REG_SZ, "REG_SZ"},
                           {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_BINARY, "REG_BINARY"},
                           {REG_DWORD, "REG_DWORD"},         {REG_MULTI_SZ, "REG_MULTI_SZ"},
                           {REG_QWORD, "REG_QWORD"}};

std::string type_name(DWORD type) {
    for (const auto& t : kTypes)
        if (t.type == type)
            return t.name;
    // A type that is not in kTypes is printed as lowercase hex, so type 11 shows as "0xb".
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", type);
    return buf;
}

// Prints the numeric error. Code 2 is marked as not found, and a corrupt registry adds the hive's
// last error text. It always returns 1, so callers can return its result as the exit status.
int fail(const std::string& what, LSTATUS e) {
    std::cerr << "dvmachine: " << what << ": error " << e;
    if (e == 2)
        std::cerr << " (not found)";
    else if (e == ERROR_REGISTRY_CORRUPT)
        std::cerr << " (" << registry::last_hive_error() << ")";
    std::cerr << "\n";
    return 1;
}

// registry::parse_key_name splits the name into a root and a subkey. A name it rejects gives
// ERROR_INVALID_PARAMETER without any registry call. With `create`, a missing key is made. On
// success the caller owns `key` and must close it.
bool open(const std::string& name, bool create, HKEY& key, LSTATUS& e) {
    HKEY root = nullptr;
    std::wstring sub;
    if (!registry::parse_key_name(from_utf8(name), root, sub)) {
        e = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (create)
        e = RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
    else
        e = RegOpenKeyExW(root, sub.c_str(), 0, KEY_ALL_ACCESS, &key);
    return e == ERROR_SUCCESS;
}

// Strings read only up to the first zero in `buf`, which print_value zero-fills past the data. A
// multi-string's items are joined with a literal "\0", the same notation cmd_set accepts, and the
// list ends at an empty item. A DWORD or QWORD is shown as a number only when `size` is exactly 4
// or 8; any other data becomes uppercase hex bytes, so {0x01, 0xAB} shows as "01AB".
std::string show_data(DWORD type, const std::vector<wchar_t>& buf, DWORD size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(buf.data());
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return to_utf8(std::wstring(buf.data()));
    if (type == REG_MULTI_SZ) {
        std::string out;
        for (const wchar_t* p = buf.data(); *p; p += std::wcslen(p) + 1)
            out += (out.empty() ? "" : "\\0") + to_utf8(p);
        return out;
    }
    char tmp[32];
    if (type == REG_DWORD && size == 4) {
        std::snprintf(tmp, sizeof tmp, "0x%x", *reinterpret_cast<const DWORD*>(bytes));
        return tmp;
    }
    if (type == REG_QWORD && size == 8) {
        std::snprintf(tmp, sizeof tmp, "0x%llx",
                      static_cast<unsigned long long>(*reinterpret_cast<const ULONGLONG*>(bytes)));
        return tmp;
    }
    std::string out;
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(tmp, sizeof tmp, "%02X", bytes[i]);
        out += tmp;
    }
    return out;
}

// Prints one value as "    NAME    TYPE    DATA"; false when it cannot be read.
LSTATUS print_value(HKEY key, const std::wstring& name) {
    // The first query passes no buffer and only learns the type and byte size. The second query
    // reads the data. Either status is returned unchanged; ERROR_SUCCESS means the line was
    // printed.
    DWORD type = 0, size = 0;
    LSTATUS e = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (e)
        return e;
    // String sizes count two bytes per character; a zeroed tail terminates any string.
    std::vector<wchar_t> buf(size / 2 + size / 4 + 4, 0);
    // The buffer has room for `size` bytes plus zero padding. For 10 bytes it holds 5 + 2 + 4 = 11
    // wchar_t, which is 22 bytes, so at least two zero characters follow the data even if the
    // stored string has no terminator.
    e = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                         &size);
    if (e)
        return e;
    // The default value has an empty name and is printed as "(Default)".
    std::cout << "    " << (name.empty() ? "(Default)" : to_utf8(name)) << "    " << type_name(type)
              << "    " << show_data(type, buf, size) << "\n";
    return ERROR_SUCCESS;
}

// Prints the key's full name from registry::key_name. After that it prints either the one named
// value, or every value followed by the full name of each subkey. Only a failing single value
// changes the exit status; while listing, a value that cannot be read is silently left out.
int cmd_query(const std::string& key_name, const std::string* value) {
    HKEY key = nullptr;
    LSTATUS e = 0;
    if (!open(key_name, false, key, e))
        return fail(key_name, e);
    std::wstring full;
    registry::key_name(key, full);
    std::cout << to_utf8(full) << "\n";
    int rc = 0;
    if (value) {
        if ((e = print_value(key, from_utf8(*value))))
            rc = fail(key_name + " " + *value, e);
    } else {
        // Both enumerations share one 16384-character name buffer. `chars` is reset on every round
        // because each call overwrites it with the name's length. Any nonzero status, including
        // the end of the items, stops the loop.
        std::vector<wchar_t> name(16384);
        for (DWORD i = 0;; ++i) {
            DWORD chars = static_cast<DWORD>(name.size());
            if (RegEnumValueW(key, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr))
                break;
            print_value(key, std::wstring(name.data(), chars));
        }
        bool first = true;
        for (DWORD i = 0;; ++i) {
            DWORD chars = static_cast<DWORD>(name.size());
            if (RegEnumKeyExW(key, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr))
                break;
            // The blank line goes only before the first subkey, so a key without subkeys ends
            // right after its values.
            if (first)
                std::cout << "\n";
            first = false;
            std::cout << to_utf8(full) << "\\" << to_utf8(std::wstring(name.data(), chars)) << "\n";
        }
    }
    RegCloseKey(key);
    return rc;
}

// Decimal, or hexadecimal after "0x": no sign, blank or other text, nothing above `max`.
bool parse_number(const std::string& s, unsigned long long max, unsigned long long& out) {
    // "0x" on its own is not treated as hex because the size must exceed 2. It is parsed as
    // decimal and fails at the 'x'.
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    std::string_view digits = std::string_view(s).substr(hex ? 2 : 0);
    if (digits.empty())
        return false;
    const unsigned base = hex ? 16 : 10;
    out = 0;
    for (char c : digits) {
        int d = hex_digit_value(c);
        if (d < 0 || static_cast<unsigned>(d) >= base)
            return false;
        // This checks for overflow before multiplying: out * base + d stays within max exactly
        // when out <= (max - d) / base. For a DWORD, "4294967296" reaches out = 429496729 and d =
        // 6, and (4294967295 - 6) / 10 = 429496728, so it is refused.
        if (out > (max - static_cast<unsigned>(d)) / base)
            return false;
        out = out * base + static_cast<unsigned>(d);
    }
    return true;
}

// Pairs of hex digits ("00ff1a"); nothing else.
bool parse_hex(const std::string& s, std::string& out) {
    // Odd lengths are refused. An empty string is accepted and yields no bytes. Bytes are appended
    // to `out`, which is not cleared first.
    if (s.size() % 2)
        return false;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int high = hex_digit_value(s[i]), low = hex_digit_value(s[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// This never returns; the int return type only lets callers write `return bad_data(...)`.
int bad_data(const std::string& type, const std::string& data, const char* expected) {
    throw cli::UsageError(type + " data \"" + data + "\" is not " + expected);
}

int cmd_set(const std::string& key_name, const std::string& value, const std::string& type_text,
            const std::string& data) {
    // 0xFFFFFFFF is not a type in kTypes, so it marks an unknown TYPE.
    DWORD type = 0xFFFFFFFFu;
    for (const auto& t : kTypes)
        if (type_text == t.name)
            type = t.type;
    if (type == 0xFFFFFFFFu)
        throw cli::UsageError("unknown TYPE '" + type_text + "'");
    std::string bytes;
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        std::wstring text = from_utf8(data);
        if (type == REG_MULTI_SZ) {
            // Each literal two-character "\0" becomes a NUL separator. Non-empty text gets one NUL
            // here and another below, so "a\0b" is stored as a, NUL, b, NUL, NUL. Empty text gets
            // only the single final NUL.
            for (std::size_t at; (at = text.find(L"\\0")) != std::wstring::npos;)
                text.replace(at, 2, 1, L'\0');
            if (!text.empty())
                text.push_back(L'\0');
        }
        text.push_back(L'\0');
        auto size = reg_string_bytes(text) - 2; // the counted text already ends in its zero
        HKEY key = nullptr;
        LSTATUS e = 0;
        if (!open(key_name, true, key, e))
            return fail(key_name, e);
        e = RegSetValueExW(key, from_utf8(value).c_str(), 0, type,
                           reinterpret_cast<const BYTE*>(text.data()), size);
        RegCloseKey(key);
        return e ? fail(key_name + " " + value, e) : 0;
    }
    // Numbers are checked against the width of the type and stored least significant byte first,
    // so REG_DWORD 0x1234 becomes the bytes 34 12 00 00.
    if (type == REG_DWORD || type == REG_QWORD) {
        const bool dword = type == REG_DWORD;
        unsigned long long v = 0;
        if (!parse_number(data, dword ? 0xFFFFFFFFull : ~0ull, v))
            return bad_data(type_text, data,
                            dword ? "a number from 0 to 0xffffffff (decimal, or hex after 0x)"
                                  : "a number from 0 to 0xffffffffffffffff (decimal, or hex "
                                    "after 0x)");
        for (int i = 0; i < (dword ? 4 : 8); ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    } else if (!parse_hex(data, bytes)) {
        // REG_NONE and REG_BINARY, the remaining named types, take their data as hex byte pairs.
        return bad_data(type_text, data, "hex bytes (pairs of hex digits such as 00ff1a)");
    }
    HKEY key = nullptr;
    LSTATUS e = 0;
    // The key is opened, and created if it is missing, only after the data has parsed, so bad data
    // never creates a key.
    if (!open(key_name, true, key, e))
        return fail(key_name, e);
    e = RegSetValueExW(key, from_utf8(value).c_str(), 0, type,
                       reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return e ? fail(key_name + " " + value, e) : 0;
}

// Without a value, SHDeleteKeyW removes the key and everything below it under the parsed root.
// With a value, only that value is deleted, and the key must already exist.
int cmd_delete(const std::string& key_name, const std::string* value) {
    HKEY root = nullptr;
    std::wstring sub;
    if (!registry::parse_key_name(from_utf8(key_name), root, sub))
        return fail(key_name, ERROR_INVALID_PARAMETER);
    if (!value) {
        LSTATUS e = SHDeleteKeyW(root, sub.c_str());
        return e ? fail(key_name, e) : 0;
    }
    HKEY key = nullptr;
    LSTATUS e = 0;
    if (!open(key_name, false, key, e))
        return fail(key_name, e);
    e = RegDeleteValueW(key, from_utf8(*value).c_str());
    RegCloseKey(key);
    return e ? fail(key_name + " " + *value, e) : 0;
}

// The key is closed before the file is written. write_file_atomic reports its failure through
// `err`, which strerror turns into text.
int cmd_export(const std::string& key_name, const std::string& file) {
    HKEY key = nullptr;
    LSTATUS e = 0;
    if (!open(key_name, false, key, e))
        return fail(key_name, e);
    std::string text;
    e = registry::export_key(key, text);
    RegCloseKey(key);
    if (e)
        return fail(key_name, e);
    int err = 0;
    if (!write_file_atomic(file, text, &err)) {
        std::cerr << "dvmachine: cannot write " << file << ": " << std::strerror(err) << "\n";
        return 1;
    }
    return 0;
}

// Every public reg_ command calls this first. It turns on the registry's security bypass, so the
// user's token is not consulted, and calls Machine::current() before any registry work.
void reg_prepare() {
    registry::bypass_security(true);
    Machine::current();
}

} // namespace

// The optional value is passed on as a pointer, which is null when no value name was given.
int reg_query(const std::string& key, const std::optional<std::string>& value) {
    reg_prepare();
    return cmd_query(key, value ? &*value : nullptr);
}

int reg_set(const std::string& key, const std::string& value, const std::string& type,
            const std::string& data) {
    reg_prepare();
    return cmd_set(key, value, type, data);
}

int reg_delete(const std::string& key, const std::optional<std::string>& value) {
    reg_prepare();
    return cmd_delete(key, value ? &*value : nullptr);
}

int reg_export(const std::string& key, const std::string& file) {
    reg_prepare();
    return cmd_export(key, file);
}
