/*
 * Checks a package by decompressing it through decode_package_stream into a counting sink that
 * tallies every decoded byte but keeps only the archive's header: first its 8-byte size field,
 * then the rest up to that size. Once the header is complete, the index gives the archive's
 * length, and progress is reported against it. After the whole stream has decoded, judge_archive
 * compares the header, the index and the decoded length with one another. Decoding failures caught
 * here become error codes, and the stream is cleared and rewound afterwards unless it is bad.
 */
#include "package/check.h"

#include "package/archive.h"
#include "package/decode.h"
#include "package/errors.h"
#include "package/validate.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/filter/bzip2.hpp>

#include <algorithm>
#include <limits>

namespace dv {
namespace {

// Counts what it is given and keeps the archive's header and index, nothing else.
struct counting_sink {
    using char_type = char;
    using category = boost::iostreams::sink_tag;
    package_check* result;
    std::string* header;
    const check_progress* progress;
    // Stays 0 when no progress callback is given or the index cannot give a length, and progress
    // calls are skipped while it is 0.
    std::uint64_t total = 0; // the length the index gives, once it is in
    bool index_read = false;
    std::streamsize write(const char* s, std::streamsize n) {
        collect(s, n);
        result->archive += static_cast<std::uint64_t>(n);
        if (*progress && total != 0)
            (*progress)(std::min(result->archive, total), total);
        return n;
    }
    void collect(const char* s, std::streamsize n) {
        std::size_t at = 0;
        for (;;) {
            // The target grows in two steps: 8 bytes to read the size field, then the whole
            // header. With a size of 200, the first pass stops at 8 bytes and the loop comes round
            // again to append up to 192 more.
            std::uint64_t wanted = 8;
            if (header->size() >= 8) {
                std::uint64_t size = decode_header_size(header->data());
                // A size out of range is reported later; collecting it would only cost memory.
                if (size >= archive_fixed_header && size <= max_header_size)
                    wanted = size;
            }
            // wanted > 8 only when a size in range was found, so the index is decoded once, and
            // only from a complete header.
            if (header->size() >= wanted && wanted > 8 && !index_read) {
                index_read = true;
                if (*progress)
                    total = indexed_length(*header);
            }
            // Stops when the header is full or this piece is used up; what follows the header is
            // only counted.
            if (header->size() >= wanted || at == static_cast<std::size_t>(n))
                break;
            std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(
                static_cast<std::uint64_t>(n) - at, wanted - header->size()));
            header->append(s + at, take);
            at += take;
        }
    }
    // What the index says the archive's length is; 0 for an index that cannot say (judged
    // later).
    static std::uint64_t indexed_length(const std::string& header) {
        try {
            // The length starts at the header's own size. An overflowing sum gives 0, which keeps
            // progress silent rather than wrong.
            std::uint64_t length = header.size();
            for (const auto& e : decode_index(header)) {
                if (e.size > std::numeric_limits<std::uint64_t>::max() - length)
                    return 0;
                length += e.size;
            }
            return length;
        } catch (const std::system_error&) {
            return 0;
        }
    }
};

// Judges a soundly compressed archive against its own header and index.
void judge_archive(package_check& result, const std::string& header) {
    auto refuse = [&result](std::string reason) {
        result.code = compress_error::unexpected_error;
        result.reason = std::move(reason);
    };
    if (header.size() < 8)
        return refuse("the archive ends before its header");
    result.header_size = decode_header_size(header.data());
    if (result.header_size < archive_fixed_header || result.header_size > max_header_size)
        return refuse("the archive's header size " + std::to_string(result.header_size) +
                      " is out of range");
    // collect never keeps more than the header size, so a shorter header means the decoded archive
    // ended before its index did.
    if (header.size() != result.header_size)
        return refuse("the archive ends inside its index");
    try {
        result.entries = decode_index(header);
    } catch (const std::system_error& e) {
        return refuse("the archive's index is damaged: " + failure_text(e));
    }
    std::uint64_t total = result.header_size;
    for (const auto& e : result.entries) {
        if (e.size > std::numeric_limits<std::uint64_t>::max() - total)
            return refuse("the sizes of the archive's entries overflow");
        total += e.size;
    }
    // A header of 100 bytes with entries of 10 and 20 bytes needs exactly 130 decoded bytes;
    // anything after that, such as a second package joined on, makes the two differ.
    if (total != result.archive)
        return refuse("the archive is " + std::to_string(result.archive) +
                      " bytes long, its index describes " + std::to_string(total));
    result.faults = find_entry_faults(result.entries);
    if (!result.faults.empty()) {
        std::string reason = describe_entry_fault(result.faults.front(), result.entries);
        if (result.faults.size() > 1)
            reason += " (and " + std::to_string(result.faults.size() - 1) + " more)";
        refuse(std::move(reason));
    }
}

} // namespace

package_check check_package(std::istream& source, const check_progress& progress) {
    decode_context context;
    return check_package(source, context, progress);
}

package_check check_package(std::istream& source, decode_context& context,
                            const check_progress& progress) {
    namespace io = boost::iostreams;
    package_check result;
    std::string header;
    // -1 marks a stream that was already failing, or one that cannot tell its position; either way
    // it is not sought back at the end.
    std::istream::pos_type start = source.rdstate() ? std::istream::pos_type(-1) : source.tellg();
    try {
        counting_sink sink{&result, &header, &progress};
        decode_result decoded;
        try {
            decode_package_stream(
                source, [&sink](const char* p, std::size_t n) { sink.write(p, n); }, decoded,
                context);
        } catch (...) {
            // The byte count is recorded before rethrowing, so a bzip2 error caught below still
            // reports how much was read.
            result.compressed = decoded.compressed;
            throw;
        }
        result.compressed = decoded.compressed;
        if (decoded.read_failed) {
            result.code = std::make_error_code(std::io_errc::stream);
            result.reason = "cannot read the package";
        } else if (result.compressed == 0) {
            result.code = compress_error::unexpected_error;
            result.reason = "the package is empty";
        } else {
            judge_archive(result, header);
        }
    } catch (const io::bzip2_error& e) {
        result.code = compress_error::bzip2_error;
        result.reason = bzip2_error_text(e.error());
    } catch (const std::ios_base::failure&) {
        // A source that throws on failure instead of setting its state.
        result.code = std::make_error_code(std::io_errc::stream);
        result.reason = "cannot read the package";
    } catch (const std::bad_alloc&) {
        result.code = compress_error::unexpected_error;
        result.reason = "out of memory";
    }
    // A bad stream is left as it is. Otherwise the eof and fail bits from reading to the end are
    // cleared, so that seekg can work and an extraction can read the stream again.
    if (!source.bad()) {
        source.clear();
        if (start != std::istream::pos_type(-1))
            source.seekg(start);
    }
    return result;
}

} // namespace dv
