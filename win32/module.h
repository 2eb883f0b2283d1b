// Modules: a DLL of the machine is an ELF shared object with a Windows name. LoadLibraryExW
// finds it by the Windows search rules the caller asks for and dlopens it; GetProcAddress is
// dlsym, so an entry point a module lacks is missing for real.
//
// C:\Windows\System32\advapi32.dll is the project's own module (win32/advapi32/): it is
// copied into every machine when the machine is made, and its entry points forward to the
// layer's functions in the loading program, which the loader hands it when it is loaded
// (the exported `DvModuleAttach`). The machine switch
// `[switches] removed_advapi32_exports=Name,...` makes the machine's copy lack those entry
// points: the copy is brought in line with the switch whenever it is loaded.
// `[switches] removed_module_exports=file.dll:Name,...` does the same for any other module
// by its file name, wherever it lies: it is loaded from a stripped copy, the file untouched.
//
// A module that exports `DvModuleAttach` is handed a lookup of the layer's functions: the
// advapi32 entry points, GetFileAttributesW, and `DvMachineSetting` (section, key, buffer,
// size -> length), with which a stand-in module reads its machine.ini switches.
#pragma once

#include "win32/types.h"

namespace win32 {

constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
constexpr DWORD LOAD_IGNORE_CODE_AUTHZ_LEVEL = 0x00000010;
constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;
constexpr DWORD LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x00000100;
constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x00000200;
constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x00000400;
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000;

// A bare name ("x.dll", ".dll" added when there is no extension) is looked for among the
// loaded modules, then, for the machine's KnownDLLs, in System32 only; otherwise in the
// program's folder, System32, the Windows folder and the current folder, or only where the
// LOAD_LIBRARY_SEARCH_* flags say. A path loads exactly that file. Fails with
// ERROR_MOD_NOT_FOUND (126), or ERROR_BAD_EXE_FORMAT (193) for a file that is no module.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);
// Null: the running program. "kernel32" names the layer's built-in module.
HMODULE GetModuleHandleW(LPCWSTR name);
// Returns the length copied; a short buffer gets the path cut, its size returned and
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// ERROR_PROC_NOT_FOUND (127) for a name the module does not export.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

} // namespace win32
