// The extract command of mkpackage: a package file through the installer's extraction engine,
// into the emulated machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

struct extract_options {
    std::filesystem::path package;
    std::string machine, install, sample, temp; // empty when not given
    std::wstring temp_folder;                   // the full path of --temp, once made
    bool check = false;
    std::set<std::uint32_t> skip_kinds;
};

// The exit status: 0 extracted, 1 the extraction failed, 2 no such package.
int mkpackage_extract(extract_options& options);
