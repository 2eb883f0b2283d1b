#include "tools/parallel_bzip2.h"

#include "package/check.h"
#include "package/decode.h"
#include "tests/package/package_fixtures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        // Half the bytes repeat, so that the chunks compress to different lengths.
        c = static_cast<char>((seed >> 28) < 8 ? 'a' : seed >> 24);
    }
    return bytes;
}

std::string pack(const std::string& bytes, unsigned threads, std::size_t chunk) {
    std::string out;
    tools::parallel_bzip2 z(
        threads, [&out](const char* p, std::size_t n) { out.append(p, n); }, chunk);
    // Fed in pieces that do not line up with the chunks.
    for (std::size_t at = 0; at < bytes.size(); at += 777)
        z.write(bytes.data() + at, std::min<std::size_t>(777, bytes.size() - at));
    z.finish();
    return out;
}

std::string unpack(const std::string& package, unsigned threads) {
    std::istringstream in(package);
    std::string out;
    dv::decode_result result;
    dv::decode_context context(threads);
    dv::decode_package_stream(
        in, [&out](const char* p, std::size_t n) { out.append(p, n); }, result, context);
    EXPECT_FALSE(result.read_failed);
    EXPECT_EQ(result.compressed, package.size());
    return out;
}

// Any number of threads writes the same streams, which both decoders read back whole.
TEST(ParallelBzip2, SameBytesOnAnyNumberOfThreads) {
    const std::string bytes = noise(50'000, 3);
    const std::string one = pack(bytes, 1, 4096);
    EXPECT_EQ(one.substr(0, 3), "BZh");
    for (unsigned threads : {2u, 3u, 8u})
        EXPECT_EQ(pack(bytes, threads, 4096), one) << threads;
    EXPECT_EQ(unpack(one, 1), bytes);
    EXPECT_EQ(unpack(one, 3), bytes);
    // Nothing at all is one empty stream; an exact number of chunks leaves no empty one behind.
    EXPECT_EQ(unpack(pack("", 2, 4096), 1), "");
    EXPECT_EQ(pack(bytes.substr(0, 8192), 2, 4096),
              pack(bytes.substr(0, 4096), 1, 4096) + pack(bytes.substr(4096, 4096), 1, 4096));
}

// A package whose files straddle the chunks is sound for the check before installation.
TEST(ParallelBzip2, PackageAcrossChunksIsSound) {
    const std::string archive = pkgtest::make_archive({
        {L"a.bin", L"<InstallPath>", noise(10'000, 5)},
        {L"b.bin", L"<InstallPath>\\Lang", noise(3'000, 6)},
        {L"c.bin", L"<Temporary>", noise(9'000, 7), 5},
    });
    const std::string package = pack(archive, 3, 4096);
    std::istringstream in(package);
    dv::decode_context context(2);
    const dv::package_check check = dv::check_package(in, context);
    EXPECT_TRUE(check) << check.reason;
    EXPECT_EQ(check.archive, archive.size());
    EXPECT_EQ(check.entries.size(), 3u);
}

} // namespace
