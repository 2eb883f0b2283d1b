// Helpers of the journal tests: files and keys of the machine, through the program's own calls.
#pragma once

#include "journal/journal.h"
#include "win32/types.h"

#include <string>
#include <vector>

namespace jtest {

// Writes a file of the machine (folders made on the host), with the given attributes.
void put_file(const std::wstring& path, std::string_view bytes, win32::DWORD attributes = 0);
// The file's bytes, or "<missing>".
std::string file_bytes(const std::wstring& path);
win32::DWORD attributes(const std::wstring& path);
bool exists(const std::wstring& path);

// "dv*.tmp" files in the user's temporary folder.
std::vector<std::wstring> backup_files();

// Keys and values under HKEY_LOCAL_MACHINE.
win32::HKEY create_key(const std::wstring& sub);
void set_string(win32::HKEY key, const wchar_t* name, const std::wstring& text);
void set_dword(win32::HKEY key, const wchar_t* name, win32::DWORD value);
// Every key, value, type and data below HKEY_LOCAL_MACHINE\sub as text; "<missing>" when the
// key does not exist.
std::string dump_key(const std::wstring& sub);

// A closed, successful record of the journal, as an installation leaves it.
JournalEntry record(std::int32_t kind, const std::wstring& path, std::int32_t detail = -1);

} // namespace jtest
