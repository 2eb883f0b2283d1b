/*
 * Creates a uniquely named temporary folder, makes it the machine in use through
 * win32::Machine::use, and applies "section.key=value" settings to it. The destructor makes
 * everything writable and deletes the folder. host maps a Windows path to its host path on this
 * machine. write_host_file and read_host_file copy bytes to and from host files unchanged.
 */
#include "tests/support/temp_machine.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dvtest {

TempMachine::TempMachine(std::initializer_list<std::string> ini_overrides) {
    std::string pattern = (fs::temp_directory_path() / "dvmachine-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards `pattern` holds the name of the
    // folder it created.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    machine_ = &win32::Machine::use(root_);
    for (const auto& line : ini_overrides) {
        auto dot = line.find('.');
        auto eq = line.find('=');
        // The first dot ends the section and the first '=' starts the value. "windows.major=5"
        // gives section "windows", key "major" and value "5". "a=b.c" is refused because its first
        // dot comes after the '='.
        if (dot == std::string::npos || eq == std::string::npos || dot > eq)
            throw std::runtime_error("bad override: " + line);
        machine_->set_setting(line.substr(0, dot), line.substr(dot + 1, eq - dot - 1),
                              line.substr(eq + 1));
    }
}

TempMachine::~TempMachine() {
    std::error_code ec;
    // Read-only files and folders would stop the removal.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Every call here takes an error_code, so the destructor never throws. If the removal fails,
    // the folder is left behind.
    fs::remove_all(root_, ec);
}

fs::path TempMachine::host(const std::wstring& win_path) const {
    win32::HostPath hp;
    // A nonzero result means the path could not be mapped on this machine.
    if (machine_->map(win_path, hp, 32768) != 0)
        throw std::runtime_error("unmappable path");
    return hp.host;
}

void write_host_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_host_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace dvtest
