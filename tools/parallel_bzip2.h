// bzip2 compression on several threads for the packaging tool: the bytes are cut into chunks
// that each fill one bzip2 block, every chunk is compressed as a stream of its own, and the
// streams are written one after the other in their order. The installer's decoder reads such
// concatenated streams as the one archive they hold. Whatever the number of threads, the
// output is the same bytes.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace tools {

// One bzip2 block at level 9 holds 900 000 bytes less the 19 the compressor keeps in reserve;
// a chunk of that size is one block unless runs of repeated bytes make it longer.
constexpr std::size_t bzip2_chunk_size = 899'981;

// The threads to compress on: DV_PACK_THREADS when it is a number from 1, else the processors
// of the machine.
unsigned default_pack_threads();

class parallel_bzip2 {
public:
    // `out` receives the compressed bytes in order, on the thread that calls write and finish;
    // what it throws leaves those calls.
    using output = std::function<void(const char* bytes, std::size_t count)>;

    parallel_bzip2(unsigned threads, output out, std::size_t chunk = bzip2_chunk_size);
    // Stops the threads; what has not been finished is dropped.
    ~parallel_bzip2();
    parallel_bzip2(const parallel_bzip2&) = delete;
    parallel_bzip2& operator=(const parallel_bzip2&) = delete;

    // Memory stays bounded: at most two chunks per thread are waiting, being compressed or
    // waiting to be written; write waits for the oldest when that many are.
    // Throws std::bad_alloc when libbz2 has no memory, and whatever `out` throws.
    void write(const char* bytes, std::size_t count);
    // Compresses the rest and writes everything out. Nothing written at all gives one empty
    // stream.
    void finish();

private:
    struct state;
    std::unique_ptr<state> state_;
};

} // namespace tools
