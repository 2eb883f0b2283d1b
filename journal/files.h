// File helpers of the journal (not part of its interface): existence checks, a handle that
// is closed on every path, and the byte-level work of putting a kept file back.
#pragma once

#include "win32/files.h"
#include "win32/types.h"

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

// Whether two files hold the same bytes; false also when either cannot be read.
bool SameBytes(const std::wstring& a, const std::wstring& b);
// Writes the bytes of `from` over those of `to`, keeping the file `to` itself (its identity,
// its descriptor, whoever has it open). False when anything failed; `to` is then damaged
// only if the failure came after its truncation.
bool OverwriteInPlace(const std::wstring& from, const std::wstring& to);

} // namespace journal_detail
