// The engine's own costs, apart from decompression and the disk: CRC-32 throughput, and a
// whole archive of the shipped shape pushed through the sink with every entry skipped, so
// that what remains is the index, the region bookkeeping and one callback call per chunk.
#include "package/archive.h"
#include "package/crc32.h"
#include "package/decode.h"
#include "package/extract.h"
#include "tests/package/package_fixtures.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

void BM_Crc32(benchmark::State& state) {
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131);
    for (auto _ : state)
        benchmark::DoNotOptimize(dv::crc32(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Crc32);

// About 24.9 MB in 300 entries, as the shipped package.
const std::string& shipped_shape_archive() {
    static const std::string archive = [] {
        std::vector<dv::package_entry> entries;
        std::uint64_t left = 24'900'000;
        for (int i = 0; i < 300; ++i) {
            std::uint64_t size = i < 3 ? 2'000'000 : (left - 3 * 2'000'000) / 297;
            entries.push_back({L"D:\\build\\file" + std::to_wstring(i) + L".bin",
                               L"<InstallPath>\\Lang", 0, size, 0});
        }
        std::string out = dv::encode_index(entries);
        for (const auto& e : entries)
            out.append(e.size, 'x');
        return out;
    }();
    return archive;
}

void BM_SinkSkippingEverything(benchmark::State& state) {
    const std::string& archive = shipped_shape_archive();
    std::int64_t events = 0;
    for (auto _ : state) {
        dv::imemstream in(archive.data(), archive.size());
        bool ok = dv::extract_archive(in, {L"C:\\P", L"", L""}, [&](dv::notification n) {
            ++events;
            return n.get<dv::notification::file_begin>() ? dv::notification::skip
                                                         : dv::notification::proceed;
        });
        if (!ok)
            state.SkipWithError("extraction failed");
    }
    state.counters["events"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(archive.size()));
}
BENCHMARK(BM_SinkSkippingEverything)->Unit(benchmark::kMillisecond);

std::string make_text_package(std::uint64_t seed) {
    static const char* const words[] = {"panel ", "oak ", "hinge ", "drawer\r\n", "walnut "};
    std::string text;
    std::uint64_t state = seed;
    while (text.size() < 12'000'000) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        text += words[(state >> 33) % 5];
        text += std::to_string((state >> 40) % 100000);
    }
    return pkgtest::bzip2(text);
}

// 12 MB of words and numbers as bzip2 -9 (14 blocks): decoding alone, in memory, on as many
// threads as the argument says. Two such packages take turns, so that no run finds the first
// blocks it decodes kept by the run before.
const std::string& text_package(unsigned which) {
    static const std::string packages[2] = {make_text_package(1), make_text_package(2)};
    return packages[which % 2];
}

void BM_DecodePackage(benchmark::State& state) {
    text_package(0); // made before the clock runs
    dv::set_decode_threads(static_cast<unsigned>(state.range(0)));
    std::uint64_t bytes = 0;
    unsigned turn = 0;
    for (auto _ : state) {
        std::istringstream in(text_package(turn++));
        dv::decode_result result;
        bytes = 0;
        dv::decode_package_stream(
            in, [&bytes](const char*, std::size_t n) { bytes += n; }, result);
    }
    dv::set_decode_threads(0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DecodePackage)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The installer's pattern: the same package decoded twice in a row (check pass, extraction),
// the second run taking the first blocks the first one kept.
void BM_DecodePackageTwice(benchmark::State& state) {
    text_package(0);
    dv::set_decode_threads(static_cast<unsigned>(state.range(0)));
    unsigned turn = 0;
    for (auto _ : state) {
        const std::string& package = text_package(turn++);
        for (int pass = 0; pass < 2; ++pass) {
            std::istringstream in(package);
            dv::decode_result result;
            dv::decode_package_stream(
                in, [](const char*, std::size_t) {}, result);
        }
    }
    dv::set_decode_threads(0);
}
BENCHMARK(BM_DecodePackageTwice)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
