#include "package/decode.h"

#include "package/blocks.h"
#include "package/errors.h"
#include "win32/sysinfo.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/filter/bzip2.hpp>

#include <algorithm>
#include <atomic>
#include <bzlib.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace dv {
namespace {

constexpr std::streamsize chunk_size = 4096;
constexpr unsigned max_threads = 8;

std::atomic<unsigned> forced_threads{0};

// The receiver as the device of the decompression stage, which hands over its 4096-byte
// output buffer whenever it is full and the rest at the end. The first `skip` bytes were
// handed on already, by the parallel decoder before it gave up.
struct receiver_device {
    using char_type = char;
    using category = boost::iostreams::sink_tag;
    const decoded_receiver* receiver;
    std::uint64_t skip;
    std::streamsize write(const char* s, std::streamsize n) {
        if (n <= 0)
            return n;
        std::uint64_t dropped = std::min<std::uint64_t>(skip, static_cast<std::uint64_t>(n));
        skip -= dropped;
        if (static_cast<std::uint64_t>(n) > dropped)
            (*receiver)(s + dropped, static_cast<std::size_t>(n) - dropped);
        return n;
    }
};

void decode_in_sequence(std::istream& source, const decoded_receiver& receiver, std::uint64_t skip,
                        decode_result& result) {
    namespace io = boost::iostreams;
    io::bzip2_decompressor decompressor(/*small=*/false, chunk_size);
    receiver_device device{&receiver, skip};
    char buffer[chunk_size];
    result = {};
    bool signed_start = false; // the source starts with a bzip2 stream's signature
    try {
        for (;;) {
            source.read(buffer, chunk_size);
            std::streamsize got = source.gcount();
            if (got <= 0)
                break;
            if (result.compressed == 0)
                signed_start = got >= 4 && std::string_view(buffer, 3) == "BZh" &&
                               buffer[3] >= '1' && buffer[3] <= '9';
            result.compressed += static_cast<std::uint64_t>(got);
            const char* p = buffer;
            while (got > 0) {
                std::streamsize used = decompressor.write(device, p, got);
                if (used <= 0)
                    throw io::bzip2_error(BZ_DATA_ERROR);
                p += used;
                got -= used;
            }
        }
        if (source.bad()) {
            result.read_failed = true;
            return;
        }
        // Nothing read means no compressed stream at all, which is the caller's to judge.
        if (result.compressed > 0)
            decompressor.close(device, std::ios_base::out);
    } catch (const io::bzip2_error& e) {
        // A stream's signature is checked only at its start: when the first one was sound, a
        // missing one marks bytes after the package's last stream, not a file that is no
        // package.
        if (e.error() == BZ_DATA_ERROR_MAGIC && signed_start)
            throw io::bzip2_error(bzip2_trailing_data);
        throw;
    }
}

unsigned threads_from_environment() {
    const char* text = std::getenv("DV_DECODE_THREADS");
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value == 0)
        return 0;
    return static_cast<unsigned>(std::min<unsigned long>(value, max_threads));
}

} // namespace

unsigned decode_threads() {
    if (unsigned forced = forced_threads.load())
        return std::min(forced, max_threads);
    if (unsigned chosen = threads_from_environment())
        return chosen;
    win32::SYSTEM_INFO info;
    win32::GetSystemInfo(&info);
    return std::clamp<unsigned>(info.dwNumberOfProcessors, 1, max_threads);
}

void set_decode_threads(unsigned threads) {
    forced_threads = threads;
}

decode_context::decode_context(unsigned threads) noexcept
    : threads_(std::clamp(threads, 1u, max_threads)) {}

decode_context::~decode_context() = default;

void decode_package_stream(std::istream& source, const decoded_receiver& receiver,
                           decode_result& result) {
    decode_context context;
    decode_package_stream(source, receiver, result, context);
}

void decode_package_stream(std::istream& source, const decoded_receiver& receiver,
                           decode_result& result, decode_context& context) {
    unsigned threads = context.threads();
    std::istream::pos_type start =
        threads > 1 && !source.rdstate() ? source.tellg() : std::istream::pos_type(-1);
    if (start == std::istream::pos_type(-1))
        return decode_in_sequence(source, receiver, 0, result);

    if (!context.workers_) {
        try {
            context.workers_ = std::make_unique<blocks::workers>(threads);
        } catch (const std::system_error&) {
            // No threads to be had: the single-thread decoder does it all; the next decoding
            // tries again.
        }
    }
    blocks::run_outcome run = context.workers_
                                  ? blocks::decode_in_blocks(source, receiver, *context.workers_)
                                  : blocks::run_outcome{};
    result = {run.compressed, false};
    if (run.finished)
        return;
    // The single-thread decoder judges from the start; what the receiver has seen it skips.
    source.clear();
    source.seekg(start);
    if (source.fail()) {
        // Nothing can be read again: the package cannot be read.
        source.setstate(std::ios_base::badbit);
        result.read_failed = true;
        return;
    }
    decode_in_sequence(source, receiver, run.delivered, result);
}

} // namespace dv
