// File helpers of the journal (not part of its interface): existence checks, a handle that
// is closed on every path, and the byte-level work of putting a kept file back.
#pragma once

#include "win32/files.h"
#include "win32/types.h"

#include <memory>
#include <string>

namespace journal_detail {

// Whether a file or folder exists at `path` (never for an empty path).
bool FileExists(const std::wstring& path);
// Whether a folder exists at `path` (never for an empty path).
bool IsExistingFolder(const std::wstring& path);

class FileHandle {
public:
    explicit FileHandle(win32::HANDLE h) : h_(h) {}
    // CreateFileW without security attributes or template.
    FileHandle(const std::wstring& path, win32::DWORD access, win32::DWORD share,
               win32::DWORD disposition, win32::DWORD flags = win32::FILE_ATTRIBUTE_NORMAL);
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool Valid() const { return h_ && h_ != win32::INVALID_HANDLE_VALUE; }
    win32::HANDLE Get() const { return h_; }
    // Closes now; false when the close itself failed (a write may fail only there).
    bool Close();

private:
    win32::HANDLE h_;
};

// A backup the journal made, held open sharing reading only from its making until it is put
// back or deleted, so that no other program writes, renames or deletes it meanwhile; and what
// identifies it (volume and file index), to tell whether its name still leads to it once it
// has to be let go for the move that puts it back.
class HeldFile {
public:
    // Null (the Windows error in GetLastError) when the file cannot be opened or described.
    static std::shared_ptr<HeldFile> Open(const std::wstring& path);
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // The open handle; null once released.
    win32::HANDLE Get() const { return handle_.Get(); }
    // Whether `path` leads to this very file, held or not.
    bool IsAt(const std::wstring& path) const;
    // Whether the open `file` is this very file.
    bool Is(win32::HANDLE file) const;
    // Closes the handle (a held file can be neither moved nor deleted); the identity stays.
    void Release() { handle_.Close(); }

private:
    explicit HeldFile(win32::HANDLE h) : handle_(h) {}
    FileHandle handle_;
    win32::DWORD volume_ = 0, indexHigh_ = 0, indexLow_ = 0;
};

// Whether the file open as `a` (read from its start) holds the same bytes as the file `b`;
// false also when either cannot be read.
bool SameBytes(win32::HANDLE a, const std::wstring& b);
// Writes the bytes of the file open as `from` (read from its start) over those of `to`,
// keeping the file `to` itself (its identity, its descriptor, whoever has it open). False
// when anything failed; `to` is then damaged only if the failure came after its truncation.
bool OverwriteInPlace(win32::HANDLE from, const std::wstring& to);

} // namespace journal_detail
