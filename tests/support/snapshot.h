// The whole state of an emulated machine as a test sees it, to prove that an operation left
// the machine exactly as it was:
//
//     const dvtest::Snapshot before = dvtest::snapshot();
//     ... install, fail, roll back ...
//     const dvtest::Snapshot after = dvtest::snapshot();
//     EXPECT_TRUE(before == after) << dvtest::diff(before, after);
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace dvtest {

// Every file and folder of the machine's drives with its attributes, security descriptor,
// bytes and identity on disk (a file put back as a copy is another file, whoever holds the
// original sees no change), and the bytes of every registry hive (which the layer rewrites
// as new files). The machine's own bookkeeping (locks, named objects, shell notifications) is
// left out.
struct Snapshot {
    struct Entry {
        bool folder = false;
        unsigned attributes = 0;
        std::string security; // the self-relative descriptor, as stored or inherited
        std::string bytes;    // of a file
        std::string identity; // of a file or folder of a drive: device and inode
        bool operator==(const Entry&) const = default;
    };
    std::map<std::string, Entry> entries; // by path below the machine's folder
    bool operator==(const Snapshot&) const = default;
};

// Of the machine in use, or of the machine kept in `root`.
Snapshot snapshot();
Snapshot snapshot(const std::filesystem::path& root);

// What differs, one line per entry ("gone: ", "new: ", "changed: " with what changed), for a
// failure message.
std::string diff(const Snapshot& before, const Snapshot& after);

} // namespace dvtest
