// Files of the host as Windows would describe them, for host-side tools and tests.
#pragma once

#include "win32/files.h"

#include <filesystem>

namespace win32 {

// The attributes of a host file or folder as Windows would report them (for host-side
// tools such as dvmachine); INVALID_FILE_ATTRIBUTES when it cannot be read.
DWORD host_file_attributes(const std::filesystem::path& host);

// A new descriptor (the caller closes it) of the file this process holds open at `host`
// through a readable handle that shares neither writing nor deleting, or -1 when there is
// none. Windows keeps such a file at its name; a host process does not respect share modes
// and may have renamed another file over the name since, so whoever must have the very file
// the handle holds (the loader) takes it through this descriptor.
int duplicate_held_file(const std::filesystem::path& host);

} // namespace win32
