#include "dv/shell.h"

#include "win32/com.h"
#include "win32/shelllink.h"
#include "win32/shlwapi.h"

#include <cwchar>

namespace dv {

using namespace win32;

namespace {

bool copy_path(const std::wstring& text, wchar_t (&buffer)[MAX_PATH]) {
    if (text.size() >= MAX_PATH)
        return false; // never cut: a cut path would name another file
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

bool create_shortcut(const std::wstring& target, const std::wstring& linkFolder,
                     const std::optional<std::wstring>& linkName, std::wstring* linkPath) {
    wchar_t workingFolder[MAX_PATH] = {};
    if (!copy_path(target, workingFolder) || !PathRemoveFileSpecW(workingFolder))
        return false;

    std::wstring name;
    if (linkName) {
        name = *linkName;
    } else {
        wchar_t file[MAX_PATH] = {};
        copy_path(target, file); // fits: checked above
        LPWSTR fileName = PathFindFileNameW(file);
        *PathFindExtensionW(fileName) = L'\0';
        name = fileName;
    }

    wchar_t path[MAX_PATH] = {};
    if (!PathCombineW(path, linkFolder.c_str(), name.c_str()))
        return false;
    const std::size_t length = std::wcslen(path);
    if (length + 4 >= MAX_PATH)
        return false;
    std::wmemcpy(path + length, L".lnk", 5);

    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (init != S_OK && init != S_FALSE)
        return false;

    IShellLinkW* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link));
    if (SUCCEEDED(hr)) {
        link->SetPath(target.c_str());
        link->SetWorkingDirectory(workingFolder);
        IPersistFile* file = nullptr;
        hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (SUCCEEDED(hr)) {
            hr = file->Save(path, TRUE);
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();

    if (FAILED(hr))
        return false;
    if (linkPath)
        *linkPath = path;
    return true;
}

} // namespace dv
