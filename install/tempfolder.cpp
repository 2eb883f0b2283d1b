#include "install/tempfolder.h"

#include "app/settings.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/shlwapi.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdio>

namespace {

TempFileList* currentList = nullptr;

// Seeded once from the system's random source; every run after that draws from it.
boost::uuids::random_generator& uuidGenerator() {
    static boost::uuids::random_generator generator;
    return generator;
}

std::wstring tempPathError() {
    wchar_t text[32];
    std::swprintf(text, 32, L"%08x (%ls)", static_cast<unsigned>(win32::GetLastError()),
                  L"GetTempPath");
    return text;
}

} // namespace

bool PrepareTempFolder(InstallSettings& settings, std::wstring& error) {
    wchar_t buffer[win32::MAX_PATH] = {};
    win32::DWORD length = win32::GetTempPathW(win32::MAX_PATH, buffer);
    if (length == 0 || length > 246) {
        error = tempPathError();
        return false;
    }
    const std::wstring name = L"dravik_{" + boost::uuids::to_wstring(uuidGenerator()()) + L"}";
    // A folder close to the limit no longer holds the name; refuse it the same way rather
    // than go on with a cut or unchanged path.
    win32::SetLastError(0);
    if (!win32::PathAppendW(buffer, name.c_str())) {
        error = tempPathError();
        return false;
    }
    settings.tempFolder = buffer;
    return true;
}

TempFileList::TempFileList(std::wstring folder) : folder_(std::move(folder)) {
    currentList = this;
}

TempFileList::~TempFileList() {
    currentList = nullptr;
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
