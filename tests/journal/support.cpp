/*
 * Lets the journal tests build and inspect the machine through the program's own file and registry
 * calls, touching the host directly only to make a file's parent folders through the path mapping.
 * put_file, file_bytes, attributes and exists work on single files, and backup_files lists the
 * dv*.tmp files in the temporary folder. create_key, set_string and set_dword write under
 * HKEY_LOCAL_MACHINE, and dump_key renders a whole subtree as text, so a test can compare it
 * before and after a run. Failures are reported as test failures or as "<missing>", except an
 * unmappable path, which throws.
 */
#include "tests/journal/support.h"

#include "win32/files.h"
#include "win32/handles.h"
#include "win32/internal/machine.h"
#include "win32/registry.h"
#include "win32/text.h"

#include <gtest/gtest.h>

using namespace win32;
namespace fs = std::filesystem;

namespace jtest {

namespace {

// Any nonzero result from the mapping counts as failure and is thrown, so put_file makes no
// folders for a path it cannot place on the host.
fs::path host_of(const std::wstring& path) {
    HostPath hp;
    if (Machine::current().map(path, hp, 32768) != 0)
        throw std::runtime_error("unmappable path");
    return hp.host;
}

} // namespace

// CreateFileW does not create missing folders, so they are made on the host first; CREATE_ALWAYS
// then truncates any file already there. An ASSERT here ends only this helper: the failure is
// recorded and the calling test carries on.
void put_file(const std::wstring& path, std::string_view bytes, DWORD attrs) {
    fs::create_directories(host_of(path).parent_path());
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << to_utf8(path) << " error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
    // Attributes are set after the handle is closed; zero leaves them as creation left them.
    if (attrs) {
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), attrs));
    }
}

// Any failure to open, not only absence, gives "<missing>"; the loop ends on a read error or on a
// zero-byte read at end of file.
std::string file_bytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got)
        out.append(buf, got);
    CloseHandle(h);
    return out;
}

DWORD attributes(const std::wstring& path) {
    return GetFileAttributesW(path.c_str());
}

bool exists(const std::wstring& path) {
    return attributes(path) != INVALID_FILE_ATTRIBUTES;
}

// GetTempPathW returns the folder with its trailing backslash, so both the pattern and each full
// name are built by plain concatenation; no match gives an empty list.
std::vector<std::wstring> backup_files() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((std::wstring(temp) + L"dv*.tmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return out;
    do
        out.push_back(std::wstring(temp) + data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    return out;
}

HKEY create_key(const std::wstring& sub) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

void set_string(HKEY key, const wchar_t* name, const std::wstring& text) {
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             reg_string_bytes(text)),
              ERROR_SUCCESS);
}

void set_dword(HKEY key, const wchar_t* name, DWORD value) {
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
}

namespace {

// Writes "[name]" for the key, one line per value, then recurses into each subkey with a name
// built from the parent's, so nested keys print their full path below HKEY_LOCAL_MACHINE. Each
// enumeration stops at the first index that does not succeed, and a subkey that cannot be opened
// is left out without a trace.
void dump(HKEY key, const std::wstring& name, std::string& out) {
    out += "[" + to_utf8(name) + "]\n";
    for (DWORD i = 0;; ++i) {
        wchar_t value[16384];
        DWORD chars = 16384, type = 0, size = 0;
        // This first call passes no data buffer, only to learn the data size in `size`.
        if (RegEnumValueW(key, i, value, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        // String data counts two bytes per character but holds wchar_t in memory.
        std::vector<BYTE> data(size * 2 + 8);
        // The first call overwrote `chars` with the name's length, so the buffer size is restored
        // before asking again.
        chars = 16384;
        DWORD got = size;
        RegEnumValueW(key, i, value, &chars, nullptr, &type, data.data(), &got);
        out += "  " + to_utf8(std::wstring(value, chars)) + " type " + std::to_string(type) +
               " size " + std::to_string(got) + " =";
        // String data is shown as got/2 wide characters, so a stored terminating null appears in
        // the text; other types print as decimal bytes, e.g. a DWORD 1 as " 1 0 0 0".
        if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)
            out += " " + to_utf8(std::wstring_view(reinterpret_cast<const wchar_t*>(data.data()),
                                                   got / 2));
        else
            for (DWORD b = 0; b < got; ++b)
                out += " " + std::to_string(data[b]);
        out += "\n";
    }
    for (DWORD i = 0;; ++i) {
        wchar_t sub[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, sub, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, sub, 0, KEY_READ, &child) == ERROR_SUCCESS) {
            dump(child, name + L"\\" + sub, out);
            RegCloseKey(child);
        }
    }
}

} // namespace

// The top key's header line carries `sub` as given, so the text depends on how the path is spelled
// as well as on the contents.
std::string dump_key(const std::wstring& sub) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    std::string out;
    dump(key, sub, out);
    RegCloseKey(key);
    return out;
}

// The backup path is left empty; detail defaults to -1 in the declaration.
JournalEntry record(std::int32_t kind, const std::wstring& path, std::int32_t detail) {
    JournalEntry e;
    e.kind = kind;
    e.path = path;
    e.detail = detail;
    e.succeeded = 1;
    return e;
}

} // namespace jtest
