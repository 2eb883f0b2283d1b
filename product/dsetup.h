// The DirectX setup library as the installer meets it: the three entry points of DSetup.dll,
// their types and the values they exchange. Shared by the stand-in (product/dsetup/) and the
// code that loads it, so both sides agree on every signature.
#pragma once

#include "win32/types.h"

namespace dsetup {

using win32::DWORD;
using win32::HWND;
using win32::LPCWSTR;
using win32::LPWSTR;

// The progress callback: reason, message type, message text, name of the item being worked
// on, reason-specific information; the answer goes back to the library (1: OK).
using DSETUP_CALLBACK = DWORD (*)(DWORD reason, DWORD msgType, LPCWSTR message, LPCWSTR name,
                                  void* info);

// Non-zero when both values were stored.
using DirectXSetupGetVersionFn = int (*)(DWORD* version, DWORD* revision);
// Returns 0; the callback is used by the next DirectXSetupW of this process.
using DirectXSetupSetCallbackFn = int (*)(DSETUP_CALLBACK callback);
// Installs from the setup files in `rootPath`; the status below.
using DirectXSetupWFn = int (*)(HWND owner, LPWSTR rootPath, DWORD flags);

inline constexpr char getVersionName[] = "DirectXSetupGetVersion";
inline constexpr char setCallbackName[] = "DirectXSetupSetCallback";
inline constexpr char setupName[] = "DirectXSetupW";

// Install the runtime with the DirectDraw and DirectSound drivers.
inline constexpr DWORD directxFlags = 0x10018;
// The callback reason of a progress step.
inline constexpr DWORD progressReason = 18;

// What the library reports and returns.
inline constexpr DWORD libraryVersion = 0x40009;
inline constexpr DWORD libraryRevision = 903;
inline constexpr int statusSuccess = 0;
inline constexpr int statusRestartNeeded = 1;
inline constexpr int statusSourceFileMissing = -2; // a setup file is not in rootPath
inline constexpr int statusInvalidArguments = -9;

// The setup files DirectXSetupW needs beside the library, in the order it works on them.
inline constexpr const wchar_t* setupFiles[] = {
    L"dsetup32.dll",
    L"dxdllreg_x86.cab",
    L"dxupdate.cab",
    L"Jun2010_D3DCompiler_43_x86.cab",
    L"Jun2010_d3dx9_43_x86.cab",
};

// What the callback's `info` points to with progressReason.
struct Progress {
    DWORD done;  // files finished before this one
    DWORD total; // files in all
};

// Machine switches of the stand-in (`[switches]` of machine.ini), read at every call:
// - `dsetup_version`, `dsetup_revision`: the values DirectXSetupGetVersion reports;
// - `dsetup_version_query=fail`: DirectXSetupGetVersion answers 0 and stores nothing;
// - `dsetup_status`: what DirectXSetupW returns after its progress (any integer).
// A missing entry point is `removed_module_exports=DSetup.dll:<name>` (win32/module.h).
inline constexpr char versionSwitch[] = "dsetup_version";
inline constexpr char revisionSwitch[] = "dsetup_revision";
inline constexpr char versionQuerySwitch[] = "dsetup_version_query";
inline constexpr char statusSwitch[] = "dsetup_status";

} // namespace dsetup
