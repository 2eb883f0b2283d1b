// The block-parallel side of the decoder (package/decode.h): a bzip2 stream is a chain of
// blocks that each carry their own CRC and start at a 48-bit magic on any bit boundary, so
// the blocks can be found by their magic, wrapped one by one as streams of their own and
// decoded by libbz2 on worker threads.
#pragma once

#include "package/decode.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <vector>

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

// libbz2's big tables (3.6 MB at level 9) are made anew for every block and every stream;
// keeping the freed ones spares fresh memory and its page faults each time. Given to libbz2 as
// bzalloc/bzfree with the cache as opaque. One thread at a time.
class allocation_cache {
public:
    allocation_cache() = default;
    allocation_cache(const allocation_cache&) = delete;
    allocation_cache& operator=(const allocation_cache&) = delete;
    ~allocation_cache();
    static void* alloc(void* opaque, int items, int size);
    static void release(void* opaque, void* p);
    // The same as plain calls: `n` bytes from malloc or a kept area; a pointer that did not
    // come from take goes to free.
    void* take(std::size_t n);
    void give_back(void* p);

private:
    struct area {
        void* p;
        std::size_t size;
    };
    std::vector<area> live_;
    std::vector<area> spare_;
};

// The threads that decode blocks for decode_in_blocks, one run at a time, and what they keep
// from one block to the next (libbz2's tables, output buffers). They outlive a run: a caller
// that decodes package after package starts them once. A run that ends early leaves its
// blocks behind; a thread still on one stops at its next buffer or finishes it unseen.
class workers {
public:
    // Throws std::system_error when a thread cannot be started.
    explicit workers(unsigned threads);
    ~workers();
    workers(const workers&) = delete;
    workers& operator=(const workers&) = delete;
    unsigned count() const { return count_; }

    struct shared;
    shared& state() { return *shared_; }

private:
    unsigned count_;
    std::unique_ptr<shared> shared_;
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
// The same on workers the caller keeps.
run_outcome decode_in_blocks(std::istream& source, const decoded_receiver& receiver, workers& pool);

} // namespace dv::blocks
