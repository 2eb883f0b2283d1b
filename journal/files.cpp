#include "journal/files.h"

#include "win32/handles.h"

#include <algorithm>
#include <vector>

using namespace win32;

namespace journal_detail {

bool FileExists(const std::wstring& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsExistingFolder(const std::wstring& path) {
    if (path.empty())
        return false;
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileHandle::FileHandle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags)
    : h_(CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr)) {}

bool FileHandle::Close() {
    if (!Valid())
        return true;
    HANDLE h = h_;
    h_ = nullptr;
    return CloseHandle(h) != FALSE;
}

namespace {

constexpr DWORD chunkSize = 65536;

// Reads up to a full chunk (less only at the end of the file); false on a read error.
bool ReadChunk(HANDLE file, char* buffer, DWORD& got) {
    got = 0;
    while (got < chunkSize) {
        DWORD n = 0;
        if (!ReadFile(file, buffer + got, chunkSize - got, &n, nullptr))
            return false;
        if (n == 0)
            break;
        got += n;
    }
    return true;
}

} // namespace

bool SameBytes(const std::wstring& a, const std::wstring& b) {
    FileHandle fa(a, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    FileHandle fb(b, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!fa.Valid() || !fb.Valid())
        return false;
    std::vector<char> ba(chunkSize), bb(chunkSize);
    for (;;) {
        DWORD na = 0, nb = 0;
        if (!ReadChunk(fa.Get(), ba.data(), na) || !ReadChunk(fb.Get(), bb.data(), nb) ||
            na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin()))
            return false;
        if (na == 0)
            return true;
    }
}

bool OverwriteInPlace(const std::wstring& from, const std::wstring& to) {
    FileHandle source(from, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!source.Valid())
        return false;
    FileHandle target(to, GENERIC_WRITE, FILE_SHARE_READ, TRUNCATE_EXISTING);
    if (!target.Valid())
        return false;
    std::vector<char> buffer(chunkSize);
    for (;;) {
        DWORD got = 0, written = 0;
        if (!ReadChunk(source.Get(), buffer.data(), got))
            return false;
        if (got == 0)
            return target.Close();
        if (!WriteFile(target.Get(), buffer.data(), got, &written, nullptr) || written != got)
            return false;
    }
}

} // namespace journal_detail
