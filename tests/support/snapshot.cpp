/*
 * Records every file and folder under a machine's drive folders and its registry folder in a map
 * keyed by path relative to the root, and reports how two such records differ. snapshot walks each
 * qualifying top-level folder recursively and fills one Entry per path. diff makes two passes: one
 * over the old map for entries that are gone or changed, and one over the new map for entries that
 * are new. what_changed names the fields that differ. The map is ordered, so each pass lists its
 * paths sorted.
 */
#include "tests/support/snapshot.h"

#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/security.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace dvtest {

namespace {

// Drives are folders "drive_c", "drive_d", ...; hives live under "registry".
bool part_of_the_machine(const fs::path& top) {
    const std::string name = top.filename().string();
    // "drive_" has six characters, so a size of 7 allows exactly one letter after it: "drive_c"
    // passes, "drive_cd" does not.
    return name == "registry" || (name.size() == 7 && name.starts_with("drive_"));
}

std::string what_changed(const Snapshot::Entry& a, const Snapshot::Entry& b) {
    std::string out;
    if (a.folder != b.folder)
        out += a.folder ? " (folder -> file)" : " (file -> folder)";
    if (a.attributes != b.attributes)
        out += " (attributes " + std::to_string(a.attributes) + " -> " +
               std::to_string(b.attributes) + ")";
    if (a.security != b.security)
        out += " (security descriptor)";
    if (a.bytes != b.bytes)
        out += " (bytes)";
    if (a.identity != b.identity)
        out += " (another file on disk)";
    return out;
}

} // namespace

Snapshot snapshot() {
    return snapshot(win32::Machine::current().root());
}

Snapshot snapshot(const fs::path& root) {
    Snapshot s;
    for (const auto& top : fs::directory_iterator(root)) {
        if (!top.is_directory() || !part_of_the_machine(top.path()))
            continue;
        // Only drive entries get an identity. A registry hive rewritten as a new file with the
        // same bytes therefore compares equal.
        const bool drive = top.path().filename() != "registry";
        for (auto it = fs::recursive_directory_iterator(top.path());
             it != fs::recursive_directory_iterator(); ++it) {
            // The hives' lock files carry nothing.
            if (it->path().extension() == ".lock")
                continue;
            // operator[] creates the entry, keyed for example "drive_c/Windows", relative to
            // `root`.
            Snapshot::Entry& e = s.entries[fs::relative(it->path(), root).string()];
            e.folder = it->is_directory();
            e.attributes = win32::host_file_attributes(it->path());
            const auto sd = win32::file_security_descriptor(it->path());
            e.security.assign(sd.begin(), sd.end());
            // Folders keep empty bytes, so only their attributes, security and identity are
            // compared.
            if (!e.folder)
                e.bytes = read_host_file(it->path());
            struct stat st {};
            // lstat examines a symbolic link itself rather than its target. If lstat fails, the
            // identity stays empty.
            if (drive && ::lstat(it->path().c_str(), &st) == 0)
                e.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        }
    }
    return s;
}

std::string diff(const Snapshot& before, const Snapshot& after) {
    std::string out;
    for (const auto& [name, value] : before.entries) {
        auto it = after.entries.find(name);
        if (it == after.entries.end())
            out += "gone: " + name + "\n";
        else if (it->second != value)
            out += "changed: " + name + what_changed(value, it->second) + "\n";
    }
    // A second pass is needed because the first one sees only names that were already present
    // before.
    for (const auto& [name, value] : after.entries)
        if (!before.entries.count(name))
            out += "new: " + name + "\n";
    return out;
}

} // namespace dvtest
