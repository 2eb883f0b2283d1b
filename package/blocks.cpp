#include "package/blocks.h"

#include <algorithm>
#include <bit>
#include <bzlib.h>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ios>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace dv::blocks {
namespace {

// The receiver gets what the single-thread decoder's output buffer holds when it is full.
constexpr std::size_t piece_size = 4096;
constexpr std::size_t read_size = 256 << 10;
// A block's output up to this size is kept whole until the block has proved sound; a larger
// one (runs of one byte expand without bound) is decoded once to prove it and once more to
// hand it on, a buffer at a time.
constexpr std::size_t output_size = 1 << 20;
constexpr std::size_t streamed_buffers = 2;
// No real block comes near this compressed: 900,001 symbols of at most 20 bits, plus tables.
constexpr std::uint64_t max_block_bytes = 3 << 20;
constexpr std::uint64_t magic_mask = 0xFFFFFFFFFFFF;
// The installer decodes the package twice in a row, the check pass and then the extraction.
// The output of the first blocks is kept from one run to the next, so the extraction hands on
// its first bytes at once while its workers start on later blocks. What is kept, wrapped
// blocks and their output, stays within a bound that holds the peak under 24 MB.
constexpr std::size_t kept_blocks = 3;
constexpr std::size_t kept_bytes = 9 << 19; // 4.5 MiB

// For each byte value, the magics (bit 8 * kind + shift) whose bits at that byte of an
// 8-byte window would match, the magic starting `shift` bits into the window's first byte.
// Two bytes rule out all but about one position in 4000 before the full comparison.
struct magic_tables {
    std::uint16_t second[256] = {};
    std::uint16_t third[256] = {};
    constexpr magic_tables() {
        const std::uint64_t magics[2] = {block_magic, end_magic};
        for (unsigned kind = 0; kind < 2; ++kind)
            for (unsigned shift = 0; shift < 8; ++shift) {
                auto bit = static_cast<std::uint16_t>(1u << (8 * kind + shift));
                second[(magics[kind] >> (32 + shift)) & 0xFF] |= bit;
                third[(magics[kind] >> (24 + shift)) & 0xFF] |= bit;
            }
    }
};
constexpr magic_tables tables;

std::uint64_t load_big_endian(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

void store_big_endian(unsigned char* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Eight bytes from `p`, most significant first; zeros past `end`.
std::uint64_t window_at(const unsigned char* p, const unsigned char* end) {
    if (end - p >= 8)
        return load_big_endian(p);
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i)
        w = (w << 8) | (p + i < end ? p[i] : 0u);
    return w;
}

std::uint32_t rotate_left(std::uint32_t v) {
    return (v << 1) | (v >> 31);
}

// Buffers that are filled right after they are sized (source bytes, wrapped blocks, decoded
// output): sizing them writes nothing, so only the pages the bytes reach are ever touched.
template <class T> struct uninitialised_allocator : std::allocator<T> {
    template <class U> struct rebind { using other = uninitialised_allocator<U>; };
    using std::allocator<T>::allocator;
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using byte_buffer = std::vector<char, uninitialised_allocator<char>>;

// Builds a stream in memory bit by bit, most significant bit first.
class bit_writer {
public:
    explicit bit_writer(std::size_t reserve) { out_.reserve(reserve); }
    void put(std::uint64_t value, unsigned bits) { // bits <= 32
        acc_ = (acc_ << bits) | (value & ((std::uint64_t{1} << bits) - 1));
        held_ += bits;
        while (held_ >= 8) {
            held_ -= 8;
            out_.push_back(static_cast<char>(acc_ >> held_));
        }
    }
    // `bits` bits of `from`, starting `first` bits into its first byte. The writer must be on
    // a byte boundary.
    void copy(const unsigned char* from, unsigned first, std::uint64_t bits) {
        std::size_t whole = static_cast<std::size_t>(bits / 8);
        std::size_t at = out_.size();
        out_.resize(at + whole);
        auto* to = reinterpret_cast<unsigned char*>(out_.data() + at);
        if (first == 0) {
            std::memcpy(to, from, whole);
        } else {
            std::size_t i = 0;
            // Eight bytes at a time while the byte after them is there to borrow from: with
            // `first` set, the block's bits reach into from[whole].
            for (; i + 8 <= whole; i += 8)
                store_big_endian(to + i, (load_big_endian(from + i) << first) |
                                             (from[i + 8] >> (8 - first)));
            for (; i < whole; ++i)
                to[i] =
                    static_cast<unsigned char>((from[i] << first) | (from[i + 1] >> (8 - first)));
        }
        unsigned rest = static_cast<unsigned>(bits % 8);
        if (rest) {
            unsigned two = (from[whole] << 8) | (first + rest > 8 ? from[whole + 1] : 0u);
            put(two >> (16 - first - rest), rest);
        }
    }
    byte_buffer finish() {
        if (held_)
            put(0, 8 - held_);
        return std::move(out_);
    }

private:
    byte_buffer out_;
    std::uint64_t acc_ = 0;
    unsigned held_ = 0;
};

// One block as found in the source, and what became of it.
struct job {
    // Set before the job is queued.
    byte_buffer stream;  // the block wrapped as a stream of its own
    bool keep = false;   // its output goes to kept_outputs once handed on
    bool reused = false; // its output was kept from an earlier run
    // Under the decoder's lock.
    bool done = false;
    bool good = false;
    bool whole = false;            // its output came as one buffer
    std::deque<byte_buffer> ready; // sound output not yet handed on
    bool abandoned = false;        // its run is over: nobody takes its output
};

// The block as a stream of its own: header, the block's bits from a byte boundary, the
// end-of-stream magic with the block's CRC as the stream CRC. libbz2 then checks the block's
// CRC itself. The level must be the original's: a smaller one refuses the block's size. The
// block's `bits` start `first` bits into `from[0]`.
byte_buffer wrap(const unsigned char* from, unsigned first, std::uint64_t bits, std::uint32_t crc,
                 char level) {
    bit_writer w(static_cast<std::size_t>(bits / 8) + 16);
    for (char c : {'B', 'Z', 'h', level})
        w.put(static_cast<unsigned char>(c), 8);
    w.copy(from, first, bits);
    w.put(end_magic >> 16, 32);
    w.put(end_magic & 0xFFFF, 16);
    w.put(crc, 32);
    return w.finish();
}

// Outputs of blocks decoded lately, each found again only by its whole wrapped stream: a
// block of the very same bits, level and CRC decodes to the very same bytes, whichever package
// or run it came from.
class kept_outputs {
public:
    static kept_outputs& instance() {
        static kept_outputs kept;
        return kept;
    }
    // The output kept for `stream`, taken out of keeping; empty when there is none.
    std::optional<byte_buffer> take(const byte_buffer& stream) {
        std::lock_guard lock(m_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->stream == stream) {
                byte_buffer output = std::move(it->output);
                bytes_ -= it->stream.size() + output.size();
                entries_.erase(it);
                return output;
            }
        }
        return std::nullopt;
    }
    void keep(byte_buffer&& stream, byte_buffer&& output) {
        std::size_t size = stream.size() + output.size();
        if (size > kept_bytes)
            return;
        std::lock_guard lock(m_);
        while (!entries_.empty() &&
               (entries_.size() == kept_blocks || bytes_ + size > kept_bytes)) {
            bytes_ -= entries_.front().stream.size() + entries_.front().output.size();
            entries_.pop_front();
        }
        bytes_ += size;
        entries_.push_back({std::move(stream), std::move(output)});
    }

private:
    struct entry {
        byte_buffer stream;
        byte_buffer output;
    };
    std::mutex m_;
    std::deque<entry> entries_;
    std::size_t bytes_ = 0;
};

// Decodes a one-block stream into `buffer`, calling `flush(buffer, bytes, last)` whenever it
// is full and at the end; flush may swap in another buffer, or answer false to stop. True
// when the stream ended exactly where its bytes did, every check passed.
template <class Flush>
bool inflate(const byte_buffer& stream, allocation_cache& cache, byte_buffer& buffer, Flush flush) {
    bz_stream s{};
    s.bzalloc = &allocation_cache::alloc;
    s.bzfree = &allocation_cache::release;
    s.opaque = &cache;
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        throw std::bad_alloc();
    struct ender {
        bz_stream* s;
        ~ender() { BZ2_bzDecompressEnd(s); }
    } end{&s};
    s.next_in = const_cast<char*>(stream.data());
    s.avail_in = static_cast<unsigned>(stream.size());
    for (;;) {
        s.next_out = buffer.data();
        s.avail_out = static_cast<unsigned>(buffer.size());
        int r = BZ2_bzDecompress(&s);
        std::size_t produced = buffer.size() - s.avail_out;
        if (r == BZ_STREAM_END)
            return flush(buffer, produced, true) && s.avail_in == 0;
        // Room left means the block wanted bits past its end: it was cut at a false magic.
        if (r != BZ_OK || s.avail_out != 0)
            return false;
        if (!flush(buffer, produced, false))
            return false;
    }
}

// Hands the receiver whole 4096-byte pieces, keeping the last full one back until more
// bytes come: the single-thread decoder can fail in the very call that fills its buffer, and
// then that buffer never reaches the receiver.
class piece_emitter {
public:
    explicit piece_emitter(const decoded_receiver& receiver) : receiver_(receiver) {}
    void add(const char* p, std::size_t n) {
        while (n > 0) {
            if (fill_ == piece_size)
                hand_on(piece_, piece_size);
            // Straight from the block's buffer while whole pieces with more behind them last.
            while (fill_ == 0 && n > piece_size) {
                hand_on(p, piece_size);
                p += piece_size;
                n -= piece_size;
            }
            std::size_t k = std::min(n, piece_size - fill_);
            std::memcpy(piece_ + fill_, p, k);
            fill_ += k;
            p += k;
            n -= k;
        }
    }
    void finish() {
        if (fill_ > 0)
            hand_on(piece_, fill_);
    }
    std::uint64_t delivered() const { return delivered_; }

private:
    void hand_on(const char* p, std::size_t n) {
        if (p == piece_)
            fill_ = 0;
        receiver_(p, n);
        delivered_ += n;
    }
    const decoded_receiver& receiver_;
    char piece_[piece_size];
    std::size_t fill_ = 0;
    std::uint64_t delivered_ = 0;
};

} // namespace

// What the calling thread and the workers share, under `m` unless said otherwise.
struct workers::shared {
    explicit shared(unsigned threads) : max_spare(threads + 1) {}

    void work();
    void decode(job& j, allocation_cache& cache);
    byte_buffer take_buffer();
    void give_back(byte_buffer&& buffer);
    void stop_all();

    std::size_t max_spare;
    std::mutex m;
    std::condition_variable work_cv;  // a job was queued, or stop
    std::condition_variable done_cv;  // a job finished or has output ready
    std::condition_variable space_cv; // output was taken, a job abandoned, or stop
    std::deque<std::shared_ptr<job>> waiting;
    std::vector<byte_buffer> spare;
    bool stop = false;
    std::vector<std::thread> threads; // the owner's alone
    // The source's bytes, kept for the next run's sake of its capacity: the calling thread's.
    std::vector<unsigned char, uninitialised_allocator<unsigned char>> input;
};

namespace {

class decoder {
public:
    decoder(std::istream& source, const decoded_receiver& receiver, workers& pool)
        : source_(source), out_(receiver), pool_(pool.state()), max_jobs_(pool.count() + 1),
          in_(std::move(pool_.input)) {
        in_.clear();
    }
    ~decoder() { abandon(); }
    decoder(const decoder&) = delete;
    decoder& operator=(const decoder&) = delete;

    run_outcome run();

private:
    enum class parse { header, block, over };

    // Calling thread: the source, the stream's structure, handing on.
    bool read_more();
    bool need(std::uint64_t end_byte);
    std::uint64_t bits_at(std::uint64_t bit, unsigned count) const;
    void parse_next();
    void parse_header();
    void parse_block();
    void give_up() {
        anomaly_ = true;
        state_ = parse::over;
    }
    void queue(std::uint64_t end, bool end_is_stream_end);
    bool consume_head();
    void abandon();

    std::istream& source_;
    piece_emitter out_;
    workers::shared& pool_;
    std::size_t max_jobs_;
    std::vector<unsigned char, uninitialised_allocator<unsigned char>> in_; // from in_base_ on

    std::uint64_t in_base_ = 0;
    std::uint64_t compressed_ = 0;
    bool source_over_ = false;
    bool read_failed_ = false;

    parse state_ = parse::header;
    bool anomaly_ = false;
    std::uint64_t stream_start_ = 0; // byte where the current stream's header is
    std::uint64_t at_ = 0;           // bit of the magic where the next block (or the end) is
    bool at_end_ = false;
    std::uint64_t scan_from_ = 0; // bit from which the next magic is looked for
    std::uint32_t combined_ = 0;  // the stream CRC of the blocks so far
    char level_ = '9';
    std::deque<std::shared_ptr<job>> order_; // queued, in the source's order
    std::size_t queued_ = 0;                 // blocks found so far
    std::size_t reused_ = 0;                 // in order_ with output kept from an earlier run
    std::uint64_t reused_total_ = 0;
};

bool decoder::read_more() {
    if (source_over_)
        return false;
    std::uint64_t keep = state_ == parse::header ? stream_start_ : at_ / 8;
    std::size_t drop = static_cast<std::size_t>(keep - in_base_);
    if (drop > 0 && drop >= in_.size() / 2) {
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(drop));
        in_base_ += drop;
    }
    std::size_t had = in_.size();
    in_.resize(had + read_size);
    try {
        source_.read(reinterpret_cast<char*>(in_.data() + had), read_size);
    } catch (const std::ios_base::failure&) {
        // A source that throws instead of setting its state: the single-thread decoder meets
        // the failure again at the same place and reports it as it always has.
        in_.resize(had);
        read_failed_ = true;
        source_over_ = true;
        return false;
    }
    auto got = static_cast<std::size_t>(std::max<std::streamsize>(source_.gcount(), 0));
    in_.resize(had + got);
    compressed_ += got;
    if (source_.bad()) {
        read_failed_ = true;
        source_over_ = true;
    } else if (got < read_size) {
        source_over_ = true;
    }
    return got > 0;
}

bool decoder::need(std::uint64_t end_byte) {
    while (in_base_ + in_.size() < end_byte)
        if (!read_more())
            return false;
    return true;
}

std::uint64_t decoder::bits_at(std::uint64_t bit, unsigned count) const {
    const unsigned char* p = in_.data() + (bit / 8 - in_base_);
    std::uint64_t w = window_at(p, in_.data() + in_.size());
    return (w >> (64 - bit % 8 - count)) & ((std::uint64_t{1} << count) - 1);
}

void decoder::parse_next() {
    if (state_ == parse::header)
        parse_header();
    else if (state_ == parse::block)
        parse_block();
}

void decoder::parse_header() {
    std::uint64_t s = stream_start_;
    if (!need(s + 1)) {
        if (read_failed_)
            return give_up();
        state_ = parse::over; // the source ends where a stream could start
        return;
    }
    if (!need(s + 10))
        return give_up();
    const unsigned char* p = in_.data() + (s - in_base_);
    if (p[0] != 'B' || p[1] != 'Z' || p[2] != 'h' || p[3] < '1' || p[3] > '9')
        return give_up();
    level_ = static_cast<char>(p[3]);
    at_ = (s + 4) * 8;
    std::uint64_t magic = bits_at(at_, 48);
    if (magic != block_magic && magic != end_magic)
        return give_up();
    at_end_ = magic == end_magic;
    scan_from_ = at_ + 1;
    combined_ = 0;
    state_ = parse::block;
}

void decoder::parse_block() {
    if (at_end_) {
        if (!need((at_ + 80 + 7) / 8) || bits_at(at_ + 48, 32) != combined_)
            return give_up();
        stream_start_ = (at_ + 80 + 7) / 8;
        state_ = parse::header;
        return;
    }
    for (;;) {
        std::uint64_t from = scan_from_ - in_base_ * 8;
        if (auto found = find_magic(in_.data(), in_.size(), from)) {
            std::uint64_t next = in_base_ * 8 + found->bit;
            // Magics this close together cannot both be real; the single-thread decoder
            // says what the data is.
            if (next < at_ + 80)
                return give_up();
            return queue(next, found->end);
        }
        // Every position a whole magic could start at has been looked at.
        if (in_.size() >= 6)
            scan_from_ = std::max(scan_from_, (in_base_ + in_.size() - 5) * 8);
        if (in_base_ + in_.size() - at_ / 8 > max_block_bytes || !read_more())
            return give_up();
    }
}

void decoder::queue(std::uint64_t end, bool end_is_stream_end) {
    auto j = std::make_shared<job>();
    // Wrapped here, out of the source's bytes, rather than copied for a worker to wrap: one
    // pass over the bytes instead of two.
    auto crc = static_cast<std::uint32_t>(bits_at(at_ + 48, 32));
    j->stream = wrap(in_.data() + (at_ / 8 - in_base_), static_cast<unsigned>(at_ % 8), end - at_,
                     crc, level_);
    combined_ = rotate_left(combined_) ^ crc;
    at_ = end;
    at_end_ = end_is_stream_end;
    scan_from_ = end + 1;
    order_.push_back(j);
    if (queued_++ < kept_blocks) {
        if (std::optional<byte_buffer> output = kept_outputs::instance().take(j->stream)) {
            j->ready.push_back(std::move(*output));
            j->good = j->done = true;
            j->reused = true;
            ++reused_;
            ++reused_total_;
            return;
        }
        j->keep = true;
    }
    {
        std::lock_guard lock(pool_.m);
        pool_.waiting.push_back(std::move(j));
    }
    pool_.work_cv.notify_one();
}

// Hands on the oldest block's output; false when that block is not sound.
bool decoder::consume_head() {
    job& j = *order_.front();
    std::unique_lock lock(pool_.m);
    for (;;) {
        pool_.done_cv.wait(lock, [&j] { return j.done || !j.ready.empty(); });
        if (j.ready.empty())
            break;
        byte_buffer buffer = std::move(j.ready.front());
        j.ready.pop_front();
        pool_.space_cv.notify_all();
        bool kept = j.keep && j.whole;
        lock.unlock();
        out_.add(buffer.data(), buffer.size());
        if (kept && buffer.size() < buffer.capacity() / 2) {
            // A short output (a package's last block) is kept in a buffer of its own size;
            // the big one serves the next block instead of staying idle in the keeping.
            byte_buffer own(buffer.begin(), buffer.end());
            pool_.give_back(std::move(buffer));
            buffer = std::move(own);
        }
        if (kept)
            kept_outputs::instance().keep(std::move(j.stream), std::move(buffer));
        else
            pool_.give_back(std::move(buffer));
        lock.lock();
    }
    bool good = j.good;
    lock.unlock();
    reused_ -= j.reused ? 1 : 0;
    order_.pop_front();
    return good;
}

run_outcome decoder::run() {
    for (;;) {
        // A block whose output was kept takes no worker, nor memory beyond what is kept.
        while (state_ != parse::over && order_.size() - reused_ < max_jobs_)
            parse_next();
        if (order_.empty())
            break;
        if (!consume_head()) {
            anomaly_ = true;
            break;
        }
    }
    if (!anomaly_)
        out_.finish();
    return {!anomaly_, compressed_, out_.delivered(), reused_total_};
}

// The blocks not handed on are nobody's now: those not started are dropped, a worker streaming
// one stops at its next buffer. The next run on the same workers starts clean.
void decoder::abandon() {
    {
        std::lock_guard lock(pool_.m);
        for (auto& j : order_)
            j->abandoned = true;
        std::erase_if(pool_.waiting, [](const std::shared_ptr<job>& j) { return j->abandoned; });
    }
    pool_.space_cv.notify_all();
    order_.clear();
    in_.clear();
    pool_.input = std::move(in_);
}

} // namespace

void workers::shared::work() {
    allocation_cache cache;
    std::unique_lock lock(m);
    for (;;) {
        work_cv.wait(lock, [this] { return stop || !waiting.empty(); });
        if (stop)
            return;
        // Oldest first: the block the receiver waits for is never behind a newer one.
        std::shared_ptr<job> j = std::move(waiting.front());
        waiting.pop_front();
        lock.unlock();
        decode(*j, cache);
        lock.lock();
    }
}

void workers::shared::decode(job& j, allocation_cache& cache) {
    bool good = false;
    try {
        byte_buffer stream = std::move(j.stream);
        byte_buffer buffer = take_buffer();
        bool large = false;
        std::size_t kept = 0;
        good = inflate(stream, cache, buffer, [&](byte_buffer&, std::size_t n, bool last) {
            large = large || !last;
            kept = n;
            return true;
        });
        if (good && !large) {
            buffer.resize(kept);
            std::lock_guard lock(m);
            if (j.keep)
                j.stream = std::move(stream);
            j.whole = true;
            j.ready.push_back(std::move(buffer));
        } else {
            give_back(std::move(buffer));
        }
        if (good && large) {
            // Proven sound: now its output can go out as it comes.
            buffer = take_buffer();
            good = inflate(stream, cache, buffer, [&](byte_buffer& b, std::size_t n, bool) {
                std::unique_lock lock(m);
                space_cv.wait(
                    lock, [&] { return stop || j.abandoned || j.ready.size() < streamed_buffers; });
                if (stop || j.abandoned)
                    return false;
                b.resize(n);
                j.ready.push_back(std::move(b));
                done_cv.notify_all();
                lock.unlock();
                b = take_buffer();
                return true;
            });
            give_back(std::move(buffer));
        }
    } catch (...) {
        // Out of memory: the single-thread decoder, which needs less, takes over.
        good = false;
    }
    {
        std::lock_guard lock(m);
        j.good = good;
        j.done = true;
    }
    done_cv.notify_all();
}

byte_buffer workers::shared::take_buffer() {
    byte_buffer buffer;
    {
        std::lock_guard lock(m);
        if (!spare.empty()) {
            buffer = std::move(spare.back());
            spare.pop_back();
        }
    }
    buffer.resize(output_size);
    return buffer;
}

void workers::shared::give_back(byte_buffer&& buffer) {
    if (buffer.capacity() < output_size)
        return;
    std::lock_guard lock(m);
    if (spare.size() < max_spare)
        spare.push_back(std::move(buffer));
}

void workers::shared::stop_all() {
    {
        std::lock_guard lock(m);
        stop = true;
    }
    work_cv.notify_all();
    space_cv.notify_all();
    for (auto& t : threads)
        if (t.joinable())
            t.join();
}

workers::workers(unsigned threads)
    : count_(std::max(threads, 1u)), shared_(std::make_unique<shared>(count_)) {
    shared_->threads.reserve(count_);
    try {
        for (unsigned i = 0; i < count_; ++i)
            shared_->threads.emplace_back([s = shared_.get()] { s->work(); });
    } catch (...) {
        shared_->stop_all();
        throw;
    }
}

workers::~workers() {
    shared_->stop_all();
}

allocation_cache::~allocation_cache() {
    for (auto& b : spare_)
        std::free(b.p);
}

void* allocation_cache::alloc(void* opaque, int items, int size) {
    return static_cast<allocation_cache*>(opaque)->take(static_cast<std::size_t>(items) *
                                                        static_cast<std::size_t>(size));
}

void allocation_cache::release(void* opaque, void* p) {
    static_cast<allocation_cache*>(opaque)->give_back(p);
}

void* allocation_cache::take(std::size_t n) {
    void* p = nullptr;
    auto it =
        std::find_if(spare_.begin(), spare_.end(), [n](const area& a) { return a.size == n; });
    if (it != spare_.end()) {
        p = it->p;
        spare_.erase(it);
    } else {
        p = std::malloc(n);
    }
    if (p)
        live_.push_back({p, n});
    return p;
}

void allocation_cache::give_back(void* p) {
    auto it = std::find_if(live_.begin(), live_.end(), [p](const area& a) { return a.p == p; });
    if (it == live_.end())
        return std::free(p);
    if (spare_.size() < 4)
        spare_.push_back(*it);
    else
        std::free(p);
    live_.erase(it);
}

std::optional<magic_at> find_magic(const unsigned char* data, std::size_t size,
                                   std::uint64_t from) {
    if (size < 6)
        return std::nullopt;
    const std::uint64_t magics[2] = {block_magic, end_magic};
    const std::uint64_t bits = std::uint64_t{size} * 8;
    // The last byte a whole magic can start in is the sixth from the end.
    for (std::size_t k = static_cast<std::size_t>(from / 8); k + 6 <= size; ++k) {
        unsigned mask = tables.second[data[k + 1]] & tables.third[data[k + 2]];
        if (mask == 0)
            continue;
        std::uint64_t w = window_at(data + k, data + size);
        for (unsigned shift = 0; shift < 8; ++shift)
            for (unsigned kind = 0; kind < 2; ++kind) {
                std::uint64_t bit = std::uint64_t{k} * 8 + shift;
                if (!(mask & (1u << (8 * kind + shift))) || bit < from || bit + 48 > bits)
                    continue;
                if (((w >> (16 - shift)) & magic_mask) == magics[kind])
                    return magic_at{bit, kind == 1};
            }
    }
    return std::nullopt;
}

run_outcome decode_in_blocks(std::istream& source, const decoded_receiver& receiver,
                             unsigned threads) {
    std::unique_ptr<workers> pool;
    try {
        pool = std::make_unique<workers>(threads);
    } catch (const std::system_error&) {
        // No threads to be had: nothing is read yet, the single-thread decoder does it all.
        return {};
    }
    return decode_in_blocks(source, receiver, *pool);
}

run_outcome decode_in_blocks(std::istream& source, const decoded_receiver& receiver,
                             workers& pool) {
    return decoder(source, receiver, pool).run();
}

} // namespace dv::blocks
