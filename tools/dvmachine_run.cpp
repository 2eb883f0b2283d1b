// dvmachine run WINPATH [ARGUMENT]...: starts a program of the machine as Windows would (the
// installed uninstaller, the product) and waits for it. Its output goes to this terminal; the
// exit status is the program's exit code as the host can carry it. The program inherits this
// process's current folder (as from a console), not its own folder: a folder in use as a
// current folder cannot be removed, and an uninstaller removes its own.
#include "tools/dvmachine_commands.h"
#include "win32/handles.h"
#include "win32/message.h"
#include "win32/process.h"
#include "win32/sync.h"
#include "win32/text.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

// Quoted as the C runtime splits a command line back into the same items.
std::wstring quoted(const std::wstring& item) {
    if (!item.empty() && item.find_first_of(L" \t\"") == std::wstring::npos)
        return item;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : item) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

int run_command(const std::string& path, const std::vector<std::string>& arguments) {
    using namespace win32;
    const std::wstring program = from_utf8(path);
    std::wstring commandLine = quoted(program);
    for (const std::string& argument : arguments)
        commandLine += L" " + quoted(from_utf8(argument));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::cerr << "dvmachine: cannot start " << path << ": "
                  << error_message(GetLastError(), program) << "\n";
        return 1;
    }
    std::cout.flush();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code & 0xFF);
}
