// Files of the host as Windows would describe them, for host-side tools and tests.
#pragma once

#include "win32/files.h"

#include <filesystem>

namespace win32 {

// The attributes of a host file or folder as Windows would report them (for host-side
// tools such as dvmachine); INVALID_FILE_ATTRIBUTES when it cannot be read.
DWORD host_file_attributes(const std::filesystem::path& host);

} // namespace win32
