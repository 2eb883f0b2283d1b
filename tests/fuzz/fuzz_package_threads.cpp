// Arbitrary bytes packed as one to three bzip2 streams, and a copy of that package damaged as
// the input picks (a bit flipped, cut short, bytes after the last stream): on two threads the
// decoder hands on exactly the pieces the single-thread decoder hands on and ends as it ends,
// with the same failure after the same bytes read. The sound package gives back the bytes.
// Both decoders keep their threads and tables from one input to the next, as a caller that
// decodes package after package does; the output kept from the first blocks of one run is
// taken by the next, the damaged copy's.
#include "package/decode.h"
#include "tests/fuzz/packing.h"

#include <boost/iostreams/filter/bzip2.hpp>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

fuzzing::packer packer;
dv::decode_context single(1);
dv::decode_context parallel(2);

struct outcome {
    std::vector<std::size_t> cuts; // the size of every piece, in order
    std::string bytes;
    int failure = 0; // libbz2's error, 0 for none
    std::uint64_t compressed = 0;
    bool read_failed = false;

    bool operator==(const outcome&) const = default;
};

outcome decoded(const std::string& package, dv::decode_context& context) {
    outcome o;
    std::istringstream in(package);
    dv::decode_result result;
    try {
        dv::decode_package_stream(
            in,
            [&o](const char* p, std::size_t n) {
                o.cuts.push_back(n);
                o.bytes.append(p, n);
            },
            result, context);
    } catch (const boost::iostreams::bzip2_error& e) {
        o.failure = e.error();
        if (o.failure == 0)
            std::abort();
    }
    o.compressed = result.compressed;
    o.read_failed = result.read_failed;
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Four bytes say how to pack and damage; the rest is the data.
    if (size < 4)
        return 0;
    unsigned shape = data[0];
    std::uint32_t place = data[1] | (data[2] << 8) | (data[3] << 16);
    // Repeated, the data reaches more pieces of output at little cost.
    std::string plain;
    for (unsigned copies = 1 + (shape >> 2) % 4; copies > 0; --copies)
        plain.append(reinterpret_cast<const char*>(data) + 4, size - 4);

    std::string package;
    std::size_t streams = 1 + shape % 3;
    for (std::size_t i = 0, from = 0; i < streams; ++i) {
        std::size_t to = plain.size() * (i + 1) / streams;
        if (to > from || i == 0)
            package += packer.pack(plain.data() + from, to - from, i == 0 ? 1 : 2);
        from = to;
    }

    // Sound, the package needs no single-thread decoder to say what it holds.
    outcome sound = decoded(package, parallel);
    if (sound.failure || sound.read_failed || sound.bytes != plain ||
        sound.compressed != package.size())
        std::abort();
    for (std::size_t i = 0; i < sound.cuts.size(); ++i)
        if (sound.cuts[i] != 4096 && (i + 1 < sound.cuts.size() || sound.cuts[i] > 4096))
            std::abort();

    std::string damaged = package;
    switch (shape >> 6) {
    case 0:
    case 1:
        damaged[place % damaged.size()] ^= static_cast<char>(1u << (shape >> 3 & 7));
        break;
    case 2:
        damaged.resize(place % damaged.size());
        break;
    default:
        // Bytes after the last stream, which may or may not start another.
        damaged.append(reinterpret_cast<const char*>(data) + 1, 3);
        damaged.append(plain, 0, place % 16);
        break;
    }
    if (decoded(damaged, parallel) != decoded(damaged, single))
        std::abort();
    return 0;
}
