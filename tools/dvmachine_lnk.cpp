// dvmachine lnk WINPATH: what a shell link (.lnk) of the machine points to.
#include "tools/dvmachine_commands.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/locale.h"
#include "win32/message.h"
#include "win32/shelllink.h"
#include "win32/text.h"

#include <iostream>
#include <string>
#include <vector>

// The file's bytes are read in 4096-byte chunks until ReadFile fails or reports zero bytes, which
// is how it signals end of file.
int lnk_command(const std::string& file) {
    using namespace win32;
    const std::wstring path = from_utf8(file);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::cerr << "dvmachine: cannot open " << file << ": "
                  << error_message(GetLastError(), path) << "\n";
        return 1;
    }
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(h, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(h);

    ShellLinkData link;
    std::string reason;
    // The ANSI code page from GetACP goes to the decoder along with the raw bytes; when decoding
    // fails, `reason` holds the text printed after the file name, and the exit status is 1.
    if (!decode_shell_link(bytes, GetACP(), link, reason)) {
        std::cerr << "dvmachine: " << file << " is not a valid shell link: " << reason << "\n";
        return 1;
    }
    // A link with an empty target shows its relative path in the target line instead.
    std::cout << file << "\n"
              << "  target          "
              << to_utf8(link.target.empty() ? link.relativePath : link.target) << "\n"
              << "  working folder  " << to_utf8(link.workingDirectory) << "\n";
    if (!link.arguments.empty())
        std::cout << "  arguments       " << to_utf8(link.arguments) << "\n";
    if (!link.name.empty())
        std::cout << "  description     " << to_utf8(link.name) << "\n";
    return 0;
}
