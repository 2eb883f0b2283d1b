#include "install/tempfolder.h"

#include "startup/settings.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/shlwapi.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdio>
#include <cwchar>

namespace {

TempFileList* currentList = nullptr;

std::function<std::wstring()>& uuidSource() {
    static std::function<std::wstring()> source;
    return source;
}

// Seeded once from the system's random source; every run after that draws from it.
std::wstring randomUuid() {
    static boost::uuids::random_generator generator;
    return boost::uuids::to_wstring(generator());
}

std::wstring failureText(const wchar_t* function) {
    wchar_t text[48];
    std::swprintf(text, 48, L"%08x (%ls)", static_cast<unsigned>(win32::GetLastError()), function);
    return text;
}

} // namespace

void SetTempFolderUuidSource(std::function<std::wstring()> source) {
    uuidSource() = std::move(source);
}

bool PrepareTempFolder(InstallSettings& settings, std::wstring& error) {
    wchar_t temp[win32::MAX_PATH] = {};
    win32::DWORD length = win32::GetTempPathW(win32::MAX_PATH, temp);
    if (length == 0 || length > 246) {
        error = failureText(L"GetTempPath");
        return false;
    }
    // The folder is made here, and only a folder this run made is used: one found under the
    // name may hold links that would carry the extracted files anywhere.
    for (int attempt = 0; attempt < tempFolderAttempts; ++attempt) {
        const std::wstring uuid = uuidSource() ? uuidSource()() : randomUuid();
        const std::wstring name = L"dravik_{" + uuid + L"}";
        wchar_t buffer[win32::MAX_PATH];
        std::wmemcpy(buffer, temp, length + 1);
        // A folder close to the limit no longer holds the name; refuse it the same way
        // rather than go on with a cut or unchanged path.
        win32::SetLastError(0);
        if (!win32::PathAppendW(buffer, name.c_str())) {
            error = failureText(L"GetTempPath");
            return false;
        }
        if (win32::CreateDirectoryW(buffer, nullptr)) {
            settings.tempFolder = buffer;
            return true;
        }
        // Taken by something, or by a link that leads where nothing may be made: either way
        // another name. Any other failure would meet every name alike.
        const win32::DWORD taken = win32::GetLastError();
        if (taken != win32::ERROR_ALREADY_EXISTS && taken != win32::ERROR_ACCESS_DENIED)
            break;
    }
    error = failureText(L"CreateDirectory");
    return false;
}

TempFileList::TempFileList(std::wstring folder) : folder_(std::move(folder)) {
    currentList = this;
    // Held without delete sharing, the folder cannot be renamed away and another put in its
    // place while the run writes into it and loads from it.
    if (!folder_.empty())
        folderHandle_ = win32::CreateFileW(
            folder_.c_str(), win32::GENERIC_READ, win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE,
            nullptr, win32::OPEN_EXISTING, win32::FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

TempFileList::~TempFileList() {
    currentList = nullptr;
    for (win32::HANDLE file : held_)
        win32::CloseHandle(file);
    held_.clear();
    if (folderHandle_ != win32::INVALID_HANDLE_VALUE)
        win32::CloseHandle(folderHandle_);
    for (const std::wstring& file : files_)
        win32::DeleteFileW(file.c_str());
    files_.clear();
    if (!folder_.empty())
        win32::RemoveDirectoryW(folder_.c_str());
    folder_.clear();
}

TempFileList* TempFileList::current() {
    return currentList;
}
