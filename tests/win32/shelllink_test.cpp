/*
 * Checks the shell-link encoder and decoder byte by byte, then the COM link object that loads and
 * saves such files. encode_shell_link turns a ShellLinkData into the bytes of a link file for a
 * given ANSI code page. decode_shell_link reads those bytes back, and on refusal it returns false
 * with a reason text. The format tests read fields at fixed offsets with at32, build an ANSI-only
 * LinkInfo by hand, and patch single fields to check each refusal. The object tests run in a
 * temporary machine and must call CoInitializeEx on the thread before any CoCreateInstance.
 */
#include "tests/support/temp_machine.h"
#include "win32/com.h"
#include "win32/files.h"
#include "win32/shelllink.h"

#include <gtest/gtest.h>
#include <string>

using namespace win32;

namespace {

// Gives a link whose target and folder contain spaces and an ampersand, with fixed attributes,
// size and write time, so the layout test can find each value at a known offset.
ShellLinkData sample_link() {
    ShellLinkData link;
    link.target = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6\\Marquetta.exe";
    link.workingDirectory = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
    link.fileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    link.fileSize = 1234;
    // Low half first, then high half; the round trip compares only the high half.
    link.writeTime = {0x11223344, 0x01D00000};
    return link;
}

// Reads four bytes at offset at as a little-endian number: the loop starts at the highest byte and
// shifts each earlier byte in below it, so bytes 4C 00 00 00 give 0x4C. The caller must keep at +
// 3 inside b.
DWORD at32(const std::string& b, std::size_t at) {
    DWORD v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

TEST(ShellLinkFormat, LayoutOfAWrittenLink) {
    // Every test passes the same code page, 1252, to the encoder and the decoder.
    const std::string bytes = encode_shell_link(sample_link(), 1252);
    // The header's own size, 0x4C, opens the file; the 16 bytes after it are compared as they
    // stand.
    EXPECT_EQ(at32(bytes, 0), 0x4Cu);
    EXPECT_EQ(bytes.substr(4, 16), std::string("\x01\x14\x02\x00\x00\x00\x00\x00"
                                               "\xC0\x00\x00\x00\x00\x00\x00\x46",
                                               16));
    // LinkInfo, working folder, Unicode strings, nothing else.
    EXPECT_EQ(at32(bytes, 20), 0x2u | 0x10u | 0x80u);
    // Attributes at 24, file size at 52 and show command at 60 hold the values sample_link set or
    // left.
    EXPECT_EQ(at32(bytes, 24), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(at32(bytes, 52), 1234u);
    EXPECT_EQ(at32(bytes, 60), 1u); // shown normally
    // The LinkInfo starts right after the 0x4C-byte header, because the flags above put no ID list
    // in between.
    const std::size_t info = 0x4C;
    // A LinkInfo header of 0x24 bytes also carries the Unicode path offsets; the hand-built one in
    // the next test uses 0x1C, without them.
    EXPECT_EQ(at32(bytes, info + 4), 0x24u);
    EXPECT_EQ(at32(bytes, info + 8), 1u); // volume and local base path
    // The base path offset at info + 16 counts from the start of the LinkInfo, and the narrow path
    // is read up to its first zero byte.
    const std::string base = bytes.substr(info + at32(bytes, info + 16));
    EXPECT_EQ(base.substr(0, base.find('\0')),
              "C:\\Program Files\\Dravik & Rodezura\\Marquetta 6\\Marquetta.exe");
    EXPECT_EQ(at32(bytes, bytes.size() - 4), 0u); // the terminal block ends the file
}

TEST(ShellLinkFormat, RoundTrips) {
    ShellLinkData link = sample_link();
    // Greek and Chinese letters have no form in code page 1252, so only a Unicode copy of the path
    // can bring this target back unchanged.
    link.target = L"C:\\Données\\Ελληνικά\\中文.exe"; // beyond the ANSI code page
    link.name = L"description";
    link.relativePath = L".\\中文.exe";
    link.arguments = L"/x \"y\"";
    link.iconLocation = L"C:\\icons.dll";
    link.iconIndex = -3;
    ShellLinkData back;
    std::string reason;
    // On refusal, the reason text is printed with the failure.
    ASSERT_TRUE(decode_shell_link(encode_shell_link(link, 1252), 1252, back, reason)) << reason;
    EXPECT_EQ(back.target, link.target);
    EXPECT_EQ(back.workingDirectory, link.workingDirectory);
    EXPECT_EQ(back.name, link.name);
    EXPECT_EQ(back.relativePath, link.relativePath);
    EXPECT_EQ(back.arguments, link.arguments);
    EXPECT_EQ(back.iconLocation, link.iconLocation);
    EXPECT_EQ(back.iconIndex, -3);
    EXPECT_EQ(back.writeTime.dwHighDateTime, link.writeTime.dwHighDateTime);
}

// A link whose LinkInfo has only the ANSI path, as older writers make them.
TEST(ShellLinkFormat, ReadsAnAnsiOnlyLinkInfo) {
    // Starts from an encoded empty link, drops its last four bytes (the terminal block) and keeps
    // only the LinkInfo flag, so that a hand-made LinkInfo and a new terminal block can be
    // appended.
    std::string bytes = encode_shell_link(ShellLinkData{}, 1252);
    bytes.resize(bytes.size() - 4);
    bytes[20] = 0x02; // HasLinkInfo only
    const std::string path = "C:\\Caf\xE9\\a.exe";
    std::string info(0x1C, '\0');
    // Writes v little-endian at offset at of info.
    auto set = [&](std::size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            info[at + i] = static_cast<char>(v >> (8 * i));
    };
    set(4, 0x1C);
    set(8, 1);
    set(12, 0x1C);
    // These bytes land at offset 0x1C, where the field at 12 points, and are taken as they stand.
    info += std::string("\x11\0\0\0\3\0\0\0\0\0\0\0\x10\0\0\0\0", 17);
    set(16, static_cast<DWORD>(info.size()));
    info += path + '\0';
    set(24, static_cast<DWORD>(info.size()));
    info += '\0';
    set(0, static_cast<DWORD>(info.size()));
    bytes += info + std::string(4, '\0');
    ShellLinkData back;
    std::string reason;
    ASSERT_TRUE(decode_shell_link(bytes, 1252, back, reason)) << reason;
    // The byte 0xE9, read through code page 1252, comes back as é.
    EXPECT_EQ(back.target, L"C:\\Café\\a.exe");
}

TEST(ShellLinkFormat, RefusesDamagedLinks) {
    ShellLinkData full = sample_link();
    full.arguments = L"args";
    const std::string good = encode_shell_link(full, 1252);
    const std::size_t info = 0x4C;
    // The LinkInfo's total size, read from its first field; several cases below aim offsets at it
    // or past it.
    const DWORD info_size = at32(good, info);
    // Returns a copy of good with v written little-endian at offset at, so each case damages one
    // field only.
    auto patched = [&](std::size_t at, DWORD v) {
        std::string b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(v >> (8 * i));
        return b;
    };
    std::string unterminated = good;
    // The Unicode path's terminator becomes a character: the string runs into the suffix.
    const DWORD suffix_u = at32(good, info + 32);
    // Overwriting one byte of the two-byte terminator makes it a nonzero unit; the suffix's first
    // byte is changed too, so the run does not stop where the suffix begins.
    unterminated[info + suffix_u - 2] = 'x';
    unterminated[info + suffix_u] = 'x';
    // Each entry pairs a label, shown on failure, with bytes the decoder must refuse.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header size", patched(0, 0x4D)},
        {"class", patched(4, 0x00021402)},
        {"LinkInfo past the end", patched(info, static_cast<DWORD>(good.size()))},
        {"LinkInfo too small", patched(info, 8)},
        {"LinkInfo header size", patched(info + 4, 0x20)},
        {"volume outside", patched(info + 12, info_size)},
        {"base path outside", patched(info + 16, info_size + 10)},
        {"Unicode path outside", patched(info + 28, info_size - 1)},
        {"Unicode path unterminated", unterminated},
        {"string count past the end", patched(info + info_size, 0xFFFF)},
        {"extra block past the end", patched(good.size() - 4, 0x40)},
        {"extra block too small", patched(good.size() - 4, 5)},
    };
    for (const auto& c : cases) {
        ShellLinkData out;
        std::string reason;
        EXPECT_FALSE(decode_shell_link(c.bytes, 1252, out, reason)) << c.what;
        // A refusal must also say why: an empty reason fails the test.
        EXPECT_FALSE(reason.empty()) << c.what;
    }
    // Every shorter prefix of a good link is refused too.
    for (std::size_t n = 0; n < good.size(); ++n) {
        ShellLinkData out;
        std::string reason;
        // n runs up to size - 1, so even a file cut just before the end of its terminal block must
        // be refused.
        EXPECT_FALSE(decode_shell_link(good.substr(0, n), 1252, out, reason)) << "prefix " << n;
    }
}

// The fixture gives each test a temporary machine, reached through tm.
class ShellLinkObject : public dvtest::MachineTest {};

TEST_F(ShellLinkObject, ApartmentsAreCountedPerThread) {
    void* object = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object),
        CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // A second apartment-threaded init only adds to the count and returns S_FALSE. Asking for the
    // multithreaded model then fails, and the two uninit calls below show that it adds no count.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // A class id the machine does not register, so creation fails even though COM is ready.
    const CLSID other = {0x00021402, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        S_OK);
    static_cast<IUnknown*>(object)->Release();
    // After the first of the two uninit calls the count is still one, so creation still works.
    CoUninitialize();
    EXPECT_EQ(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object),
        S_OK);
    static_cast<IUnknown*>(object)->Release();
    CoUninitialize();
    EXPECT_EQ(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object),
        CO_E_NOTINITIALIZED);
    // The failed call leaves the out pointer null.
    EXPECT_EQ(object, nullptr);
}

TEST_F(ShellLinkObject, LoadRefusesADamagedFileAndKeepsWhatItHad) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    link->SetPath(L"C:\\Windows\\notepad.exe");

    std::string damaged = encode_shell_link(sample_link(), 1252);
    // Cutting six bytes removes the terminal block and two bytes more, which Load must refuse.
    damaged.resize(damaged.size() - 6);
    dvtest::write_host_file(tm.host(L"C:\\bad.lnk"), damaged);
    EXPECT_EQ(file->Load(L"C:\\bad.lnk", STGM_READ), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
    EXPECT_EQ(file->Load(L"C:\\missing.lnk", STGM_READ), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    wchar_t path[MAX_PATH] = {};
    // Neither failed load changed the path that was set before them.
    EXPECT_EQ(link->GetPath(path, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_STREQ(path, L"C:\\Windows\\notepad.exe");

    // Saving gives the load below a file to read.
    EXPECT_EQ(file->Save(L"C:\\good.lnk", TRUE), S_OK);
    link->SetPath(L"C:\\other.exe");
    // SetPath marks the object dirty; loading the saved file replaces the path and clears the
    // flag.
    EXPECT_EQ(file->IsDirty(), S_OK);
    EXPECT_EQ(file->Load(L"C:\\good.lnk", STGM_READ), S_OK);
    EXPECT_EQ(file->IsDirty(), S_FALSE);
    // With room for 8 characters, 7 are copied and the eighth is the terminator, giving C:\Wind.
    EXPECT_EQ(link->GetPath(path, 8, nullptr, 0), S_OK); // cut to the buffer, terminated
    EXPECT_STREQ(path, L"C:\\Wind");
    file->Release();
    // Both interfaces share one count: after the IPersistFile release, this release brings it to
    // zero.
    EXPECT_EQ(link->Release(), 0u);
    CoUninitialize();
}

} // namespace
