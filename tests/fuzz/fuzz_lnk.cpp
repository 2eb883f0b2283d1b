// Arbitrary bytes as a shell link: reading never crashes or reads outside the bytes, and
// what it accepts writes back to a link that reads to the same items.
#include "win32/shelllink.h"
#include "win32/text.h"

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
    // Compared as the UTF-16 the file holds: a lone surrogate read back next to its partner
    // becomes one character, the same code units.
    auto same = [](const std::wstring& a, const std::wstring& b) {
        return to_utf16(a) == to_utf16(b);
    };
    if (!same(again.target, link.target) || !same(again.workingDirectory, link.workingDirectory) ||
        !same(again.arguments, link.arguments) || !same(again.name, link.name) ||
        !same(again.relativePath, link.relativePath) ||
        !same(again.iconLocation, link.iconLocation) || again.fileSize != link.fileSize ||
        again.iconIndex != link.iconIndex)
        std::abort();
    return 0;
}
