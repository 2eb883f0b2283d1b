// The packaging tool as the publisher runs it: build, list and verify through the binary.
#include "package/archive.h"
#include "package/crc32.h"
#include "tests/package/package_fixtures.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
namespace io = boost::iostreams;

namespace {

// Result of one command run through the shell: the exit status and everything it printed on stdout
// and stderr together.
struct outcome {
    int status;
    std::string output;
};

// Appends 2>&1 so error messages land in output too; several tests search them there. dvtest::run
// fills in the status through the pointer.
outcome shell(const std::string& command) {
    outcome r;
    r.output = dvtest::run(command + " 2>&1", &r.status);
    return r;
}

// Runs the mkpackage binary the build points MKPACKAGE_PATH at, with args passed to the shell
// unchanged, so paths in args must already be quoted (see q).
outcome run(const std::string& args) {
    return shell(std::string(MKPACKAGE_PATH) + " " + args);
}

// Compresses bytes into a single bzip2 stream at block size 9 ("BZh9"), the way an outside tool
// would, without going through mkpackage.
std::string bzip2(const std::string& bytes) {
    std::ostringstream out;
    io::filtering_ostream z;
    z.push(io::bzip2_compressor(io::bzip2_params(9)));
    z.push(out);
    z.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // reset() closes and removes the filter chain, which flushes the compressor's final block and
    // end-of-stream trailer into out; without it out.str() would hold an incomplete stream.
    z.reset();
    return out.str();
}

// Decompresses a whole bzip2 file into memory so a test can compare it byte for byte with the
// expected index and data.
std::string bunzip2(const std::string& bytes) {
    std::istringstream in(bytes);
    io::filtering_istream z;
    z.push(io::bzip2_decompressor());
    z.push(in);
    std::ostringstream out;
    io::copy(z, out);
    return out.str();
}

// Creates missing parent folders first, so a test can write "src/sub/lib.mq-lib" in one call; an
// empty string gives an empty file.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Reads the file in binary mode so "\r" and "\0" bytes come back unchanged.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a fresh folder of its own; every path a test hands to the tool lies inside it.
class MkPackage : public ::testing::Test {
protected:
    // The folder name joins the process id and the test name, so tests and parallel runs do not
    // share files; remove_all first clears anything an earlier aborted run left behind.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("mkpackage-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Wraps a path inside the test folder in single quotes, so the temporary-directory path
    // survives the shell as one argument.
    std::string q(const std::string& name) const { return "'" + (dir / name).string() + "'"; }
    fs::path dir;
};

TEST_F(MkPackage, BuildWritesTheArchiveAndListShowsIt) {
    write_file(dir / "src/a.txt", "abc");
    write_file(dir / "src/sub/lib.mq-lib", std::string(5000, 'x'));
    write_file(dir / "src/empty.dat", "");
    // The manifest shows the accepted variations: a "#" comment line, a blank line, a "\r\n"
    // ending, the kind given by name or by number (3), and spaces around tab-separated fields,
    // which are trimmed.
    write_file(dir / "m.txt",
               "# product\n"
               "src/a.txt\t<SamplePath>\tsample\r\n"
               "\n"
               "src/sub/lib.mq-lib\t<CommonData>\\Dravik & Rodezura\\Marquetta 6\t3\n"
               "  src/empty.dat \t <Temporary> \t redistributable\n");
    outcome built = run("build " + q("m.txt") + " -o " + q("p.bz2"));
    ASSERT_EQ(built.status, 0) << built.output;

    // Fields are source, destination, kind, size and CRC, the order make_archive also uses. The
    // named kinds come out as numbers: sample is 4, redistributable is 5.
    std::vector<dv::package_entry> expected(3);
    expected[0] = {L"src/a.txt", L"<SamplePath>", 4, 3, dv::crc32("abc", 3)};
    std::string lib(5000, 'x');
    expected[1] = {L"src/sub/lib.mq-lib", L"<CommonData>\\Dravik & Rodezura\\Marquetta 6", 3, 5000,
                   dv::crc32(lib.data(), lib.size())};
    // An empty file is still an entry, with size 0 and CRC 0, and it adds no bytes to the data
    // that follows the index.
    expected[2] = {L"src/empty.dat", L"<Temporary>", 5, 0, 0};
    // The decompressed package is the index followed by each file's bytes in manifest order: 3 +
    // 5000 + 0 data bytes.
    EXPECT_EQ(bunzip2(read_file(dir / "p.bz2")), dv::encode_index(expected) + "abc" + lib);
    // The build writes to a ".part" file first (the write-limit test names it); a finished build
    // leaves none behind.
    EXPECT_FALSE(fs::exists(dir / "p.bz2.part"));

    outcome listed = run("list " + q("p.bz2"));
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("entries: 3\n"), std::string::npos) << listed.output;
    // The kind name and the size together fill 30 columns: "shared_data" (11), 15 spaces and
    // "5000" (4); then two spaces come before the CRC.
    EXPECT_NE(listed.output.find("shared_data               5000  "), std::string::npos)
        << listed.output;
    // List shows each target as its destination plus the source's file name, without the source's
    // folders.
    EXPECT_NE(listed.output.find("<Temporary>\\empty.dat"), std::string::npos);
    EXPECT_EQ(run("verify " + q("p.bz2")).status, 0);
}

// A package written straight from the format description, not by the project's encoder.
TEST_F(MkPackage, ListAgreesWithAnIndependentWriter) {
    // Writes v as n little-endian bytes, lowest byte first.
    auto le = [](std::uint64_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(v >> (8 * i));
        return s;
    };
    // Writes a string as a 4-byte character count followed by each ASCII character as two bytes,
    // low byte first, with a zero high byte.
    auto u16 = [&](const std::string& ascii) {
        std::string s = le(ascii.size(), 4);
        for (char c : ascii)
            s += std::string{c, '\0'};
        return s;
    };
    // Each entry is source, destination, 4-byte kind, 8-byte size and 4-byte CRC. Entry 1 is 28 +
    // 28 + 16 = 72 bytes, entry 2 is 40 + 30 + 16 = 86, so the index is 158 bytes.
    std::string index = u16("D:\\pkg\\a.txt") + u16("<SamplePath>") + le(4, 4) + le(3, 8) +
                        le(0x352441C2, 4) + u16("C:\\b\\Marquetta.exe") + u16("<InstallPath>") +
                        le(1, 4) + le(2, 8) + le(0x12345678, 4);
    // An 8-byte header size that counts itself, a 4-byte entry count and the index: 12 + 158 =
    // 170. Then the data "abc" and "MZ" follow, giving the archive length 175 that list prints.
    std::string archive = le(12 + index.size(), 8) + le(2, 4) + index + "abc" + "MZ";
    write_file(dir / "p.bz2", bzip2(archive));

    outcome listed = run("list " + q("p.bz2"));
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.output,
              "header size: 170\n"
              "entries: 2\n"
              "archive length: 175\n"
              "sample                       3  352441C2  <SamplePath>\\a.txt\n"
              "main_program                 2  12345678  <InstallPath>\\Marquetta.exe\n");
    // The CRC of the second entry is wrong, but verification only checks the stream and lengths.
    EXPECT_EQ(run("verify " + q("p.bz2")).status, 0);
    // One extra byte after the data makes the decompressed archive 176 bytes, one more than the
    // index accounts for.
    write_file(dir / "long.bz2", bzip2(archive + "!"));
    outcome longer = run("verify " + q("long.bz2"));
    EXPECT_EQ(longer.status, 1);
    EXPECT_NE(longer.output.find("176 bytes long, its index describes 175"), std::string::npos)
        << longer.output;
}

TEST_F(MkPackage, BadManifestLinesNameTheirLine) {
    write_file(dir / "a.txt", "abc");
    write_file(dir / "x\\..", "abc");
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt\t<InstallPath>\n", "m.txt:2: expected source, destination and kind"},
        {"a.txt <InstallPath> sample\n", "m.txt:2: expected source"},
        {"a.txt\t<InstallPath>\tbinary\n", "m.txt:2: unknown kind 'binary'"},
        {"a.txt\t\tsample\n", "m.txt:2: empty destination"},
        {"missing.txt\t<InstallPath>\tsample\n", "m.txt:2: no such file"},
        {"a.txt\t<InstallPath>\tsample\textra\n", "m.txt:2: expected source"},
        // A name that is a file here but a folder on Windows.
        {"x\\..\t<InstallPath>\tsample\n", "m.txt:2: source has no file name"},
        // What every installation would refuse.
        {"a.txt\t<Nowhere>\tsample\n", "m.txt:2: unknown destination token <Nowhere>\n"},
        {"a.txt\t<installpath>\\x\tsample\n", "m.txt:2: unknown destination token <installpath>"},
        {"a.txt\tLang\tsample\n", "m.txt:2: destination 'Lang' neither begins with a token"},
        {"a.txt\tC:Lang\tsample\n", "m.txt:2: destination 'C:Lang' neither begins"},
        {"a.txt\t<InstallPath>\\a|b\tsample\n",
         "m.txt:2: destination folder 'a|b' is a name Windows refuses"},
        {"a.txt\t<InstallPath>/../x\tsample\n",
         "m.txt:2: destination folder '..' names no folder of its own"},
        {"CON.txt\t<InstallPath>\tsample\n", "m.txt:2: file name 'CON.txt' is a name Windows"},
        {"a.txt\t<InstallPath>\t9\n", "m.txt:2: unknown kind 9 (the kinds are 0 to 5)"},
        {"caf\xe9.txt\t<InstallPath>\tsample\n", "m.txt:2: not UTF-8 text"},
        // One target, spelled otherwise: case, separators, the dots Windows drops.
        {"a.txt\t<InstallPath>\\Lang\tsample\n\nsub/A.TXT.\t<InstallPath>/lang//\t0\n",
         "m.txt:4: its target <InstallPath>/lang//A.TXT. is also the target of line 2\n"},
        {"a.txt\t<InstallPath>\\Lang\\x\tsample\nsub/lang\t<InstallPath>\tsample\n",
         "m.txt:3: its target <InstallPath>\\lang is a folder on the way to line 2\n"},
        {"sub/lang\tD:\\P\tsample\na.txt\td:\\p\\LANG \\x\tsample\n",
         "m.txt:3: it needs a folder where a file goes, the target of line 2\n"},
    };
    // These sources exist so that their cases pass the no-such-file check and fail on the name or
    // target rule they test.
    write_file(dir / "CON.txt", "device");
    write_file(dir / "sub/A.TXT.", "abc");
    write_file(dir / "sub/lang", "abc");
    for (auto [line, message] : cases) {
        write_file(dir / "m.txt", std::string("# header\n") + line);
        outcome r = run("build " + q("m.txt") + " -o " + q("p.bz2"));
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
        // A refused manifest leaves no package at all, not even a partial one.
        EXPECT_FALSE(fs::exists(dir / "p.bz2"));
    }
}

// The build compresses on several threads into streams of one block each, in order: the same
// package as on one thread, with a chunk boundary inside the big file. Run through a pipe, it
// writes no progress bar.
TEST_F(MkPackage, BuildOnSeveralThreadsWritesTheSamePackage) {
    // 1.9 MB is more than two 900 kB bzip2 level-9 blocks, so several chunks and streams are
    // needed.
    std::string big(1'900'000, '\0');
    std::uint32_t seed = 11;
    for (auto& c : big) {
        seed = seed * 1664525u + 1013904223u;
        // When the top three bits of seed are zero (about one byte in eight), the byte takes a
        // varied value; every other byte is 'm'. The data compresses, but not down to nothing, and
        // the sequence is the same on every run.
        c = static_cast<char>((seed >> 29) == 0 ? seed >> 21 : 'm');
    }
    write_file(dir / "a.txt", "abc");
    write_file(dir / "big.bin", big);
    write_file(dir / "m.txt", "a.txt\t<InstallPath>\tsample\nbig.bin\t<InstallPath>\tsample\n");
    const std::string args = " build " + q("m.txt") + " -o ";
    // DV_PACK_THREADS sets the thread count for that one command; the test expects the 1-thread
    // and 3-thread packages to be byte-identical.
    outcome one = shell("DV_PACK_THREADS=1 " + std::string(MKPACKAGE_PATH) + args + q("1.bz2"));
    outcome three = shell("DV_PACK_THREADS=3 " + std::string(MKPACKAGE_PATH) + args + q("3.bz2"));
    ASSERT_EQ(one.status, 0) << one.output;
    ASSERT_EQ(three.status, 0) << three.output;
    EXPECT_EQ(three.output.find_first_of("\r\x1b"), std::string::npos) << three.output;
    const std::string package = read_file(dir / "3.bz2");
    EXPECT_EQ(package, read_file(dir / "1.bz2"));
    // The search starts at offset 4 to skip the first stream's own header at offset 0, so a match
    // means a second stream begins later in the file.
    EXPECT_NE(package.find("BZh9", 4), std::string::npos); // more than one stream
    // Concatenated streams decompress as one: the result is the index followed by "abc" and big,
    // exactly what a single-stream build gives.
    EXPECT_EQ(bunzip2(package),
              dv::encode_index({{L"a.txt", L"<InstallPath>", 4, 3, dv::crc32("abc", 3)},
                                {L"big.bin", L"<InstallPath>", 4, big.size(),
                                 dv::crc32(big.data(), big.size())}}) +
                  "abc" + big);
    EXPECT_EQ(run("verify " + q("3.bz2")).status, 0);
}

// A package that cannot be written (here a file-size limit) ends the build with the reason,
// and no part of it stays behind.
// Packages written by another tool: verify names every entry an installation would refuse.
TEST_F(MkPackage, VerifyNamesEntriesNoInstallationTakes) {
    using pkgtest::item;
    // A package built by the fixtures and a part of what verify must print about it.
    struct Case {
        std::vector<item> items;
        const char* says;
    };
    // The fixtures encode any token, name or kind, so these packages hold entries the build itself
    // would refuse. Kinds above 5 are unknown, and a destination ending in "\\" still gets the
    // file name appended, so "<Temporary>\\A.txt" collides with "<Temporary>\\a.txt" regardless of
    // case.
    const Case cases[] = {
        {{{L"D:\\pkg\\a.txt", L"<Nowhere>\\x", "a"}},
         "entry 1 (D:\\pkg\\a.txt): unknown destination token <Nowhere>\n"},
        {{{L"a.txt", L"<InstallPath>", "a"}, {L"b|c.txt", L"<InstallPath>", "b"}},
         "entry 2 (b|c.txt): file name 'b|c.txt' is a name Windows refuses\n"},
        {{{L"a.txt", L"<InstallPath>", "a", 6}}, "entry 1 (a.txt): unknown kind 6"},
        {{{L"a.txt", L"<Temporary>", "a"}, {L"x\\A.txt", L"<Temporary>\\", "b"}},
         "entry 2 (x\\A.txt): its target <Temporary>\\A.txt is also the target of entry 1 "
         "(a.txt)\n"},
    };
    for (const Case& c : cases) {
        write_file(dir / "p.bz2", pkgtest::bzip2(pkgtest::make_archive(c.items)));
        outcome r = run("verify " + q("p.bz2"));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // Every refused entry is named, not only the first.
    write_file(dir / "p.bz2",
               pkgtest::bzip2(pkgtest::make_archive({{L"CON", L"<InstallPath>", "a"},
                                                     {L"ok.txt", L"<InstallPath>", "b"},
                                                     {L"c.txt", L"relative", "c"}})));
    outcome all = run("verify " + q("p.bz2"));
    EXPECT_NE(all.output.find("entry 1 (CON): file name 'CON' is a name Windows refuses\n"),
              std::string::npos)
        << all.output;
    EXPECT_NE(all.output.find("entry 3 (c.txt): destination 'relative' neither"),
              std::string::npos);
    EXPECT_NE(all.output.find("cannot be installed: 2 of its 3 entries would be refused"),
              std::string::npos);
    // Entry 2 breaks no rule, so it must not be named at all; the summary counts only the 2
    // refused entries.
    EXPECT_EQ(all.output.find("entry 2"), std::string::npos);
}

TEST_F(MkPackage, BuildThatCannotWriteStopsAndCleansUp) {
    // Noise from the top byte of each step barely compresses, so the package outgrows the
    // file-size limit well before it is finished.
    std::string noise(600000, '\0');
    std::uint32_t seed = 7;
    for (auto& c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    write_file(dir / "noise.bin", noise);
    write_file(dir / "m.txt", "noise.bin\t<InstallPath>\tsample\n");
    std::string build = "build " + q("m.txt") + " -o " + q("p.bz2");
    // The limit is 150 000 bytes or more, whichever unit the shell counts in. The timeout
    // only guards the suite against a build that never ends.
    outcome limited =
        shell("ulimit -f 300; timeout 60 " + std::string(MKPACKAGE_PATH) + " " + build);
    // Once the size limit is reached, the write fails with "File too large"; the tool reports it
    // against the .part file and exits with status 1.
    EXPECT_EQ(limited.status, 1) << limited.output;
    EXPECT_NE(limited.output.find("mkpackage: cannot write " + (dir / "p.bz2.part").string() +
                                  ": File too large"),
              std::string::npos)
        << limited.output;
    // Neither the partial file nor the final name exists after the failure.
    EXPECT_FALSE(fs::exists(dir / "p.bz2.part"));
    EXPECT_FALSE(fs::exists(dir / "p.bz2"));
    // The same build without the limit works.
    EXPECT_EQ(run(build).status, 0);
}

// The output is a new name or a package file: a link is written through to its file, and
// a folder, a pipe or a dangling link is refused before anything is compressed, left as it was.
TEST_F(MkPackage, BuildWritesOnlyToAFileOrANewName) {
    write_file(dir / "a.txt", "abc");
    write_file(dir / "m.txt", "a.txt\t<InstallPath>\tsample\n");
    write_file(dir / "real.bz2", "old");
    // link.bz2 points at a regular file holding "old"; the build must write through the link, not
    // replace it.
    fs::create_symlink(dir / "real.bz2", dir / "link.bz2");
    outcome through = run("build " + q("m.txt") + " -o " + q("link.bz2"));
    ASSERT_EQ(through.status, 0) << through.output;
    // The link is still a link, and the file behind it now holds a package that verifies.
    EXPECT_TRUE(fs::is_symlink(dir / "link.bz2"));
    EXPECT_EQ(run("verify " + q("real.bz2")).status, 0);

    write_file(dir / "folder/keep.txt", "mine");
    // A named pipe. Opening it to write would block until a reader appears, so the tool must
    // refuse it by its type.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // A link whose target lies in a folder that does not exist.
    fs::create_symlink(dir / "nowhere/p.bz2", dir / "dangling.bz2");
    struct Case {
        const char* name;
        const char* says;
        fs::file_type stays;
    };
    const Case cases[] = {{"folder", "is a folder", fs::file_type::directory},
                          {"pipe", "is not a regular file", fs::file_type::fifo},
                          {"dangling.bz2", "is a link to nothing", fs::file_type::symlink}};
    for (const Case& c : cases) {
        outcome refused = run("build " + q("m.txt") + " -o " + q(c.name));
        EXPECT_EQ(refused.status, 1) << c.name;
        EXPECT_NE(refused.output.find(c.says), std::string::npos) << refused.output;
        // symlink_status does not follow links, so this checks that each refused output kept its
        // own type, and that the dangling link was not turned into a file or removed.
        EXPECT_EQ(fs::symlink_status(dir / c.name).type(), c.stays) << c.name;
        EXPECT_FALSE(fs::exists(dir / (std::string(c.name) + ".part"))) << c.name;
    }
    EXPECT_EQ(read_file(dir / "folder/keep.txt"), "mine");
    // The build did not create the dangling link's missing target folder.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(MkPackage, VerifyFindsDamageAndMissingPackages) {
    // A package with an empty index and no data: the smallest valid one.
    std::string good = bzip2(dv::encode_index({}));
    write_file(dir / "good.bz2", good);
    // Dropping the last 6 bytes cuts off the end of the bzip2 stream.
    write_file(dir / "cut.bz2", good.substr(0, good.size() - 6));
    std::string flipped = good;
    // Flips one bit in the middle of the compressed data, so the block no longer decompresses
    // correctly.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
    write_file(dir / "flipped.bz2", flipped);
    write_file(dir / "empty.bz2", "");
    write_file(dir / "text.bz2", "not a package");
    // A sound bzip2 stream whose content is only four bytes, fewer than the 8-byte header size
    // field needs.
    write_file(dir / "short.bz2", bzip2("\x54\0\0\0"));

    EXPECT_EQ(run("verify " + q("good.bz2")).status, 0);
    for (const char* bad : {"cut.bz2", "flipped.bz2", "empty.bz2", "text.bz2", "short.bz2"}) {
        outcome r = run("verify " + q(bad));
        EXPECT_EQ(r.status, 1) << bad << ": " << r.output;
        EXPECT_NE(r.output.find("is damaged"), std::string::npos) << r.output;
    }
    outcome missing = run("verify " + q("none.bz2"));
    // A missing package exits with 2, damage with 1; an unknown command (below) also gives 2.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("no such package"), std::string::npos);
    EXPECT_EQ(run("list " + q("none.bz2")).status, 2);
    EXPECT_EQ(run("list " + q("cut.bz2")).status, 1);
    outcome text = run("list " + q("text.bz2"));
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.output.find("not a package (the file is not bzip2 data)"), std::string::npos)
        << text.output;
    EXPECT_EQ(run("frobnicate").status, 2);
}

TEST_F(MkPackage, ExtractRoundTripsIntoAMachine) {
    std::string big(300000, '\0');
    // A deterministic 300 kB pattern of varied bytes, so the extracted file can be compared with
    // its source.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 9);
    write_file(dir / "src/Marquetta.exe", big);
    write_file(dir / "src/a.mq-proj", "sample");
    write_file(dir / "src/DSetup.dll", "dx");
    write_file(dir / "m.txt", "src/Marquetta.exe\t<InstallPath>\tmain_program\n"
                              "src/a.mq-proj\t<SamplePath>\tsample\n"
                              "src/DSetup.dll\t<Temporary>\tredistributable\n");
    ASSERT_EQ(run("build " + q("m.txt") + " -o " + q("p.bz2")).status, 0);

    std::string common = "extract " + q("p.bz2") + " --machine " + q("machine") +
                         " --install-path 'C:\\Program Files\\Marquetta 6' --temp 'C:\\T'";
    // --sample-path "Examples" places <SamplePath> under the public desktop, as the reads below
    // show.
    outcome r = run(common + " --sample-path Examples --check");
    ASSERT_EQ(r.status, 0) << r.output;
    fs::path c = dir / "machine/drive_c";
    EXPECT_EQ(read_file(c / "Program Files/Marquetta 6/Marquetta.exe"), big);
    EXPECT_EQ(read_file(c / "Users/Public/Desktop/Examples/a.mq-proj"), "sample");
    EXPECT_EQ(read_file(c / "T/DSetup.dll"), "dx");
    EXPECT_NE(r.output.find("main_program"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("3 files"), std::string::npos) << r.output;

    // Removing T lets the next run show that skipping the only <Temporary> entry creates no
    // temporary folder.
    fs::remove_all(c / "T");
    // Kinds are skipped by name or by number; 4 is sample, so only the main program is extracted
    // this time.
    r = run(common + " --skip-kind redistributable --skip-kind 4");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(c / "T"));
    EXPECT_NE(r.output.find("skipped  C:\\T\\DSetup.dll"), std::string::npos) << r.output;

    // A damaged package: the code as the installer shows it (one bzip2 block, so the damage
    // shows before any file is open).
    std::string package = read_file(dir / "p.bz2");
    write_file(dir / "cut.bz2", package.substr(0, package.size() / 2));
    r = run("extract " + q("cut.bz2") + " --machine " + q("machine") + " --install-path 'C:\\P'");
    // Without --check the truncation shows up during extraction as Error Code 6; with --check it
    // is caught beforehand as Error Code 4.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(
                  "extraction failed (Error Code 6) bzip2 error: compressed stream is truncated\n"),
              std::string::npos)
        << r.output;
    r = run("extract " + q("cut.bz2") + " --machine " + q("machine") +
            " --install-path 'C:\\P' --check");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("(Error Code 4)"), std::string::npos) << r.output;

    // Two packages joined decompress soundly, but the archive disagrees with its index: the
    // check refuses it before the first file is overwritten.
    write_file(dir / "joined.bz2", package + package);
    // A file already at the target; it must survive a package the check refuses.
    write_file(c / "P/Marquetta.exe", "old");
    r = run("extract " + q("joined.bz2") + " --machine " + q("machine") +
            " --install-path 'C:\\P' --check");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("(Error Code 4)"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(c / "P/Marquetta.exe"), "old");

    // A missing package and a run with no --install-path both exit with 2.
    EXPECT_EQ(run("extract " + q("none.bz2") + " --install-path 'C:\\P'").status, 2);
    EXPECT_EQ(run("extract " + q("p.bz2")).status, 2);
}

// --temp names a folder the run makes, missing folders above it included. One that exists is
// refused before anything is written: a link in it would carry the files anywhere, here onto
// a host file outside the machine. Nothing extracted into it: it goes again.
TEST_F(MkPackage, ExtractMakesItsTemporaryFolderAndRefusesAnExistingOne) {
    write_file(dir / "src/dsetup32.dll", "dx");
    write_file(dir / "src/a.txt", "a");
    write_file(dir / "m.txt", "src/dsetup32.dll\t<Temporary>\tredistributable\n"
                              "src/a.txt\t<InstallPath>\tsample\n");
    ASSERT_EQ(run("build " + q("m.txt") + " -o " + q("p.bz2")).status, 0);
    const std::string common =
        "extract " + q("p.bz2") + " --machine " + q("machine") + " --install-path 'C:\\P'";
    // Neither C:\New nor C:\New\T exists yet; the run creates both.
    outcome r = run(common + " --temp 'C:\\New\\T'");
    ASSERT_EQ(r.status, 0) << r.output;
    const fs::path c = dir / "machine/drive_c";
    EXPECT_EQ(read_file(c / "New/T/dsetup32.dll"), "dx");

    fs::create_directories(c / "T");
    write_file(dir / "canary", "host canary");
    // A temporary folder that already exists and holds a link with the same name as the package's
    // file, pointing at a file on the host outside the machine.
    fs::create_symlink(dir / "canary", c / "T/dsetup32.dll");
    r = run(common + " --temp 'C:\\T'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("temporary folder C:\\T exists already"), std::string::npos)
        << r.output;
    // The host file behind the link is unchanged, so nothing was written through it.
    EXPECT_EQ(read_file(dir / "canary"), "host canary");
    EXPECT_EQ(read_file(c / "P/a.txt"), "a") << "from the first run only";
    // The install-path file is removed and the same refused run is repeated: the refusal happens
    // before any file is written, so a.txt does not come back.
    fs::remove(c / "P/a.txt");
    r = run(common + " --temp 'C:\\T'");
    EXPECT_FALSE(fs::exists(c / "P/a.txt"));

    // With its only <Temporary> entry skipped, the run leaves no C:\Empty behind.
    r = run(common + " --temp 'C:\\Empty' --skip-kind redistributable");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(c / "Empty"));
}

// The installer shows only the code; the tool also says what went wrong.
TEST_F(MkPackage, ExtractFailuresSayWhy) {
    write_file(dir / "a.txt", "abc");
    write_file(dir / "pic.jpg", "jpg");
    // A real build with a <UserData> destination, which only a machine where that shell folder
    // resolves can extract.
    write_file(dir / "user.txt", "pic.jpg\t<UserData>\\Dravik & Rodezura\tshared_data\n");
    ASSERT_EQ(run("build " + q("user.txt") + " -o " + q("user.bz2")).status, 0);
    // Made by another tool: the build refuses the token.
    write_file(dir / "nowhere.bz2",
               pkgtest::bzip2(pkgtest::make_archive({{L"a.txt", L"<Nowhere>", "abc", 4}})));
    std::string index = dv::encode_index({{L"a.txt", L"<InstallPath>", 4, 3, 0}});
    std::string bad_size = index;
    // Byte 0 is the lowest byte of the 8-byte header size, so the size now reads 5, which the tool
    // rejects as out of range.
    bad_size[0] = 5;
    write_file(dir / "bad_size.bz2", bzip2(bad_size + "abc"));
    write_file(dir / "bad_index.bz2",
               bzip2(index.substr(0, 8) + std::string(1, '\2') + index.substr(9) + "abc"));
    std::string user = read_file(dir / "user.bz2");
    // Joined packages decompress into twice the index's 109 bytes, 218, which the check rejects.
    write_file(dir / "joined.bz2", user + user);

    // A machine configured so that shell folder 0x1A is missing, so <UserData> cannot be resolved.
    dvtest::TempMachine removed({"switches.removed_shell_folders=0x1A"});
    dvtest::TempMachine garbled;
    write_file(garbled.root() / "machine.ini", "[user]\nno equals sign\n");
    dvtest::TempMachine plain;
    struct Case {
        const char* package;
        const dvtest::TempMachine* machine;
        const char* options;
        const char* code;   // as the installer shows it, with the category's text
        const char* reason; // how the line ends
    };
    const Case cases[] = {
        {"nowhere.bz2", &plain, "", "7) unexpected error",
         "entry 1 (a.txt): unknown destination token <Nowhere>"},
        {"user.bz2", &removed, "", "7) unexpected error",
         "<UserData>: shell folder 0x1A is not available"},
        {"user.bz2", &garbled, "", "7) unexpected error", "machine.ini:2: expected key=value"},
        {"bad_size.bz2", &plain, "", "7) unexpected error", "package header size out of range"},
        {"bad_index.bz2", &plain, "", "7) unexpected error",
         "package index does not match its header size"},
        {"joined.bz2", &plain, " --check", "4) package check failed",
         "218 bytes long, its index describes 109"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags any failure in this iteration with the case's reason, so a failing
        // case can be told apart.
        SCOPED_TRACE(c.reason);
        outcome r = run("extract " + q(c.package) + " --machine '" + c.machine->root().string() +
                        "' --install-path 'C:\\P'" + c.options);
        EXPECT_EQ(r.status, 1);
        // The line carries the installer's code with its category text, then ": ", then the
        // reason.
        EXPECT_NE(
            r.output.find(std::string("mkpackage: extraction failed (Error Code ") + c.code + ": "),
            std::string::npos)
            << r.output;
        // The reason must end the output, so nothing is printed after it.
        EXPECT_TRUE(r.output.ends_with(std::string(c.reason) + "\n")) << r.output;
    }
}

} // namespace
