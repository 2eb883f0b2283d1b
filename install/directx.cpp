/*
 * Loads the DirectX setup library from a folder, keeps it only when its version is recent enough,
 * and runs it while pumping the caller's messages. The library's callback takes no context, so run
 * publishes the pump through a file-scope pointer for the length of the setup call.
 */
#include "install/directx.h"

#include "dv/sysinfo.h"
#include "win32/module.h"

#include <vector>

namespace {

// The pump of the run in progress: the library's callback has no context argument.
std::function<void()>* currentPump = nullptr;

template <class Fn> Fn entryPoint(win32::HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(win32::GetProcAddress(module, name));
}

} // namespace

DirectXSetupLoader::DirectXSetupLoader(std::wstring folder) : setupFolder(std::move(folder)) {
    std::wstring path = setupFolder;
    // An empty folder leaves a bare library name, which load_system_library looks for in the
    // system folder first.
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    path += directXSetupLibrary;
    win32::HMODULE module = dv::load_system_library(path.c_str());
    if (!module)
        return;
    auto getVersion = entryPoint<DirectXSetupGetVersionFn>(module, "DirectXSetupGetVersion");
    win32::DWORD version = 0, revision = 0;
    // A missing export, a zero answer, or a version or revision below the minimum frees the
    // library and leaves is_loaded false.
    if (!getVersion || getVersion(&version, &revision) == 0 || version < directXMinimumVersion ||
        revision < directXMinimumRevision) {
        win32::FreeLibrary(module);
        return;
    }
    setupModule = module;
}

DirectXSetupLoader::~DirectXSetupLoader() {
    if (setupModule)
        win32::FreeLibrary(setupModule);
}

bool DirectXSetupLoader::run(win32::HWND owner, std::function<void()> pump) {
    auto setCallback =
        entryPoint<DirectXSetupSetCallbackFn>(setupModule, "DirectXSetupSetCallback");
    auto setup = entryPoint<DirectXSetupWFn>(setupModule, "DirectXSetupW");
    if (!setCallback || !setup)
        return false;
    setCallback(&DirectXSetupLoader::setup_callback);
    // DirectXSetupW takes a writable string, so the folder is copied into a terminated buffer.
    std::vector<wchar_t> root(setupFolder.begin(), setupFolder.end());
    root.push_back(L'\0');
    std::function<void()>* previous = currentPump;
    // An empty pump publishes null, so progress reports then do nothing; the outer value comes
    // back as soon as the setup returns.
    currentPump = pump ? &pump : nullptr;
    int status = setup(owner, root.data(), directXSetupFlags);
    currentPump = previous;
    return status == 0 || status == 1;
}

win32::DWORD DirectXSetupLoader::setup_callback(win32::DWORD reason, win32::DWORD, wchar_t*,
                                                wchar_t*, void*) {
    if (reason == directXProgressReason && currentPump)
        (*currentPump)();
    return 1;
}
