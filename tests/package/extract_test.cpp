/*
 * Drives the package extractor end to end on a temporary machine. Each test builds an archive with
 * the fixtures, often compresses it with bzip2, and feeds it through extract_package or
 * extract_archive with the fixture's path table. It then checks both the files left on the host
 * and the notifications the callback saw. The recorder turns each notification into a text line,
 * keeps progress positions apart and answers from a scripted function, so a test can skip, keep or
 * cancel at a chosen event. Error lines read category:value plus path, and the last test covers
 * check_package, the pass run before extraction.
 */
#include "package/archive.h"
#include "package/check.h"
#include "package/crc32.h"
#include "package/errors.h"
#include "package/extract.h"
#include "tests/package/package_fixtures.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/handles.h"

#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;
namespace io = boost::iostreams;
using dv::compress_error;
using dv::notification;

namespace {

using pkgtest::bzip2;
using pkgtest::item;
using pkgtest::make_archive;
using pkgtest::narrow;

// Records every event as a line of text and answers from a script.
struct recorder {
    // Every notification in arrival order, progress included, as the text line built by
    // callback(). The case tables and last() compare against these.
    std::vector<std::string> events;
    // Each progress notification's (position, total) pair, in order. Positions count archive
    // bytes, so the last pair of a completed run equals the archive size.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    // Answers "event" (e.g. "begin C:\\a.txt", "progress", "end ...") with the result given.
    std::function<notification::result(const std::string&)> answer;

    // The returned lambda captures this, so the recorder must outlive the extraction it is passed
    // to. With no answer set, every event proceeds.
    dv::extract_callback callback() {
        return [this](notification n) {
            // An unrecognised notification still records a line, left empty.
            std::string line;
            if (n.get<notification::start>())
                line = "start";
            else if (auto* f = n.get<notification::finish>())
                line = "finish " + std::to_string(f->total);
            else if (auto* b = n.get<notification::file_begin>())
                line = "begin " + narrow(b->entry.destination);
            else if (auto* e = n.get<notification::file_end>())
                line = "end " + narrow(e->entry.destination);
            else if (auto* p = n.get<notification::progress>()) {
                progress.emplace_back(p->position, p->total);
                line = "progress";
            } else if (auto* e = n.get<notification::error>()) {
                // The path is empty when the failure concerns the package rather than an entry,
                // and the expected strings below rely on that.
                line = "error " + std::string(e->code.category().name()) + ":" +
                       std::to_string(e->code.value()) + " " + narrow(e->path);
            }
            events.push_back(line);
            return answer ? answer(line) : notification::proceed;
        };
    }

    // The events without the progress ones.
    std::vector<std::string> steps() const {
        // Dropping progress lines lets one expected sequence match runs that read in different
        // chunk sizes.
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e != "progress")
                out.push_back(e);
        return out;
    }
    // Empty when nothing was recorded; used as the failure message of the ASSERTs.
    std::string last() const { return events.empty() ? "" : events.back(); }
};

class Extract : public dvtest::MachineTest {
protected:
    // Shrinks the wait between sharing-violation retries so tests that hold a file open fail fast.
    // TearDown puts back 1000 ms for whatever runs next.
    void SetUp() override { dv::set_sharing_retry_delay(std::chrono::milliseconds(1)); }
    void TearDown() override { dv::set_sharing_retry_delay(std::chrono::milliseconds(1000)); }

    // Takes a bzip2-compressed package. extract_raw below skips decompression and feeds the raw
    // archive in chunks of the given size.
    bool extract(const std::string& package, recorder& r) {
        std::istringstream in(package);
        return dv::extract_package(in, paths, r.callback());
    }
    bool extract_raw(const std::string& archive, recorder& r, std::size_t chunk = 4096) {
        std::istringstream in(archive);
        return dv::extract_archive(in, paths, r.callback(), chunk);
    }
    bool exists(const std::wstring& p) const { return fs::exists(tm.host(p)); }
    std::string content(const std::wstring& p) const { return dvtest::read_host_file(tm.host(p)); }

    // <InstallPath> maps to the first root and <SamplePath> to the second. With the third empty,
    // <Temporary> entries land under the install folder, as the chunking test expects.
    dv::path_table paths = {L"C:\\Apps\\Product", L"C:\\Samples", L""};
};

// The archive is an 84-byte index (12-byte header plus one entry) followed by 3 data bytes. So the
// first progress is {84, 87} once the index is read, the last is {87, 87} after the data, and
// finish reports 87.
TEST_F(Extract, WorkedExample) {
    std::string archive = make_archive({{L"D:\\pkg\\a.txt", L"<SamplePath>", "abc", 4}});
    ASSERT_EQ(archive.size(), 87u);
    std::string package = bzip2(archive);
    recorder r;
    ASSERT_TRUE(extract(package, r)) << r.last();
    EXPECT_EQ(content(L"C:\\Samples\\a.txt"), "abc");
    EXPECT_EQ(r.events,
              (std::vector<std::string>{"start", "progress", "begin C:\\Samples\\a.txt", "progress",
                                        "end C:\\Samples\\a.txt", "finish 87"}));
    EXPECT_EQ(r.progress,
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{84, 87}, {87, 87}}));

    // The compressed byte count is what was read from the stream.
    std::uint64_t compressed = 0;
    // A second run reads finish's compressed count, which must equal the whole package size
    // because every compressed byte is consumed.
    std::istringstream in(package);
    dv::extract_package(in, paths, [&](notification n) {
        if (auto* f = n.get<notification::finish>())
            compressed = f->compressed;
        return notification::proceed;
    });
    EXPECT_EQ(compressed, package.size());
}

// The same archive is read three ways, and the file steps and first and last progress must not
// change.
TEST_F(Extract, ChunkingChangesOnlyTheProgressEvents) {
    std::string big(10000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + 7);
    // Zero-length entries at the start, middle and end must still be begun, ended and created.
    // x.txt's forward slash and <Temporary> root check path resolution.
    std::string archive = make_archive({
        {L"b\\empty_first.dat", L"<InstallPath>", ""},
        {L"b\\big.bin", L"<InstallPath>\\Lang", big},
        {L"b\\empty_mid.dat", L"<InstallPath>", ""},
        {L"b/x.txt", L"<Temporary>\\sub", "xyz"},
        {L"b\\empty_last.dat", L"<InstallPath>", ""},
    });
    // The first progress must report exactly this size, the position just past the index, whatever
    // the chunk size.
    std::uint64_t header_size = dv::decode_header_size(archive.data());
    std::vector<std::string> expected_steps = {
        "start",
        "begin C:\\Apps\\Product\\empty_first.dat",
        "end C:\\Apps\\Product\\empty_first.dat",
        "begin C:\\Apps\\Product\\Lang\\big.bin",
        "end C:\\Apps\\Product\\Lang\\big.bin",
        "begin C:\\Apps\\Product\\empty_mid.dat",
        "end C:\\Apps\\Product\\empty_mid.dat",
        "begin C:\\Apps\\Product\\sub\\x.txt",
        "end C:\\Apps\\Product\\sub\\x.txt",
        "begin C:\\Apps\\Product\\empty_last.dat",
        "end C:\\Apps\\Product\\empty_last.dat",
        "finish " + std::to_string(archive.size()),
    };

    // Runs read one byte at a time, in 4096-byte chunks, and through bzip2 decompression.
    recorder bytewise, chunked, compressed;
    ASSERT_TRUE(extract_raw(archive, bytewise, 1)) << bytewise.last();
    ASSERT_TRUE(extract_raw(archive, chunked, 4096)) << chunked.last();
    ASSERT_TRUE(extract(bzip2(archive), compressed)) << compressed.last();
    for (const recorder* r : {&bytewise, &chunked, &compressed}) {
        EXPECT_EQ(r->steps(), expected_steps);
        EXPECT_EQ(r->progress.front(), std::make_pair(header_size, std::uint64_t(archive.size())));
        EXPECT_EQ(r->progress.back().first, archive.size());
    }
    // One progress per accepted chunk: after the index, then one per data byte.
    EXPECT_EQ(bytewise.progress.size(), 1 + big.size() + 3);
    // Byte by byte, the index gives one progress when complete, and each of the 10003 data bytes
    // gives one more.
    EXPECT_EQ(chunked.progress.size(), 1u + 3u + 1u); // index, 4096, 4096, the rest with x.txt
    EXPECT_EQ(content(L"C:\\Apps\\Product\\Lang\\big.bin"), big);
    EXPECT_EQ(content(L"C:\\Apps\\Product\\sub\\x.txt"), "xyz");
    EXPECT_TRUE(exists(L"C:\\Apps\\Product\\empty_last.dat"));
    EXPECT_EQ(content(L"C:\\Apps\\Product\\empty_first.dat"), "");

    // An index with no entries is the 12-byte empty archive, so the run is just start and finish
    // 12.
    recorder nothing;
    EXPECT_TRUE(extract(bzip2(dv::encode_index({})), nothing));
    EXPECT_EQ(nothing.steps(), (std::vector<std::string>{"start", "finish 12"}));
}

TEST_F(Extract, SkippedEntryIsCountedButNotTouched) {
    std::string archive = make_archive(
        {{L"a.txt", L"<InstallPath>\\Skip", "skipped!"}, {L"b.txt", L"<InstallPath>", "kept"}});
    recorder r;
    // Skip only at a.txt's begin event; everything else proceeds.
    r.answer = [](const std::string& e) {
        return e.find("a.txt") != std::string::npos && e.starts_with("begin")
                   ? notification::skip
                   : notification::proceed;
    };
    ASSERT_TRUE(extract(bzip2(archive), r)) << r.last();
    // The skipped entry's folder is not even created. Its bytes are still consumed, since progress
    // reaches the archive size.
    EXPECT_FALSE(exists(L"C:\\Apps\\Product\\Skip"));
    EXPECT_EQ(content(L"C:\\Apps\\Product\\b.txt"), "kept");
    EXPECT_EQ(r.steps(), (std::vector<std::string>{"start", "begin C:\\Apps\\Product\\Skip\\a.txt",
                                                   "begin C:\\Apps\\Product\\b.txt",
                                                   "end C:\\Apps\\Product\\b.txt",
                                                   "finish " + std::to_string(archive.size())}));
    EXPECT_EQ(r.progress.back().first, archive.size());

    // Skip answers to other events mean proceed, and an existing target stays as it was.
    dvtest::write_host_file(tm.host(L"C:\\Apps\\Product\\Skip\\a.txt"), "old");
    // a.txt now exists with other content, and skipping its begin must leave it as it is.
    // Three-byte chunks split entries across reads.
    recorder all_skip;
    // Skip is answered at a.txt's begin and at every non-begin event, where skip counts as
    // proceed.
    all_skip.answer = [](const std::string& e) {
        return e.starts_with("begin") && e.find("a.txt") != std::string::npos
                   ? notification::skip
                   : (e.starts_with("begin") ? notification::proceed : notification::skip);
    };
    ASSERT_TRUE(extract_raw(archive, all_skip, 3)) << all_skip.last();
    EXPECT_EQ(content(L"C:\\Apps\\Product\\Skip\\a.txt"), "old");
}

// Each case cancels at one event index and checks the error, how many events arrived and what is
// left on disk.
TEST_F(Extract, CancelAtEachEvent) {
    // The index is 12 + 2 * (24 + 2 * (5 + 13)) = 132 bytes. So a.txt's 6000 bytes straddle the
    // first 4096-byte chunk: 3964 in it and 2036 in the next, together with b.txt's 3 bytes.
    std::string archive = make_archive({{L"a.txt", L"<InstallPath>", std::string(6000, 'a')},
                                        {L"b.txt", L"<InstallPath>", "bbb"}});
    const std::wstring a = L"C:\\Apps\\Product\\a.txt";
    struct Case {
        int cancel_at;          // index into the event sequence
        const char* error_path; // in the error event
        const char* a_content;  // what is left of a.txt ("-" for nothing)
    };
    // Events of a 4096-byte run: start(0) progress(1) begin a(2) progress(3) progress(4)
    // end a(5) begin b(6) progress(7) end b(8) finish(9).
    const Case cases[] = {
        {1, "", "-"},
        {2, "", "-"},
        {3, "C:\\Apps\\Product\\a.txt", "3964"}, // the first chunk less the 132-byte header
        {5, "C:\\Apps\\Product\\a.txt", "6000"},
        {6, "", "6000"},
        {8, "C:\\Apps\\Product\\b.txt", "6000"},
    };
    // Each case starts from a clean install folder so leftovers of the previous cancel don't
    // count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancel_at);
        fs::remove_all(tm.host(L"C:\\Apps"));
        recorder r;
        int n = 0;
        // Cancels at the event whose zero-based index equals cancel_at; earlier events proceed.
        r.answer = [&](const std::string&) {
            return n++ == c.cancel_at ? notification::cancel : notification::proceed;
        };
        EXPECT_FALSE(extract_raw(archive, r));
        // Cancelling gives compress:5, which the category test names interrupted. The path is the
        // entry being written, and it is empty when the cancel answers a begin event.
        EXPECT_EQ(r.last(), std::string("error compress:5 ") + c.error_path);
        // Exactly one event, the error, follows the cancelled one, so the run stops at once.
        EXPECT_EQ(r.events.size(), static_cast<std::size_t>(c.cancel_at) + 2);
        // Cancelling at the progress inside a.txt leaves the 3964 bytes already written;
        // cancelling at its end leaves all 6000.
        if (std::string(c.a_content) == "-")
            EXPECT_FALSE(exists(a));
        else
            EXPECT_EQ(content(a).size(), std::stoul(c.a_content));
        // No case that cancels before b.txt's end event may leave b.txt behind.
        EXPECT_FALSE(c.cancel_at < 8 && exists(L"C:\\Apps\\Product\\b.txt"));
    }
}

TEST_F(Extract, MalformedArchivesFailWithSeven) {
    std::string good = make_archive({{L"a.txt", L"<InstallPath>", "abcdef"}});
    std::string bad_header_size = good;
    // Byte 0 is the low byte of the little-endian header size, so the size becomes 5, below the
    // 12-byte fixed header.
    bad_header_size[0] = 5;
    struct Case {
        const char* name;
        std::string archive;
        const char* error;
    };
    // Cutting 2 bytes ends inside a.txt's data, so that error names a.txt. Cuts at 20 and 5 bytes
    // end in the index and header, and those errors carry no path.
    const Case cases[] = {
        {"stray data", good + "!", "error compress:7 "},
        {"ends in an entry", good.substr(0, good.size() - 2),
         "error compress:7 C:\\Apps\\Product\\a.txt"},
        {"ends in the index", good.substr(0, 20), "error compress:7 "},
        {"ends in the header length", good.substr(0, 5), "error compress:7 "},
        {"header size below 12", bad_header_size, "error compress:7 "},
        {"unknown token", make_archive({{L"a.txt", L"<Nowhere>", "x"}}), "error compress:7 "},
    };
    // Each case must emit exactly one error, and it must be the last step.
    for (const auto& c : cases) {
        recorder r;
        EXPECT_FALSE(extract(bzip2(c.archive), r)) << c.name;
        EXPECT_EQ(r.last(), c.error) << c.name;
        EXPECT_EQ(r.steps().back(), c.error) << c.name;
        EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(),
                                [](const std::string& e) { return e.starts_with("error"); }),
                  1)
            << c.name;
        // Stray data comes after a complete, verified file.
        if (c.name == std::string("stray data")) {
            // The stray byte is found only after a.txt was fully written and its checksum checked,
            // so the file stays.
            EXPECT_EQ(content(L"C:\\Apps\\Product\\a.txt"), "abcdef");
        }
    }
}

// Only the last element of a source is used: one that names a folder would put the file at
// the destination folder itself or above it.
TEST_F(Extract, SourceWithoutFileNameIsRefusedBeforeWriting) {
    // No source here has a usable last element. It is the second entry, so an event list of only
    // start and error proves the whole index is judged before the first file is written.
    for (const wchar_t* source : {L"x\\..", L"x/..", L"x\\.", L"x\\", L"..", L"x\\...", L"x\\ "}) {
        SCOPED_TRACE(narrow(source));
        recorder r;
        std::string archive = make_archive(
            {{L"first.txt", L"<InstallPath>", "1"}, {source, L"<InstallPath>\\sub", "2"}});
        EXPECT_FALSE(extract(bzip2(archive), r));
        EXPECT_EQ(r.events, (std::vector<std::string>{"start", "error compress:7 "}));
        EXPECT_FALSE(exists(L"C:\\Apps"));
    }
}

// Entries no installation can take fail the run before its first file, whatever stands
// before them.
TEST_F(Extract, UninstallableEntriesAreRefusedBeforeWriting) {
    const pkgtest::item cases[] = {
        {L"bad|name", L"<InstallPath>", "2"},
        {L"b.txt", L"<InstallPath>\\NUL", "2"},
        {L"b.txt", L"Relative", "2"},
        {L"b.txt", L"<InstallPath>", "2", 6},
        {L"FIRST.TXT ", L"<InstallPath>\\", "2"},            // the first entry's target
        {L"x\\first.txt", L"<InstallPath>\\first.txt", "2"}, // below the first entry's file
    };
    // Each case puts a bad second entry after a sound first.txt, so nothing may be written, not
    // even first.txt.
    for (const auto& second : cases) {
        SCOPED_TRACE(narrow(second.source + L" " + second.destination));
        recorder r;
        std::string archive = make_archive({{L"first.txt", L"<InstallPath>", "1"}, second});
        EXPECT_FALSE(extract(bzip2(archive), r));
        // Only start and a pathless compress:7, the same refusal as for a bad source.
        EXPECT_EQ(r.events, (std::vector<std::string>{"start", "error compress:7 "}));
        EXPECT_FALSE(exists(L"C:\\Apps"));
    }
}

TEST_F(Extract, BadCompressedDataAndEmptySources) {
    // Two bzip2 blocks of 100 000 bytes: the first decodes into an open entry before the
    // truncated second one fails.
    std::string big(250000, '\0');
    // Filler derived from the index; its length spans several bzip2 blocks.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 11);
    // The test comment above ties this second argument to 100 000-byte blocks.
    std::string package = bzip2(make_archive({{L"big.bin", L"<InstallPath>", big}}), 1);
    recorder cut;
    // Two thirds of the package ends the stream after some of big.bin was decoded. So the bzip2
    // failure, compress:6, names big.bin.
    EXPECT_FALSE(extract(package.substr(0, package.size() * 2 / 3), cut));
    EXPECT_EQ(cut.last(), "error compress:6 C:\\Apps\\Product\\big.bin");

    recorder garbage;
    // Input that is not bzip2 fails with compress:6 and no path, before any file event.
    EXPECT_FALSE(extract("this is not bzip2 data", garbage));
    EXPECT_EQ(garbage.steps(), (std::vector<std::string>{"start", "error compress:6 "}));

    // Bytes after the package's end concern the package, not its last file.
    recorder trailing;
    // Data after a complete package is a package-level bzip2 error, with no path.
    EXPECT_FALSE(extract(package + "GARBAGE", trailing));
    EXPECT_EQ(trailing.last(), "error compress:6 ");

    recorder empty;
    // An empty stream is compress:7 rather than a bzip2 error.
    EXPECT_FALSE(extract("", empty));
    EXPECT_EQ(empty.events, (std::vector<std::string>{"start", "error compress:7 "}));

    // The caller's own failure at start stands, and nothing is read or written after it.
    fs::remove_all(tm.host(L"C:\\Apps"));
    recorder refused;
    std::istringstream in(bzip2(make_archive({{L"a.txt", L"<InstallPath>", "abc"}})));
    // The callback records the event, then throws package_check_failed at start. The run reports
    // that code, compress:4, instead of its own, and stops.
    EXPECT_FALSE(dv::extract_package(in, paths, [&](notification n) {
        refused.callback()(n);
        if (n.get<notification::start>())
            throw std::system_error(compress_error::package_check_failed);
        return notification::proceed;
    }));
    EXPECT_EQ(refused.events, (std::vector<std::string>{"start", "error compress:4 "}));
    EXPECT_FALSE(exists(L"C:\\Apps\\Product"));

    // Last error is cleared first, so the check proves the null callback set
    // ERROR_INVALID_PARAMETER while returning false.
    win32::SetLastError(0);
    EXPECT_FALSE(dv::extract_package(in, paths, nullptr));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
}

// A damaged block puts out garbage before its block check fails. What the garbage seems to
// say (a header out of range, a file with the wrong checksum) must not hide the damage.
TEST_F(Extract, DamagedBlockOutranksWhatItsGarbageSays) {
    // Reproducible filler from a fixed seed, different per seed.
    auto noise = [](std::size_t n, unsigned seed) {
        std::mt19937 random(seed);
        std::string s(n, '\0');
        for (auto& c : s)
            c = static_cast<char>(random());
        return s;
    };
    // Flips 16 consecutive compressed bytes from the given offset, damaging the block that holds
    // them.
    auto damage = [](std::string package, std::size_t at) {
        for (std::size_t i = at; i < at + 16; ++i)
            package[i] = static_cast<char>(package[i] ^ 0x5A);
        return package;
    };
    // In one block the header itself is garbage. In the second of two 100 000-byte blocks,
    // the tail of a.bin is.
    std::string one = bzip2(make_archive({{L"r.bin", L"<InstallPath>", noise(200000, 1)}}));
    // The second argument matches the 100 000-byte blocks described above.
    std::string two = bzip2(make_archive({{L"a.bin", L"<InstallPath>", noise(150000, 2)},
                                          {L"b.bin", L"<InstallPath>", noise(20000, 3)}}),
                            1);
    struct Case {
        const char* name;
        std::string package;
        const char* error;
    };
    // The middle of one hits its only block while the header is decoded, so no entry is open and
    // the path is empty. Three quarters into two hits the block with a.bin's tail, so a.bin is
    // named.
    const Case cases[] = {
        {"header in the damaged block", damage(one, one.size() / 2), "error compress:6 "},
        {"file ends in the damaged block", damage(two, two.size() * 3 / 4),
         "error compress:6 C:\\Apps\\Product\\a.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder r;
        EXPECT_FALSE(extract(c.package, r));
        EXPECT_EQ(r.last(), c.error);
        std::istringstream in(c.package);
        // check_package reports the same bzip2 error, not whatever archive-level finding the
        // garbage would suggest.
        EXPECT_EQ(dv::check_package(in).code, make_error_code(compress_error::bzip2_error));
    }
}

TEST_F(Extract, ChecksumMismatchKeepsTheFile) {
    // The declared crc differs from crc32 of "abc". After the three bytes are written, the check
    // fails with compress:3 and the path, and the file is left in place.
    std::vector<dv::package_entry> entries = {{L"a.txt", L"<InstallPath>", 0, 3, 0xDEADBEEF}};
    recorder r;
    EXPECT_FALSE(extract(bzip2(dv::encode_index(entries) + "abc"), r));
    EXPECT_EQ(r.last(), "error compress:3 C:\\Apps\\Product\\a.txt");
    EXPECT_EQ(content(L"C:\\Apps\\Product\\a.txt"), "abc");
}

// keep: each file is made new, and file_end hands over a handle that reads it and keeps
// writers out. A file already at a kept entry's path fails the run with 80 and keeps its bytes.
TEST_F(Extract, KeptFilesAreMadeNewAndHandedOverHeld) {
    const std::wstring first = L"C:\\Apps\\Product\\t\\a.dll";
    const std::wstring second = L"C:\\Apps\\Product\\t\\b.dll";
    // second already exists before the run, so its creation under keep must fail.
    dvtest::write_host_file(tm.host(second), "old");
    std::istringstream in(bzip2(make_archive(
        {{L"a.dll", L"<InstallPath>\\t", "first"}, {L"b.dll", L"<InstallPath>\\t", "second"}})));
    std::vector<win32::HANDLE> kept;
    notification::error failure;
    EXPECT_FALSE(dv::extract_package(in, paths, [&](notification n) {
        // Answering keep at every begin asks for the file to be made new and handed over open.
        if (n.get<notification::file_begin>())
            return notification::keep;
        if (auto* end = n.get<notification::file_end>()) {
            kept.push_back(end->kept);
            // While the kept handle is open, even a writer that shares everything is refused with
            // a sharing violation.
            EXPECT_EQ(win32::CreateFileW(end->entry.destination.c_str(), win32::GENERIC_WRITE,
                                         win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE |
                                             win32::FILE_SHARE_DELETE,
                                         nullptr, win32::OPEN_EXISTING, 0, nullptr),
                      win32::INVALID_HANDLE_VALUE);
            EXPECT_EQ(win32::GetLastError(), win32::ERROR_SHARING_VIOLATION);
        } else if (auto* error = n.get<notification::error>()) {
            failure = *error;
        }
        return notification::proceed;
    }));
    // b.dll's existing file gives system code 80 on its path and ends the run, so only a.dll's
    // handle was handed over.
    EXPECT_EQ(failure.code, std::error_code(80, std::system_category()));
    EXPECT_EQ(failure.path, second);
    EXPECT_EQ(content(second), "old");
    ASSERT_EQ(kept.size(), 1u);
    char bytes[16] = {};
    win32::DWORD got = 0;
    // The caller owns the kept handle: it reads the data back from offset 0 and must close it.
    EXPECT_TRUE(win32::SetFilePointer(kept[0], 0, nullptr, win32::FILE_BEGIN) == 0);
    EXPECT_TRUE(win32::ReadFile(kept[0], bytes, sizeof bytes, &got, nullptr));
    EXPECT_EQ(std::string(bytes, got), "first");
    EXPECT_TRUE(win32::CloseHandle(kept[0]));
    EXPECT_EQ(content(first), "first");
}

TEST_F(Extract, TargetsAreCreatedAndOverwritten) {
    // A read-only file in the way is made writable, truncated and overwritten; a missing
    // folder chain is created.
    std::wstring ro = L"C:\\Apps\\Product\\ro.txt";
    // The old content is longer than the new and the file is read-only. The result needs the
    // attribute cleared and the file truncated, not just written over.
    dvtest::write_host_file(tm.host(ro), "a much longer old content");
    ASSERT_TRUE(win32::SetFileAttributesW(ro.c_str(), win32::FILE_ATTRIBUTE_READONLY));
    std::string archive = make_archive(
        {{L"ro.txt", L"<InstallPath>", "new"}, {L"d.txt", L"<InstallPath>\\a\\b\\c", "deep"}});
    recorder r;
    ASSERT_TRUE(extract(bzip2(archive), r)) << r.last();
    EXPECT_EQ(content(ro), "new");
    EXPECT_EQ(win32::GetFileAttributesW(ro.c_str()) & win32::FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(content(L"C:\\Apps\\Product\\a\\b\\c\\d.txt"), "deep");
}

// A file shorter than the stream's buffer reaches the disk only when it is closed: a write
// that fails then is that write's error, not a checksum difference found afterwards.
TEST_F(Extract, WriteThatFailsOnlyAtCloseIsAWriteError) {
    // Lowers the process's file size limit for its lifetime and ignores SIGXFSZ, so a write past
    // the limit fails with an error instead of ending the process. The destructor restores both.
    struct file_size_limit {
        rlimit before{};
        void (*handler)(int) = nullptr;
        explicit file_size_limit(rlim_t bytes) {
            ::getrlimit(RLIMIT_FSIZE, &before);
            handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = before;
            limited.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        ~file_size_limit() {
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
        }
    };
    std::string package =
        bzip2(make_archive({{L"a.bin", L"<InstallPath>", std::string(3000, 'a')}}));
    recorder r;
    {
        // 1000 bytes allowed against a 3000-byte file. The scope ends before content() reads the
        // result.
        file_size_limit limit(1000);
        EXPECT_FALSE(extract(package, r));
    }
    // The failure is reported as that write's system error on a.bin, and the first 1000 bytes
    // remain.
    EXPECT_EQ(r.last(), "error system:223 C:\\Apps\\Product\\a.bin"); // ERROR_FILE_TOO_LARGE
    EXPECT_EQ(content(L"C:\\Apps\\Product\\a.bin").size(), 1000u);
}

TEST_F(Extract, FileSystemFailuresCarryTheWindowsCode) {
    std::wstring target = L"C:\\Apps\\Product\\held.txt";
    dvtest::write_host_file(tm.host(target), "old");
    // Opened with share mode 0, so extraction cannot open the target: system code 32, and the old
    // bytes stay.
    win32::HANDLE h = win32::CreateFileW(target.c_str(), win32::GENERIC_READ, 0, nullptr,
                                         win32::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
    recorder held;
    EXPECT_FALSE(extract(bzip2(make_archive({{L"held.txt", L"<InstallPath>", "new"}})), held));
    EXPECT_EQ(held.last(), "error system:32 C:\\Apps\\Product\\held.txt");
    EXPECT_EQ(content(target), "old");

    // Held while it is read back: a sharing violation after every retry.
    try {
        // file_crc32 retries on sharing violations with the 1 ms delay from SetUp, then throws
        // file_error with the code and path.
        dv::file_crc32(target);
        ADD_FAILURE() << "read a file held without sharing";
    } catch (const dv::file_error& e) {
        EXPECT_EQ(e.code(), dv::system_error_code(32));
        EXPECT_EQ(e.path(), target);
    }
    win32::CloseHandle(h);
    // Once the handle is released, the file's crc matches the crc of the same bytes in memory.
    EXPECT_EQ(dv::file_crc32(target), dv::crc32("old", 3));

    // A file where a folder must go.
    dvtest::write_host_file(tm.host(L"C:\\Apps\\Product\\Lang"), "not a folder");
    // A file named Lang sits where the entry needs a folder. The failure is code 183 on the
    // entry's full destination.
    recorder blocked;
    EXPECT_FALSE(
        extract(bzip2(make_archive({{L"x.dll", L"<InstallPath>\\Lang\\en", "x"}})), blocked));
    EXPECT_EQ(blocked.last(), "error system:183 C:\\Apps\\Product\\Lang\\en\\x.dll");
}

TEST(ExtractShellFolders, MissingShellFolderFailsBeforeAnythingIsWritten) {
    // The switch removes a shell folder, so the <UserData> entry cannot be resolved. That is found
    // while judging the index, so first.txt is not written either.
    dvtest::TempMachine tm({"switches.removed_shell_folders=0x1A"});
    std::string archive = make_archive({{L"first.txt", L"<InstallPath>", "1"},
                                        {L"pic.jpg", L"<UserData>\\Dravik & Rodezura", "2"}});
    recorder r;
    std::istringstream in(bzip2(archive));
    EXPECT_FALSE(dv::extract_package(in, {L"C:\\Apps", L"", L""}, r.callback()));
    EXPECT_EQ(r.events, (std::vector<std::string>{"start", "error compress:7 "}));
    EXPECT_FALSE(fs::exists(tm.host(L"C:\\Apps")));
}

// The pass before extraction judges the stream first and the archive second, and hands the
// stream back where it found it.
TEST(PackageCheck, StreamThenArchive) {
    std::string archive = make_archive(
        {{L"a.txt", L"<InstallPath>", std::string(500, 'a')}, {L"b.txt", L"<InstallPath>", "bbb"}});
    std::string good = bzip2(archive);
    // One flipped bit mid-stream damages a block, which is compress:6.
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
    std::string huge_header = archive;
    // Byte 5 is in the high half of the 8-byte header size, pushing it far past the archive. Byte
    // 8, changed in a case below, is the low byte of the entry count, so 1 instead of 2 leaves the
    // index shorter than its header size.
    huge_header[5] = 1;
    struct Case {
        const char* name;
        std::string package;
        int code; // 0 sound, else the compress error
        const char* reason;
    };
    // A code of 0 means sound. Otherwise it is the compress code, and the reason must contain the
    // given fragment.
    const Case cases[] = {
        {"sound", good, 0, ""},
        {"two packages joined", good + good, 7, "its index describes"},
        {"archive 100 bytes short", bzip2(archive.substr(0, archive.size() - 100)), 7,
         "its index describes"},
        {"archive 100 bytes long", bzip2(archive + std::string(100, 'x')), 7,
         "its index describes"},
        {"ends in the header", bzip2(archive.substr(0, 6)), 7, "before its header"},
        {"ends in the index", bzip2(archive.substr(0, 30)), 7, "inside its index"},
        {"header size out of range", bzip2(huge_header), 7, "out of range"},
        {"index shorter than its header size",
         bzip2(archive.substr(0, 8) + "\1" + archive.substr(9)), 7,
         "index is damaged: package index does not match its header size"},
        {"empty", "", 7, "empty"},
        {"damaged block", flipped, 6, ""},
        {"truncated stream", good.substr(0, good.size() - 10), 6, "truncated"},
        {"not bzip2", "not a package at all", 6, "not a package (the file is not bzip2 data)"},
        {"bytes after the package", good + "GARBAGE", 6, "the package has data after its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.package);
        // The check decodes the whole stream. archive is the decompressed length, and entries the
        // decoded index.
        dv::package_check check = dv::check_package(in);
        if (c.code == 0) {
            EXPECT_TRUE(check) << check.reason;
            EXPECT_EQ(check.archive, archive.size());
            EXPECT_EQ(check.entries.size(), 2u);
        } else {
            EXPECT_FALSE(check);
            EXPECT_EQ(check.code, make_error_code(static_cast<compress_error>(c.code)));
            EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
            // The reason is the finding itself, not the code's message again.
            EXPECT_EQ(check.reason.find("unexpected error"), std::string::npos) << check.reason;
        }
        // compressed counts every byte read, even when the package is refused.
        EXPECT_EQ(check.compressed, c.package.size());
        // Back at its start and readable, so the extraction can follow.
        EXPECT_TRUE(in.good());
        EXPECT_EQ(in.tellg(), 0);
    }

    // The resource stream, read from where it stands, then extracted from there.
    dvtest::TempMachine tm;
    // A resource with a 4-byte prefix: the check and the extraction both start from the current
    // position, and the check returns there.
    std::string resource = "head" + good;
    dv::imemstream in(resource.data(), resource.size());
    in.seekg(4);
    ASSERT_TRUE(dv::check_package(in));
    EXPECT_EQ(in.tellg(), 4);
    recorder r;
    EXPECT_TRUE(dv::extract_package(in, {L"C:\\P", L"", L""}, r.callback())) << r.last();
}

} // namespace
