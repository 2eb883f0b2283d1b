// The DirectX runtime setup: the setup library that the package puts in the temporary
// folder, checked for its version, run with the runtime and driver flags, and kept from
// freezing the window through its progress callback.
#pragma once

#include "win32/types.h"

#include <functional>
#include <string>

// The entry points of the setup library, by their exported names.
using DirectXSetupCallback = win32::DWORD (*)(win32::DWORD reason, win32::DWORD messageType,
                                              wchar_t* message, wchar_t* name, void* info);
using DirectXSetupGetVersionFn = int (*)(win32::DWORD* version, win32::DWORD* revision);
using DirectXSetupSetCallbackFn = int (*)(DirectXSetupCallback callback);
using DirectXSetupWFn = int (*)(win32::HWND owner, wchar_t* rootPath, win32::DWORD flags);

inline constexpr wchar_t directXSetupLibrary[] = L"DSetup.dll";
// Runtime (0x10000) with the DirectDraw (0x8) and DirectSound (0x10) drivers.
inline constexpr win32::DWORD directXSetupFlags = 0x10018;
inline constexpr win32::DWORD directXMinimumVersion = 0x40009;
inline constexpr win32::DWORD directXMinimumRevision = 903;
inline constexpr win32::DWORD directXProgressReason = 18;

class DirectXSetupLoader {
public:
    // Loads the library from `folder` and keeps it only when its version and revision reach
    // the minimum (both inclusive). Never fails: an unusable library is simply not loaded.
    explicit DirectXSetupLoader(std::wstring folder);
    ~DirectXSetupLoader();
    DirectXSetupLoader(const DirectXSetupLoader&) = delete;
    DirectXSetupLoader& operator=(const DirectXSetupLoader&) = delete;

    bool is_loaded() const { return setupModule != nullptr; }
    // Runs the setup on `owner`; `pump` is called on every progress report of the library.
    // True for the library's status 0 (done) and 1 (done, restart wanted).
    bool run(win32::HWND owner, std::function<void()> pump = {});

    // Answers every question of the library with OK; pumps messages on progress reports.
    static win32::DWORD setup_callback(win32::DWORD reason, win32::DWORD messageType,
                                       wchar_t* message, wchar_t* name, void* info);

    std::wstring setupFolder;
    win32::HMODULE setupModule = nullptr;
};
