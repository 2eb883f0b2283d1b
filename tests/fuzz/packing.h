// bzip2 compression for the package fuzzers, with libbz2's tables kept from one input to the
// next: made anew for each input they cost more than all the rest the fuzzer does with it.
#pragma once

#include "package/blocks.h"

#include <bzlib.h>

#include <cstdlib>
#include <string>

namespace fuzzing {

class packer {
public:
    // One stream at `level` (1 to 9), as bzip2 writes it.
    std::string pack(const char* data, std::size_t size, int level) {
        bz_stream s{};
        s.bzalloc = &dv::blocks::allocation_cache::alloc;
        s.bzfree = &dv::blocks::allocation_cache::release;
        s.opaque = &tables_[level - 1];
        if (BZ2_bzCompressInit(&s, level, 0, 0) != BZ_OK)
            std::abort();
        std::string out(size + size / 100 + 600, '\0');
        s.next_in = const_cast<char*>(data);
        s.avail_in = static_cast<unsigned>(size);
        s.next_out = out.data();
        s.avail_out = static_cast<unsigned>(out.size());
        int r;
        while ((r = BZ2_bzCompress(&s, BZ_FINISH)) == BZ_FINISH_OK) {
        }
        if (r != BZ_STREAM_END)
            std::abort();
        out.resize(out.size() - s.avail_out);
        BZ2_bzCompressEnd(&s);
        return out;
    }
    std::string pack(const std::string& data, int level) {
        return pack(data.data(), data.size(), level);
    }

private:
    dv::blocks::allocation_cache tables_[9]; // by level: each level's tables differ in size
};

} // namespace fuzzing
