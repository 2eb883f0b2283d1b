// Arbitrary bytes as a shell link: reading never crashes or reads outside the bytes, and
// what it accepts writes back to a link that reads to the same items.
#include "win32/shelllink.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace win32;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ShellLinkData link;
    std::string reason;
    if (!decode_shell_link(bytes, 1252, link, reason)) {
        if (reason.empty())
            std::abort();
        return 0;
    }
    ShellLinkData again;
    if (!decode_shell_link(encode_shell_link(link, 1252), 1252, again, reason))
        std::abort();
    if (again.target != link.target || again.workingDirectory != link.workingDirectory ||
        again.arguments != link.arguments || again.name != link.name ||
        again.relativePath != link.relativePath || again.iconLocation != link.iconLocation ||
        again.fileSize != link.fileSize || again.iconIndex != link.iconIndex)
        std::abort();
    return 0;
}
