// Module internals for the rest of win32/, the tools and the tests: the host file behind a
// module, the program's own Windows path, and the project's advapi32.dll as machines get it.
#pragma once

#include "win32/module.h"

#include <filesystem>
#include <string>
#include <vector>

namespace win32 {

// The host file of a module (null: the running program); false for an unknown handle or a
// built-in module.
bool module_host_path(HMODULE module, std::filesystem::path& out);
// The Windows path the running program has on the machine: its own when it lies on one of
// the machine's drives, else "Z:" and its host path (no such drive exists: the program then
// lives outside the machine).
std::wstring program_windows_path();

// The module the build made ($DV_ADVAPI32 overrides where it is looked for).
std::filesystem::path built_advapi32_path();
// Names the project's advapi32.dll exports.
const std::vector<std::string>& advapi32_export_names();
// Copies the project's modules into System32 of a machine being made. Returns false with a
// message when the built module cannot be found or copied.
bool install_system_modules(const std::filesystem::path& machine_root, std::string* error);
// The bytes of an ELF shared object whose dynamic symbols `names` can no longer be found.
// False (with a reason) when the file is not such an object or a name is not exported.
bool strip_exports(std::string& elf, const std::vector<std::string>& names, std::string& error);

} // namespace win32
