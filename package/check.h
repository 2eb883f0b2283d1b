// The verification pass over a package, made before anything is written: the whole bzip2
// stream must decompress, and the archive inside must be exactly what its header and index
// describe. An extraction that starts after a sound check cannot fail halfway for a reason
// the package itself holds (only the machine can still refuse a file).
#pragma once

#include "package/archive.h"
#include "package/validate.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <system_error>
#include <vector>

namespace dv {

class decode_context;

struct package_check {
    std::error_code code;         // empty when the package is sound
    std::string reason;           // what was wrong, for people
    std::uint64_t compressed = 0; // bytes read from the source
    std::uint64_t archive = 0;    // bytes the stream decompresses to
    std::uint64_t header_size = 0;
    std::vector<package_entry> entries; // the index (destinations still templates)
    std::vector<entry_fault> faults;    // entries no installation would take

    explicit operator bool() const { return !code; }
};

// Checks the package read from `source`, from its current position to its end.
//
// Errors, in this order of precedence (the first that applies is the answer):
// - the source cannot be read: std::io_errc::stream;
// - the stream is not bzip2, is corrupt or truncated: compress_error::bzip2_error. This is
//   decided over the whole stream before any byte of the archive is judged, since a damaged
//   block puts out garbage before its block check fails;
// - the source is empty, or the archive disagrees with itself (ends inside its header, a
//   header size out of range, an index that does not fill its header size exactly, an entry
//   without a file name, a length other than header_size plus the sizes of all entries, as
//   when two packages are joined): compress_error::unexpected_error;
// - a sound archive with entries that no installation would take (find_entry_faults: an
//   unknown token, a name Windows refuses, two entries with one target, an unknown kind):
//   compress_error::unexpected_error, `faults` listing every one, `reason` the first.
// Destination tokens are not expanded: that needs the machine.
//
// The caller that refuses the package raises compress_error::package_check_failed (the
// installer's start handler does, with `reason` as the exception's text).
//
// The stream: unless it failed to read (badbit), its state is cleared and it is put back
// where it was when it can seek, so an extraction can read it again from there. Memory stays
// bounded by the index; nothing is written anywhere. Throws nothing.
//
// `progress`, when given, is called as the archive is decoded (every few kilobytes) with the
// bytes decoded so far and the archive's length, from the moment the index has given it.
using check_progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
package_check check_package(std::istream& source, const check_progress& progress = {});
// The same with the threads and memory `context` keeps.
package_check check_package(std::istream& source, decode_context& context,
                            const check_progress& progress = {});

} // namespace dv
