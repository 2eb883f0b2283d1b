// The block-parallel side of the decoder (package/decode.h): a bzip2 stream is a chain of
// blocks that each carry their own CRC and start at a 48-bit magic on any bit boundary, so
// the blocks can be found by their magic, wrapped one by one as streams of their own and
// decoded by libbz2 on worker threads.
#pragma once

#include "package/decode.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>

namespace dv::blocks {

constexpr std::uint64_t block_magic = 0x314159265359;
constexpr std::uint64_t end_magic = 0x177245385090;

struct magic_at {
    std::uint64_t bit; // from the first bit of the data, most significant bit first
    bool end;          // the end-of-stream magic rather than a block's
};

// The first block or end-of-stream magic that starts at bit `from` or later and lies wholly
// inside the `size` bytes at `data`.
std::optional<magic_at> find_magic(const unsigned char* data, std::size_t size, std::uint64_t from);

struct run_outcome {
    bool finished = false;        // the whole source was decoded and handed on
    std::uint64_t compressed = 0; // bytes read from the source
    std::uint64_t delivered = 0;  // bytes handed to the receiver
    std::uint64_t reused = 0;     // blocks whose output was kept from an earlier run
};

// Decodes the source on `threads` workers. Unless `finished`, something was met that only
// the single-thread decoder may judge (damage, a false magic, a read failure, trailing
// bytes): the receiver has then seen a prefix, in whole 4096-byte pieces, of what that
// decoder would hand on before any failure.
//
// The sound output of the first three blocks is kept (at most 4.5 MiB) for the next run, which
// hands it on instead of decoding a block of the very same bits, level and CRC again: the
// installer's check pass and its extraction decode the same package one after the other.
run_outcome decode_in_blocks(std::istream& source, const decoded_receiver& receiver,
                             unsigned threads);

} // namespace dv::blocks
