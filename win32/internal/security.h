// Security descriptors of host files, for the rest of win32/, the tools and the tests.
#pragma once

#include "win32/internal/machine.h"
#include "win32/security.h"

#include <filesystem>
#include <string>
#include <vector>

namespace win32 {

// Gives a file or folder just made by the layer the descriptor Windows gives a new object:
// the inheritable entries of its folder, marked INHERITED_ACE, owned by the creator. `fd`
// holds the object (O_PATH will do); its folders are read beneath its drive.
void apply_inherited_security(const HostPath& hp, int fd, bool is_dir);
// The same for a host path inside one of the machine's drives (host-side tools, benches).
void apply_inherited_security(const std::filesystem::path& host, bool is_dir);
// At machine creation: the drive root and the user's profile get their protected access
// lists (SYSTEM and Administrators full control; Users read and execute on the drive, the
// user full control of the profile), every standard folder what it inherits from them.
void apply_default_folder_security(const std::filesystem::path& machine_root,
                                   const std::string& user_name, const std::string& user_sid);
// The self-relative descriptor a host file has (stored, or inherited when none is stored).
std::vector<BYTE> file_security_descriptor(const std::filesystem::path& host);

} // namespace win32
