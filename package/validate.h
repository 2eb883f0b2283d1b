// What makes a package's entries installable, judged from the index alone, before anything is
// written: the rules the installation applies, in one place for the packaging tool, the check
// before extraction and the extraction engine.
#pragma once

#include "package/archive.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace dv {

// One entry that no installation would take. Targets are compared as Windows compares them:
// the destination template (tokens unexpanded, since they differ from machine to machine)
// with its file name, separators and case ignored, trailing dots and blanks dropped.
struct entry_fault {
    std::size_t entry;                // index into the entries
    std::string message;              // what is wrong, naming no entry
    std::optional<std::size_t> other; // the earlier entry it collides with, if any
};

// The faults, in entry order:
// - the destination neither begins with a known token (case and all) nor is a full drive
//   path ("D:\Data"): an unknown token, a relative or an empty template;
// - a folder of the destination or the file name is one Windows refuses (reserved
//   characters, control characters, device names), or names no folder of its own (".", "..");
// - the source has no file name;
// - the kind is not one of the six the installation and the uninstaller know;
// - the target is also another entry's target, or is a folder another entry's target needs
//   (or the other way round). Only the later entry of a pair is reported.
std::vector<entry_fault> find_entry_faults(const std::vector<package_entry>& entries);

// "entry 3 (D:\pkg\a.txt): message", numbering entries from 1; for a collision the other
// entry is named the same way.
std::string describe_entry_fault(const entry_fault& fault,
                                 const std::vector<package_entry>& entries);

// The number of kinds an installation knows (0 to known_kinds - 1).
constexpr std::uint32_t known_kinds = 6;

} // namespace dv
