// The emulated Windows machine as the program may see it: the shell folder numbers, the
// rule for names Windows refuses, and the switches a machine sets to reach the program's
// fallbacks. Everything of the host (the machine's folder, path mapping, state files) is in
// win32/internal/machine.h, for the rest of win32/, the tools and the tests.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// Shell folder identifiers the program uses.
constexpr int CSIDL_PROGRAMS = 0x02;
constexpr int CSIDL_PERSONAL = 0x05;
constexpr int CSIDL_STARTMENU = 0x0B;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr int CSIDL_COMMON_STARTMENU = 0x16;
constexpr int CSIDL_COMMON_PROGRAMS = 0x17;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x19;
constexpr int CSIDL_APPDATA = 0x1A;
constexpr int CSIDL_LOCAL_APPDATA = 0x1C;
constexpr int CSIDL_COMMON_APPDATA = 0x23;
constexpr int CSIDL_WINDOWS = 0x24;
constexpr int CSIDL_SYSTEM = 0x25;
constexpr int CSIDL_PROGRAM_FILES = 0x26;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x2B;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x2E;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_MASK = 0xFF00;

// Whether `name` (one path element) is a name Windows refuses: reserved characters, control
// characters, or a device name such as CON, NUL, COM1, LPT1 (with or without extension).
bool is_invalid_name(std::wstring_view name);

// The value of `[switches] name` in the machine's machine.ini, empty when it is not set.
// The stand-ins of the product read the switches that tests use to steer them.
std::string machine_switch(std::string_view name);

} // namespace win32
