/*
 * Low-level file helpers for the journal: existence checks, an owning handle wrapper, chunked
 * reads, and file identity by volume serial and file index. HeldFile keeps a read handle whose
 * sharing lets others read but not write or delete, and can later tell whether a path still leads
 * to that same file. SameBytes and OverwriteInPlace rewind the source handle first, so a handle
 * that was already read can be passed.
 */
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

// The member is cleared before CloseHandle, so the handle is given up even when the close fails;
// nothing open counts as a successful close.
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
    // ReadFile may return fewer bytes than asked, so reading goes on until the chunk is full or a
    // read gives 0 at the end; a 70000-byte file gives chunks of 65536, then 4464, then 0.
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

bool Rewind(HANDLE file) {
    return file && SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

bool Identify(HANDLE file, DWORD& volume, DWORD& high, DWORD& low) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return false;
    volume = info.dwVolumeSerialNumber;
    high = info.nFileIndexHigh;
    low = info.nFileIndexLow;
    return true;
}

} // namespace

std::shared_ptr<HeldFile> HeldFile::Open(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    std::shared_ptr<HeldFile> held(new HeldFile(h));
    if (!Identify(h, held->volume_, held->indexHigh_, held->indexLow_))
        return nullptr;
    return held;
}

bool HeldFile::IsAt(const std::wstring& path) const {
    // Asking for no data access meets no share mode: the held handle does not stand in the way.
    FileHandle now(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    // A path whose file was replaced, even by one with the same bytes, has a different volume or
    // index and so fails.
    return now.Valid() && Is(now.Get());
}

bool HeldFile::Is(HANDLE file) const {
    DWORD volume = 0, high = 0, low = 0;
    return file && file != INVALID_HANDLE_VALUE && Identify(file, volume, high, low) &&
           volume == volume_ && high == indexHigh_ && low == indexLow_;
}

bool SameBytes(HANDLE a, const std::wstring& b) {
    FileHandle fb(b, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!Rewind(a) || !fb.Valid())
        return false;
    std::vector<char> ba(chunkSize), bb(chunkSize);
    for (;;) {
        DWORD na = 0, nb = 0;
        // Every chunk but the last is full, so a length mismatch means the sizes differ; two empty
        // files both read 0 at once and compare equal.
        if (!ReadChunk(a, ba.data(), na) || !ReadChunk(fb.Get(), bb.data(), nb) || na != nb ||
            !std::equal(ba.begin(), ba.begin() + na, bb.begin()))
            return false;
        if (na == 0)
            return true;
    }
}

bool OverwriteInPlace(HANDLE from, const std::wstring& to) {
    if (!Rewind(from))
        return false;
    // TRUNCATE_EXISTING requires the target to exist and empties that same file rather than making
    // a new one, so its identity stays.
    FileHandle target(to, GENERIC_WRITE, FILE_SHARE_READ, TRUNCATE_EXISTING);
    if (!target.Valid())
        return false;
    std::vector<char> buffer(chunkSize);
    for (;;) {
        DWORD got = 0, written = 0;
        if (!ReadChunk(from, buffer.data(), got))
            return false;
        if (got == 0)
            return target.Close();
        if (!WriteFile(target.Get(), buffer.data(), got, &written, nullptr) || written != got)
            return false;
    }
}

} // namespace journal_detail
