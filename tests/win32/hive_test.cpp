/*
 * Tests the registry text form in win32::hive. serialize turns a Key tree into UTF-16LE bytes that
 * start with a byte-order mark and a "Windows Registry Editor Version 5.00" line. parse reads such
 * bytes back into a Document whose top holds the root keys, or fills ParseError with the line at
 * fault. The tests check that values of every type and awkward content survive a round trip byte
 * for byte, that malformed or cut-short files are refused with the right line, and that names of
 * keys and values are matched regardless of case. The helpers file_of and utf16z build raw input
 * bytes.
 */
#include "win32/hive.h"
#include "win32/registry.h"
#include "win32/text.h"

#include <gtest/gtest.h>

using namespace win32;
using win32::hive::Key;

namespace {

std::string file_of(std::wstring_view text) {
    std::string bytes("\xFF\xFE", 2);
    append_utf16le(bytes, text);
    return bytes;
}

// Builds string value data the way the registry stores REG_SZ: UTF-16LE text followed by a
// two-byte zero terminator.
std::string utf16z(std::wstring_view text) {
    std::string bytes;
    append_utf16le(bytes, text);
    bytes.append(2, '\0');
    return bytes;
}

// Values are compared by position, so their order must also survive; subkeys are walked in step in
// both trees, which requires both containers to iterate in the same order.
void expect_same(const Key& a, const Key& b) {
    EXPECT_EQ(a.name(), b.name());
    ASSERT_EQ(a.values().size(), b.values().size()) << to_utf8(a.name());
    for (std::size_t i = 0; i < a.values().size(); ++i) {
        EXPECT_EQ(a.values()[i].name, b.values()[i].name);
        EXPECT_EQ(a.values()[i].type, b.values()[i].type) << to_utf8(a.values()[i].name);
        EXPECT_EQ(a.values()[i].data, b.values()[i].data) << to_utf8(a.values()[i].name);
    }
    ASSERT_EQ(a.subkeys().size(), b.subkeys().size());
    for (auto ia = a.subkeys().begin(), ib = b.subkeys().begin(); ia != a.subkeys().end();
         ++ia, ++ib)
        expect_same(*ia->second, *ib->second);
}

TEST(Hive, ValuesOfEveryFormSurviveTheTextForm) {
    Key root(L"HKEY_LOCAL_MACHINE");
    // The key name holds a non-ASCII letter, the brackets that mark section lines, and a character
    // that needs a surrogate pair, all of which must be written without breaking the section line.
    Key& k = root.add(L"SOFTWARE").add(L"Caf\u00e9 ]x[ \U0001F600");
    std::string lone_surrogate = utf16z(L"a");
    lone_surrogate.insert(2, "\x00\xD8", 2); // an unpaired high surrogate after "a"
    // Each pair's first member only labels the case. Several data forms (no terminator, odd size,
    // zero bytes, lone surrogate, short dword) cannot be written in the plain syntax, yet must
    // come back byte for byte, as the hex(1) check below shows for "nt".
    const std::pair<const wchar_t*, hive::Value> values[] = {
        {L"quoted", {L"Name \"q\" C:\\", REG_SZ, utf16z(L"C:\\Dir \"x\" \u00e9\U0001F600")}},
        {L"default", {L"", REG_SZ, utf16z(L"d")}},
        {L"empty string", {L"e", REG_SZ, utf16z(L"")}},
        {L"no terminator", {L"nt", REG_SZ, std::string("a\0b\0", 4)}},
        {L"line break", {L"lb", REG_SZ, utf16z(L"a\r\nb")}},
        {L"odd size", {L"odd", REG_SZ, std::string("a\0b", 3)}},
        {L"zero bytes", {L"zero", REG_SZ, ""}},
        {L"lone surrogate", {L"ls", REG_SZ, lone_surrogate}},
        {L"dword", {L"dw", REG_DWORD, std::string("\xF6\xFF\xFF\xFF", 4)}},
        {L"short dword", {L"sdw", REG_DWORD, std::string("\x01\x02\x03", 3)}},
        {L"qword", {L"qw", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)}},
        {L"expand", {L"ex", REG_EXPAND_SZ, utf16z(L"%ProgramFiles%\\x")}},
        {L"multi", {L"ms", REG_MULTI_SZ, utf16z(std::wstring(L"one\0two\0", 8))}},
        {L"none", {L"none", REG_NONE, ""}},
        {L"custom type", {L"ct", 0x12345, "\x7F"}},
        {L"long binary", {L"bin", REG_BINARY, std::string(300, '\xAB')}},
    };
    // set_value stores by v.name, so the label is not used.
    for (const auto& [what, v] : values)
        k.set_value(v);
    // An empty key must still be written as its own section to survive the round trip.
    k.add(L"Empty Sub");

    std::string text = hive::serialize(root, L"HKEY_LOCAL_MACHINE");
    ASSERT_TRUE(text.starts_with("\xFF\xFE"
                                 "W\0i\0n\0"));
    std::wstring wide = from_utf16le(text.data() + 2, text.size() - 2);
    EXPECT_TRUE(wide.starts_with(L"Windows Registry Editor Version 5.00\r\n"));
    // Quotes and backslashes, both in the value name and in the data, are escaped with a
    // backslash.
    EXPECT_NE(wide.find(L"\"Name \\\"q\\\" C:\\\\\"=\"C:\\\\Dir \\\"x\\\""), std::wstring::npos);
    // The four data bytes are read little-endian, so F6 FF FF FF becomes fffffff6.
    EXPECT_NE(wide.find(L"\"dw\"=dword:fffffff6\r\n"), std::wstring::npos);
    // Data lacking its terminator is written as raw hex(1) bytes, which keeps the missing
    // terminator on reading back.
    EXPECT_NE(wide.find(L"\"nt\"=hex(1):61,00,62,00\r\n"), std::wstring::npos);
    // Every line is at most 80 characters long, so the 300-byte binary value must be continued
    // over several lines.
    for (std::size_t pos = 0, nl; (nl = wide.find(L"\r\n", pos)) != std::wstring::npos;
         pos = nl + 2)
        EXPECT_LE(nl - pos, 80u) << "line too long at " << pos;

    hive::Document doc;
    hive::ParseError err;
    // The file name serves only as the prefix of the error text.
    ASSERT_TRUE(hive::parse(text, "t.reg", doc, err)) << err.text();
    ASSERT_NE(doc.top.find(L"HKEY_LOCAL_MACHINE"), nullptr);
    expect_same(root, *doc.top.find(L"HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(doc.first_section, std::vector<std::wstring>{L"HKEY_LOCAL_MACHINE"});
    EXPECT_TRUE(doc.all_under_first);
}

TEST(Hive, MalformedFilesAreRefusedWithTheirLine) {
    const std::wstring head = L"Windows Registry Editor Version 5.00\r\n\r\n";
    // The key path runs 513 levels below the root, and parse refuses it on its own line, 3.
    std::wstring deep = head + L"[HKEY_LOCAL_MACHINE";
    for (int i = 0; i < 513; ++i)
        deep += L"\\k";
    deep += L"]\r\n";
    struct Case {
        std::string bytes;
        std::size_t line;
    };
    const Case cases[] = {
        {std::string("Windows Registry Editor Version 5.00\r\n"), 1}, // no byte-order mark
        {file_of(head) + "x", 1},                                     // odd length
        {file_of(L"REGEDIT4\r\n[HKEY_USERS]\r\n"), 1},
        {file_of(head + L"\"a\"=\"b\"\r\n"), 3},
        {file_of(head + L"[HKEY_NOWHERE\\x]\r\n"), 3},
        {file_of(head + L"[HKEY_USERS\\a\\\\b]\r\n"), 3},
        {file_of(head + L"[HKEY_USERS\\a\r\n"), 3},
        {file_of(head + L"[-HKEY_USERS\\a]\r\n"), 3},
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=-\r\n"), 4},
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=\"x\\y\"\r\n"), 4},
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=\"open\r\n"), 4},
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=\"b\" x\r\n"), 4},
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=dword:123456789\r\n"), 4},
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=hex:01,0g\r\n"), 4},
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=hex:01,\r\n"), 4},
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=hex(zz):01\r\n"), 4},
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=hex:01,\\\r\n"), 4},
        {file_of(head + L"[HKEY_USERS]\r\n\"\"=\"x\"\r\n"), 4},
        {file_of(head + L"[HKEY_USERS]\r\nnonsense\r\n"), 4},
        {file_of(head), 3},
        {file_of(deep), 3},
        // Cut short: the last line reads as other data, or as a smaller key.
        {file_of(head + L"[HKEY_USERS]\r\n\"bin\"=hex:00,1"), 4},
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=dword:1\r"), 4},
        {file_of(head + L"[HKEY_USERS\\a]"), 3},
        // Given twice: one of the two would be lost on the next write.
        {file_of(head + L"[HKEY_USERS]\r\n\"a\"=\"1\"\r\n\"A\"=dword:2\r\n"), 5},
        {file_of(head + L"[HKEY_USERS]\r\n@=\"1\"\r\n@=\"2\"\r\n"), 5},
        {file_of(head + L"[HKEY_USERS\\a]\r\n[HKEY_USERS\\b]\r\n[hkey_users\\A]\r\n"), 5},
    };
    // Besides failing, parse must report the expected line in err.line, and the text must start
    // with "file:line: ".
    for (const auto& c : cases) {
        hive::Document doc;
        hive::ParseError err;
        EXPECT_FALSE(hive::parse(c.bytes, "bad.reg", doc, err)) << c.line;
        EXPECT_EQ(err.line, c.line) << err.text();
        EXPECT_TRUE(err.text().starts_with("bad.reg:" + std::to_string(c.line) + ": "));
    }
}

// Every cut of a whole file either is refused or ends at a line break and reads as a part of
// the file: no value is ever read with other data than it had.
TEST(Hive, FilesCutShortAreRefusedOrReadAsAWholePart) {
    Key root(L"HKEY_CURRENT_USER");
    Key& k = root.add(L"Software").add(L"Vendor");
    k.set_value({L"name", REG_SZ, utf16z(L"Marquetta")});
    k.set_value({L"count", REG_DWORD, std::string("\x10\x00\x00\x00", 4)});
    k.set_value({L"bin", REG_BINARY, std::string(40, '\x11')}); // continued on a second line
    k.add(L"Sub").set_value({L"", REG_EXPAND_SZ, utf16z(L"%TEMP%\\x")});
    // Every prefix of these bytes is then tried, from empty up to one byte short of the whole.
    const std::string whole = hive::serialize(root, L"HKEY_CURRENT_USER");
    std::size_t parsed = 0;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        hive::Document doc;
        hive::ParseError err;
        // Refused cuts are skipped; only cuts that parse accepts are checked.
        if (!hive::parse(whole.substr(0, cut), "cut.reg", doc, err))
            continue;
        ++parsed;
        // An accepted cut must end right after a CR LF, which in UTF-16LE is the four bytes 0D 00
        // 0A 00; cut >= 4 keeps the compare in range.
        EXPECT_TRUE(cut >= 4 && whole.compare(cut - 4, 4, std::string("\r\0\n\0", 4)) == 0);
        const Key* top = doc.top.find(L"HKEY_CURRENT_USER");
        ASSERT_NE(top, nullptr);
        const Key* got = top->find(L"Software");
        got = got ? got->find(L"Vendor") : nullptr;
        // Both Vendor and its Sub are checked when present; a short cut may have dropped either
        // one.
        for (const Key* part : {got, got ? got->find(L"Sub") : nullptr}) {
            if (!part)
                continue;
            // Maps each parsed key back to its source in the tree that was written.
            const Key* original = part == got ? &k : k.find(L"Sub");
            for (const auto& v : part->values()) {
                // A parsed value must exist in the source with the same type and data; a value
                // only partly read would fail here.
                const hive::Value* was = original->value(v.name);
                ASSERT_NE(was, nullptr);
                EXPECT_EQ(v.type, was->type) << to_utf8(v.name);
                EXPECT_EQ(v.data, was->data) << to_utf8(v.name);
            }
        }
    }
    EXPECT_GT(parsed, 0u); // cuts between whole lines still read
}

TEST(Hive, ContinuedHexLinesAndCommentsAreRead) {
    // The input has a blank line before the header, a comment line, a hex(7) value continued with
    // a backslash onto an indented line, and a second section that differs from the first only in
    // case.
    std::wstring text = L"\r\nWindows Registry Editor Version 5.00\r\n; a comment\r\n"
                        L"[HKEY_CURRENT_USER\\A]\r\n\"b\"=hex(7):61,00,00,\\\r\n  00,00,00\r\n"
                        L"[hkey_current_user\\a\\B]\r\n[HKEY_USERS\\Other]\r\n";
    hive::Document doc;
    hive::ParseError err;
    ASSERT_TRUE(hive::parse(file_of(text), "c.reg", doc, err)) << err.text();
    // "a" finds the key written as "A", because key lookup ignores case.
    const Key* a = doc.top.find(L"HKEY_CURRENT_USER")->find(L"a");
    ASSERT_NE(a, nullptr);
    // The value written as "b" is found as "B", and its continued hex lines join into 6 bytes.
    EXPECT_EQ(a->value(L"B")->data, std::string("a\0\0\0\0\0", 6));
    // The section [hkey_current_user\a\B] added subkey B to the existing key rather than making a
    // new one.
    EXPECT_NE(a->find(L"b"), nullptr);
    // HKEY_USERS\Other lies outside the first section's key, so all_under_first is false.
    EXPECT_FALSE(doc.all_under_first);
}

} // namespace
