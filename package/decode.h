// Decoding the package's bzip2 data for the check pass and the extraction, on one core or on
// several. Whatever the number of threads, the receiver sees the same pieces in the same
// order and the run ends with the same failure at the same point: the parallel decoder hands
// on only bytes that the single-thread decoder would have handed on before any failure, and
// when it meets anything it cannot vouch for it runs the single-thread decoder over the
// package again, passing on only what the receiver has not yet seen.
//
// Errors: boost::iostreams::bzip2_error for data that is not bzip2, damaged or truncated
// (including bytes after the last stream that do not start another one); whatever the
// receiver throws, which stops the decoding at once. A source that fails to read (badbit) is
// reported in the result, not thrown. std::bad_alloc may leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>

namespace dv {

namespace blocks {
class workers;
}

// The receiver of the decoded bytes: pieces of 4096 bytes, the last one shorter. Pieces are
// handed on the calling thread.
using decoded_receiver = std::function<void(const char* bytes, std::size_t count)>;

struct decode_result {
    std::uint64_t compressed = 0; // bytes read from the source
    bool read_failed = false;     // the source failed (badbit); the end was not judged
};

// Threads the decoding uses: DV_DECODE_THREADS when it is a number from 1, else the
// processors this process may use; at most 8. One thread is the single-thread decoder.
unsigned decode_threads();
// Overrides the choice for the whole process (0 restores it); for tests.
void set_decode_threads(unsigned threads);

// What decoding keeps from one package to the next, owned by the caller that decodes several:
// the worker threads (started at the first decoding that wants them), their libbz2 tables and
// output buffers, the buffer of source bytes. A decoding without a context makes its own and
// ends its threads before it returns. One decoding at a time. The output kept from the first
// blocks for the next run is the process's, not the context's.
class decode_context {
public:
    // `threads` as decode_threads() answers it, at most 8; 1 is the single-thread decoder.
    // Takes nothing yet: the threads start with the first decoding that wants them.
    explicit decode_context(unsigned threads = decode_threads()) noexcept;
    ~decode_context();
    decode_context(const decode_context&) = delete;
    decode_context& operator=(const decode_context&) = delete;
    unsigned threads() const { return threads_; }

private:
    friend void decode_package_stream(std::istream&, const decoded_receiver&, decode_result&,
                                      decode_context&);
    unsigned threads_;
    std::unique_ptr<blocks::workers> workers_;
};

// Decodes the bzip2 streams read from `source`, from its position to its end, into
// `receiver`. A source with nothing to read decodes to nothing, without error. `result` is
// kept up to date, so that when a decoding failure leaves it tells how far the source was
// read, as the single-thread decoder had read it. The source is read only from the calling
// thread; one that cannot tell its position is decoded on one thread, since a fallback has
// to read it again. On several threads, the output of the first three blocks (at most 4.5 MiB)
// stays in memory after the call for the next one over the same bits, the extraction that
// follows a check pass.
void decode_package_stream(std::istream& source, const decoded_receiver& receiver,
                           decode_result& result);
// The same with the threads and memory `context` keeps.
void decode_package_stream(std::istream& source, const decoded_receiver& receiver,
                           decode_result& result, decode_context& context);

} // namespace dv
