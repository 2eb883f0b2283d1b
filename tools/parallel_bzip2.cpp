/*
 * Cuts the bytes given to `write` into chunks and compresses each chunk as a separate bzip2
 * stream, writing the results strictly in the order the chunks came in. `submit` places each job
 * in two queues: `waiting`, which worker threads take from, and `in_order`, which the calling
 * thread drains through `write_oldest`. Only the calling thread calls `out`. A worker marks its
 * job done under the mutex, and the caller waits for the oldest job only, so chunks that finish
 * out of order are held until their turn. With one thread, no workers are started and each chunk
 * is compressed and written at once.
 */
#include "tools/parallel_bzip2.h"

#include "package/blocks.h"

#include <algorithm>
#include <bzlib.h>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tools {
namespace {

// One chunk's passage: `input` is emptied once it has been compressed, and `done` and `failure`
// are read by the writer only after it has waited on `done` under the mutex.
struct job {
    std::string input;
    std::string output;
    bool done = false;
    std::exception_ptr failure;
};

// One chunk as a whole stream at level 9. libbz2's tables (7.6 MB) come from the thread's
// cache: made anew for every chunk, their page faults cost a good part of the time.
void compress(job& j, dv::blocks::allocation_cache& cache) {
    // Value-initialised so that every field not set below is zero or null before
    // `BZ2_bzCompressInit`.
    bz_stream s{};
    s.bzalloc = &dv::blocks::allocation_cache::alloc;
    s.bzfree = &dv::blocks::allocation_cache::release;
    s.opaque = &cache;
    // Block size 9 (900 kB), verbosity 0, and work factor 0, which selects libbz2's default.
    int r = BZ2_bzCompressInit(&s, 9, 0, 0);
    if (r == BZ_MEM_ERROR)
        throw std::bad_alloc();
    if (r != BZ_OK)
        throw std::runtime_error("bzip2 compression failed (" + std::to_string(r) + ")");
    // libbz2's own bound: 1 % more and 600 bytes, so one call to finish does it all.
    std::string out(j.input.size() + j.input.size() / 100 + 601, '\0');
    s.next_in = j.input.data();
    s.avail_in = static_cast<unsigned>(j.input.size());
    s.next_out = out.data();
    s.avail_out = static_cast<unsigned>(out.size());
    // With an output buffer of the bound's size, the loop ends on `BZ_STREAM_END`; any other
    // return is an error.
    while ((r = BZ2_bzCompress(&s, BZ_FINISH)) == BZ_FINISH_OK) {
    }
    BZ2_bzCompressEnd(&s);
    if (r != BZ_STREAM_END)
        throw std::runtime_error("bzip2 compression failed (" + std::to_string(r) + ")");
    // `avail_out` is the unused tail of the buffer, so this shrinks `out` to the stream's real
    // length.
    out.resize(out.size() - s.avail_out);
    j.output = std::move(out);
    // Swapping with an empty string frees the input's memory; `clear` would keep the allocation.
    std::string().swap(j.input);
}

} // namespace

// For example, "8" gives 8 and "999" gives 256, while "0", "8x" or an unset variable falls back to
// the processor count, and a count of 0 becomes 1.
unsigned default_pack_threads() {
    if (const char* text = std::getenv("DV_PACK_THREADS"); text && *text) {
        char* end = nullptr;
        unsigned long value = std::strtoul(text, &end, 10);
        if (*end == '\0' && value > 0)
            return static_cast<unsigned>(std::min<unsigned long>(value, 256));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

struct parallel_bzip2::state {
    unsigned threads;
    output out;
    std::size_t chunk;
    std::string filling;
    bool wrote_any = false;
    dv::blocks::allocation_cache cache; // of the calling thread, when there is only that

    std::mutex mutex;
    std::condition_variable work;     // a job is waiting, or the end
    std::condition_variable finished; // a job is done
    std::deque<std::shared_ptr<job>> waiting;
    std::deque<std::shared_ptr<job>> in_order; // every job not written yet, oldest first
    bool stopping = false;
    std::vector<std::thread> workers;

    // Each worker has its own allocation cache. A worker returns only when `stopping` is set and
    // no job is waiting; `stop` empties `waiting`, so jobs that were never started are dropped.
    void run() {
        dv::blocks::allocation_cache cache;
        for (;;) {
            std::shared_ptr<job> j;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [this] { return stopping || !waiting.empty(); });
                if (waiting.empty())
                    return;
                j = std::move(waiting.front());
                waiting.pop_front();
            }
            try {
                compress(*j, cache);
            } catch (...) {
                // The exception is kept in the job so that `write_oldest` rethrows it on the
                // calling thread when that chunk's turn comes.
                j->failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                // Set under the mutex so that the predicate in `write_oldest` cannot miss it
                // between its check and its wait.
                j->done = true;
            }
            finished.notify_all();
        }
    }

    // Writes out the oldest job, waiting for it to be done.
    void write_oldest() {
        std::shared_ptr<job> j;
        {
            std::unique_lock lock(mutex);
            // Requires at least one job not yet written.
            j = in_order.front();
            finished.wait(lock, [&] { return j->done; });
            in_order.pop_front();
        }
        if (j->failure)
            std::rethrow_exception(j->failure);
        // `out` runs outside the lock; the job is already popped, so if `out` throws, that chunk
        // is gone from the queue.
        out(j->output.data(), j->output.size());
    }

    void submit(std::string input) {
        auto j = std::make_shared<job>();
        j->input = std::move(input);
        // Set even for an empty input, so that `finish` does not submit a second empty stream.
        wrote_any = true;
        if (threads == 1) {
            compress(*j, cache);
            out(j->output.data(), j->output.size());
            return;
        }
        // Workers are started at the first chunk, so a writer that only ever uses the
        // single-thread path never starts any.
        if (workers.empty())
            for (unsigned i = 0; i < threads; ++i)
                workers.emplace_back([this] { run(); });
        // Keeps at most 2 × threads jobs outstanding; for example, with 4 threads the 9th chunk
        // first waits for the 1st to be written.
        while (in_order.size() >= 2 * static_cast<std::size_t>(threads))
            write_oldest();
        {
            std::lock_guard lock(mutex);
            in_order.push_back(j);
            // The same job goes into both queues; the shared pointer keeps it alive until both
            // have let go of it.
            waiting.push_back(std::move(j));
        }
        work.notify_one();
    }

    // Can be called more than once, from `finish` and then from the destructor; the second call
    // finds no workers. A job already being compressed is finished before its thread is joined.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            waiting.clear();
        }
        work.notify_all();
        for (auto& t : workers)
            t.join();
        workers.clear();
    }
};

parallel_bzip2::parallel_bzip2(unsigned threads, output out, std::size_t chunk)
    : state_(std::make_unique<state>()) {
    // Zero threads counts as one, and a chunk size of 0 becomes 1 so that the loop in `write`
    // always moves forward.
    state_->threads = std::max(threads, 1u);
    state_->out = std::move(out);
    state_->chunk = std::max<std::size_t>(chunk, 1);
}

parallel_bzip2::~parallel_bzip2() {
    state_->stop();
}

void parallel_bzip2::write(const char* bytes, std::size_t count) {
    state& s = *state_;
    while (count > 0) {
        // After `submit`, `filling` is a fresh empty string, so the reserve is made again for each
        // chunk.
        if (s.filling.capacity() < s.chunk)
            s.filling.reserve(s.chunk);
        // For example, with a chunk of 899 981, 899 000 bytes already filled, and 5 000 given: 981
        // bytes complete the chunk and are submitted, and the remaining 4 019 start the next one.
        std::size_t take = std::min(count, s.chunk - s.filling.size());
        s.filling.append(bytes, take);
        bytes += take;
        count -= take;
        if (s.filling.size() == s.chunk)
            s.submit(std::exchange(s.filling, std::string()));
    }
}

void parallel_bzip2::finish() {
    state& s = *state_;
    // An empty input is submitted when nothing was written, which gives one empty stream.
    if (!s.filling.empty() || !s.wrote_any)
        s.submit(std::exchange(s.filling, std::string()));
    while (!s.in_order.empty())
        s.write_oldest();
    s.stop();
}

} // namespace tools
