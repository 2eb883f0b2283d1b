#include "package/blocks.h"
#include "package/check.h"
#include "package/decode.h"
#include "package/extract.h"
#include "tests/package/package_fixtures.h"
#include "tests/support/temp_machine.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using dv::notification;
using pkgtest::bzip2;
using pkgtest::make_archive;
using pkgtest::narrow;

namespace {

std::uint64_t next_random(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Words and numbers: compresses like the product's text files, without long runs.
std::string text(std::size_t size, std::uint64_t seed) {
    static const char* const words[] = {"panel ", "oak ", "hinge ", "42 ", "drawer\r\n", "7 "};
    std::string out;
    while (out.size() < size)
        out += words[next_random(seed) % 6];
    out.resize(size);
    return out;
}

// Bytes drawn from `alphabet` with no run of four (which the compressor would count with a
// byte of another value), so that a block of them uses exactly these byte values.
std::string from_alphabet(const std::string& alphabet, std::size_t size, std::uint64_t seed) {
    std::string out;
    while (out.size() < size) {
        char c = alphabet[next_random(seed) % alphabet.size()];
        if (out.size() >= 3 && out[out.size() - 1] == c && out[out.size() - 2] == c &&
            out[out.size() - 3] == c)
            continue;
        out += c;
    }
    return out;
}

void put_bits(std::string& data, std::uint64_t bit, std::uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i, ++bit) {
        auto mask = static_cast<char>(0x80 >> (bit % 8));
        if ((value >> (count - 1 - i)) & 1)
            data[bit / 8] = static_cast<char>(data[bit / 8] | mask);
        else
            data[bit / 8] = static_cast<char>(data[bit / 8] & ~mask);
    }
}

std::vector<std::uint64_t> magics_in(const std::string& package) {
    std::vector<std::uint64_t> found;
    auto* data = reinterpret_cast<const unsigned char*>(package.data());
    std::uint64_t from = 0;
    while (auto m = dv::blocks::find_magic(data, package.size(), from)) {
        found.push_back(m->bit);
        from = m->bit + 1;
    }
    return found;
}

// A block's used-byte map is written as a 16-bit map of 16-value ranges, then one 16-bit map
// per range in use. These alphabets make the first three maps spell a magic.
const std::string block_magic_alphabet = "!#$'*-.13679;<?p\x90\xF0";
const std::string end_magic_alphabet = "157:;<QSX[`p\x90\xA0\xB0\xE0";

struct package_case {
    std::string name;
    std::string package;
};

std::vector<package_case> sound_packages() {
    std::string many = make_archive({{L"a.txt", L"<InstallPath>", text(150000, 1)},
                                     {L"empty.txt", L"<InstallPath>", ""},
                                     {L"b.bin", L"<InstallPath>\\Lang", text(200000, 2)}});
    std::string nine = make_archive({{L"big.txt", L"<InstallPath>", text(2'000'000, 3)}});
    std::string runs = make_archive({{L"zeros.bin", L"<InstallPath>", std::string(3 << 20, '\0')},
                                     {L"after.txt", L"<InstallPath>", text(5000, 4)}});
    std::string cut = many.substr(0, 200001);
    return {
        {"one block", bzip2(make_archive({{L"a.txt", L"<InstallPath>", "abc"}}))},
        {"many blocks of size 1", bzip2(many, 1)},
        {"blocks of size 9", bzip2(nine, 9)},
        {"a block putting out 3 MB", bzip2(runs, 1)},
        {"empty archive", bzip2(dv::encode_index({}))},
        {"two streams", bzip2(cut, 1) + bzip2(many.substr(cut.size()), 2)},
        {"false block magics",
         bzip2(make_archive(
                   {{L"m.bin", L"<InstallPath>", from_alphabet(block_magic_alphabet, 350000, 5)}}),
               1)},
        {"false end magics", bzip2(make_archive({{L"e.bin", L"<InstallPath>",
                                                  from_alphabet(end_magic_alphabet, 250000, 6)}}),
                                   1)},
    };
}

// Every piece as handed on, so that the cuts between pieces are compared too.
std::vector<std::string> pieces_in_sequence(const std::string& package) {
    dv::set_decode_threads(1);
    std::vector<std::string> pieces;
    std::istringstream in(package);
    dv::decode_result result;
    try {
        dv::decode_package_stream(
            in, [&](const char* p, std::size_t n) { pieces.emplace_back(p, n); }, result);
    } catch (const std::exception&) {
    }
    dv::set_decode_threads(0);
    return pieces;
}

TEST(BlockMagic, FoundAtEveryBitShiftAndOnlyWhole) {
    for (bool end : {false, true}) {
        for (unsigned shift = 0; shift < 8; ++shift) {
            SCOPED_TRACE(std::to_string(end) + " " + std::to_string(shift));
            std::string data = text(100, shift);
            std::uint64_t at = 8 * 40 + shift;
            put_bits(data, at, end ? dv::blocks::end_magic : dv::blocks::block_magic, 48);
            auto* p = reinterpret_cast<const unsigned char*>(data.data());
            auto found = dv::blocks::find_magic(p, data.size(), 0);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->bit, at);
            EXPECT_EQ(found->end, end);
            EXPECT_EQ(dv::blocks::find_magic(p, data.size(), at)->bit, at);
            EXPECT_FALSE(dv::blocks::find_magic(p, data.size(), at + 1));
            // Cut one bit short, it is no magic.
            EXPECT_FALSE(dv::blocks::find_magic(p, (at + 47) / 8, 0));
        }
    }
}

// Sound packages decode on the workers to the end, in the very pieces the single-thread
// decoder hands on; a false magic is met and judged without changing a byte.
TEST(BlockDecoder, SoundPackagesGiveTheSamePieces) {
    for (const auto& c : sound_packages()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected = pieces_in_sequence(c.package);
        for (unsigned threads : {2u, 3u}) {
            std::vector<std::string> pieces;
            std::istringstream in(c.package);
            dv::blocks::run_outcome run = dv::blocks::decode_in_blocks(
                in, [&](const char* p, std::size_t n) { pieces.emplace_back(p, n); }, threads);
            bool false_magic = c.name.rfind("false", 0) == 0;
            if (false_magic) {
                EXPECT_FALSE(run.finished);
                EXPECT_LT(pieces.size(), expected.size());
                pieces.resize(std::min(pieces.size(), expected.size()));
                EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), expected.begin()));
            } else {
                EXPECT_TRUE(run.finished);
                EXPECT_EQ(run.compressed, c.package.size());
                EXPECT_TRUE(pieces == expected);
            }
        }
    }
}

// The output of the first blocks is kept for the next run. It may be taken only for a block
// of the very same bits, whichever package that block is found in.
TEST(BlockDecoder, KeptOutputIsTakenOnlyForTheSameBits) {
    std::string archive = make_archive({{L"a.txt", L"<InstallPath>", text(400000, 7)}});
    // Blocks of size 1 hold 100,000 bytes: one byte changed in the first block or the second.
    std::string first_changed = archive;
    first_changed[50000] = static_cast<char>(first_changed[50000] ^ 1);
    std::string second_changed = archive;
    second_changed[150000] = static_cast<char>(second_changed[150000] ^ 1);
    struct step {
        const char* name;
        std::string package;
        std::uint64_t reused;
    };
    // A keeps its first three blocks. C has A's blocks 0 and 2 but not 1, and keeps its own 1.
    // B has A's block 1 (the same bits at another bit offset) but not its block 0; A's block 2
    // was taken by C.
    const step steps[] = {{"A", bzip2(archive, 1), 0},
                          {"C", bzip2(second_changed, 1), 2},
                          {"B", bzip2(first_changed, 1), 1}};
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> expected = pieces_in_sequence(s.package);
        std::vector<std::string> pieces;
        std::istringstream in(s.package);
        dv::blocks::run_outcome run = dv::blocks::decode_in_blocks(
            in, [&](const char* p, std::size_t n) { pieces.emplace_back(p, n); }, 2);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.reused, s.reused);
        EXPECT_TRUE(pieces == expected);
    }
    // What one run kept, the next of the same package takes: three of its four blocks.
    std::string longer = archive + text(250000, 8);
    std::string again = bzip2(longer, 2);
    for (std::uint64_t reused : {0u, 3u}) {
        std::istringstream in(again);
        std::string out;
        dv::blocks::run_outcome run = dv::blocks::decode_in_blocks(
            in, [&](const char* p, std::size_t n) { out.append(p, n); }, 3);
        EXPECT_EQ(run.reused, reused);
        EXPECT_TRUE(out == longer);
    }
}

// Workers the caller keeps serve run after run. A run its receiver leaves midway, while a
// worker streams the output of a block too large to hold, leaves them free for the next run,
// which gives the pieces of the single-thread decoder.
TEST(BlockDecoder, KeptWorkersServeRunAfterRunLeftMidway) {
    dv::blocks::workers pool(2);
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : sound_packages()) {
            if (c.name.rfind("false", 0) == 0)
                continue;
            SCOPED_TRACE(c.name + " " + std::to_string(round));
            std::istringstream left(c.package);
            EXPECT_THROW(
                dv::blocks::decode_in_blocks(
                    left, [](const char*, std::size_t) { throw std::runtime_error("left"); }, pool),
                std::runtime_error);
            std::vector<std::string> pieces;
            std::istringstream in(c.package);
            dv::blocks::run_outcome run = dv::blocks::decode_in_blocks(
                in, [&](const char* p, std::size_t n) { pieces.emplace_back(p, n); }, pool);
            EXPECT_TRUE(run.finished);
            EXPECT_TRUE(pieces == pieces_in_sequence(c.package));
        }
    }
}

TEST(BlockDecoder, FalseMagicsArePlantedWhereTheCaseSays) {
    for (const auto& c : sound_packages()) {
        if (c.name.rfind("false", 0) != 0)
            continue;
        SCOPED_TRACE(c.name);
        // A used-byte map starts 105 bits after its block's magic.
        std::vector<std::uint64_t> found = magics_in(c.package);
        bool planted = false;
        for (std::size_t i = 1; i < found.size(); ++i)
            planted = planted || found[i] - found[i - 1] == 105;
        EXPECT_TRUE(planted);
    }
}

std::string describe(const notification& n) {
    if (n.get<notification::start>())
        return "start";
    if (auto* f = n.get<notification::finish>())
        return "finish " + std::to_string(f->compressed) + " " + std::to_string(f->total);
    if (auto* b = n.get<notification::file_begin>())
        return "begin " + narrow(b->entry.destination);
    if (auto* e = n.get<notification::file_end>())
        return "end " + narrow(e->entry.destination);
    if (auto* p = n.get<notification::progress>())
        return "progress " + std::to_string(p->position) + "/" + std::to_string(p->total);
    auto* e = n.get<notification::error>();
    return "error " + std::string(e->code.category().name()) + ":" +
           std::to_string(e->code.value()) + " " + narrow(e->path) + " " + e->reason;
}

// A package in memory whose reading fails for good at `fail_at`, as a disk can; it can seek.
class failing_buf : public std::streambuf {
public:
    failing_buf(const std::string& data, std::size_t fail_at)
        : data_(data), end_(std::min(fail_at, data.size())) {
        setg(data_.data(), data_.data(), data_.data() + end_);
    }

protected:
    int_type underflow() override {
        if (end_ < data_.size())
            throw std::runtime_error("the disk is gone");
        return traits_type::eof();
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        off_type base = dir == std::ios_base::beg   ? 0
                        : dir == std::ios_base::cur ? gptr() - eback()
                                                    : static_cast<off_type>(data_.size());
        return seekpos(pos_type(base + off), std::ios_base::in);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        if (pos < 0 || static_cast<std::size_t>(pos) > end_)
            return pos_type(off_type(-1));
        setg(data_.data(), data_.data() + static_cast<std::size_t>(pos), data_.data() + end_);
        return pos;
    }

private:
    std::string data_;
    std::size_t end_;
};

struct run_record {
    std::string check;
    std::vector<std::string> events;
    bool ok = false;
};

class ParallelDecoding : public dvtest::MachineTest {
protected:
    void SetUp() override { dv::set_sharing_retry_delay(std::chrono::milliseconds(1)); }
    void TearDown() override {
        dv::set_decode_threads(0);
        dv::set_sharing_retry_delay(std::chrono::milliseconds(1000));
    }

    run_record run(const std::string& package, unsigned threads, int cancel_at) {
        dv::set_decode_threads(threads);
        run_record r;
        // The check has no callback to cancel from.
        if (cancel_at < 0) {
            failing_buf buffer(package, fail_at);
            std::istream checked(&buffer);
            dv::package_check c = dv::check_package(checked);
            r.check = c.code.message() + "|" + c.reason + "|" + std::to_string(c.compressed) + "|" +
                      std::to_string(c.archive) + "|" + std::to_string(c.header_size) + "|" +
                      std::to_string(c.entries.size()) + "|" + std::to_string(checked.tellg());
        }
        fs::remove_all(tm.host(L"C:\\Apps"));
        failing_buf buffer(package, fail_at);
        std::istream extracted(&buffer);
        int n = 0;
        r.ok = dv::extract_package(extracted, paths, [&](notification e) {
            r.events.push_back(describe(e));
            return n++ == cancel_at ? notification::cancel : notification::proceed;
        });
        return r;
    }

    // The single-thread engine's events and results are the answer.
    void expect_same(const std::string& package, int cancel_at = -1) {
        run_record one = run(package, 1, cancel_at);
        for (unsigned threads : {2u, 3u}) {
            SCOPED_TRACE(threads);
            run_record many = run(package, threads, cancel_at);
            EXPECT_EQ(many.check, one.check);
            EXPECT_EQ(many.ok, one.ok);
            EXPECT_EQ(many.events, one.events);
        }
    }

    dv::path_table paths = {L"C:\\Apps\\Product", L"C:\\Samples", L""};
    std::size_t fail_at = std::string::npos;
};

TEST_F(ParallelDecoding, SoundAndDamagedPackagesGiveTheSameEvents) {
    std::vector<package_case> cases = sound_packages();
    const std::string many = cases[1].package;
    const std::string nine = cases[2].package;
    std::vector<std::uint64_t> blocks = magics_in(many);
    cases.push_back({"nothing at all", ""});
    cases.push_back({"not bzip2", "this is not a package"});
    cases.push_back({"trailing garbage", many + "garbage"});
    cases.push_back({"trailing header", many + "BZh9"});
    cases.push_back({"trailing zeros", many + std::string(10, '\0')});
    cases.push_back({"index shorter than the data",
                     bzip2(make_archive({{L"a.txt", L"<InstallPath>", "abc"}}) + "xyz", 1)});
    // Damage in each block, at a block's magic, in a block's CRC, in the stream's CRC.
    for (std::uint64_t bit : blocks) {
        for (std::uint64_t offset : {std::uint64_t{3}, std::uint64_t{60}, std::uint64_t{5000}}) {
            if ((bit + offset) / 8 >= many.size())
                continue;
            std::string damaged = many;
            damaged[(bit + offset) / 8] = static_cast<char>(damaged[(bit + offset) / 8] ^ 0x10);
            cases.push_back({"flip at " + std::to_string(bit + offset), damaged});
        }
    }
    std::string level = many;
    level[3] = '1';
    cases.push_back({"smaller level digit", level});
    std::string nine_damaged = nine;
    nine_damaged[nine.size() / 2] = static_cast<char>(nine_damaged[nine.size() / 2] ^ 1);
    cases.push_back({"damaged level 9 block", nine_damaged});
    // Cut in the middle of each block and just before its magic.
    for (std::uint64_t bit : blocks) {
        cases.push_back({"cut at " + std::to_string(bit / 8), many.substr(0, bit / 8)});
        cases.push_back(
            {"cut at " + std::to_string(bit / 8 + 3000), many.substr(0, bit / 8 + 3000)});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(c.package);
    }
}

TEST_F(ParallelDecoding, EveryTruncationOfASmallPackage) {
    std::string package = bzip2(make_archive(
        {{L"a.txt", L"<InstallPath>", "abc"}, {L"b.txt", L"<InstallPath>\\Sub", "defgh"}}));
    for (std::size_t size = 0; size < package.size(); ++size) {
        SCOPED_TRACE(size);
        expect_same(package.substr(0, size));
    }
}

TEST_F(ParallelDecoding, SourceThatFailsPartWay) {
    std::string package = sound_packages()[1].package;
    for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{9000}, package.size() / 2,
                           package.size() - 1}) {
        SCOPED_TRACE(at);
        fail_at = at;
        expect_same(package);
        EXPECT_EQ(run(package, 2, -1).events.back().rfind("error iostream", 0), 0u);
    }
}

TEST_F(ParallelDecoding, CancelAtEachEvent) {
    std::string package = sound_packages()[1].package;
    run_record whole = run(package, 1, -1);
    ASSERT_TRUE(whole.ok);
    for (int at = 0; at + 1 < static_cast<int>(whole.events.size()); ++at) {
        SCOPED_TRACE(at);
        expect_same(package, at);
    }
}

} // namespace
