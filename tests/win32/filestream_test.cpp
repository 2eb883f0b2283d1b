/*
 * Tests file_stream, an iostream opened on a Windows path with a share mode, against the temporary
 * machine that dvtest::MachineTest provides. The tests cover share-mode conflicts and the three
 * places a failed open reports its error: the buffer's last_error, the CRT doserrno and errno.
 * They also cover mixed reading, writing and seeking, append and ate opens, a bigger buffer set
 * through pubsetbuf, and opens refused for bad paths or modes. Each test writes through one stream
 * and checks the bytes through another stream or through the host file.
 */
#include "tests/support/temp_machine.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/filestream.h"
#include "win32/handles.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

using namespace win32;

namespace {

using FileStream = dvtest::MachineTest;
// Both modes are binary, because an out-only open without binary is refused (see OpenFailures);
// kWrite truncates so each file starts empty.
constexpr auto kWrite = std::ios::out | std::ios::binary | std::ios::trunc;
constexpr auto kRead = std::ios::in | std::ios::binary;

// istreambuf_iterator reads raw chars from the get position to end of file, with no whitespace
// skipping and no stop at '\0', and leaves the stream at its end.
std::string slurp(file_stream& s) {
    return std::string(std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>());
}

// The extraction pattern: write sharing nothing, then read back letting others read only.
TEST_F(FileStream, WriterSharesNothingReaderAdmitsOnlyReaders) {
    // i * 7 wraps through every char value, '\0' included, since 7 is odd; a read that stopped at
    // a zero byte or altered line ends would then not match.
    std::string big(10000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    {
        // Share mode 0 means that while out stays open, every other open of this file is refused,
        // whatever access or sharing it asks for.
        file_stream out(L"C:\\data.bin", kWrite, 0);
        ASSERT_TRUE(out.is_open());
        out << "head:";
        out.write(big.data(), static_cast<std::streamsize>(big.size()));

        // Both error slots are cleared so that the checks below see only what the failed open
        // sets.
        crt_doserrno() = 0;
        errno = 0;
        // Offering to share read and write does not help, because the open writer shares nothing;
        // the Windows error also reaches errno as EACCES.
        file_stream other(L"C:\\data.bin", kRead, FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_TRUE(other.fail());
        EXPECT_EQ(other.rdbuf()->last_error(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(crt_doserrno(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(errno, EACCES);
        // close writes out what is still buffered; fail staying false shows that this final write
        // succeeded.
        out.close();
        EXPECT_FALSE(out.fail());
    }
    // The upper-case name reaches the same file because lookups ignore case; sharing read only
    // lets `second` in but turns away `writer`.
    file_stream in(L"C:\\DATA.BIN", kRead, FILE_SHARE_READ);
    ASSERT_TRUE(in.is_open());
    file_stream second(L"C:\\data.bin", kRead, FILE_SHARE_READ);
    EXPECT_TRUE(second.is_open());
    // in|out asks for write access, which both open readers refuse to share, so this fails even
    // though the writer itself offers full sharing.
    file_stream writer(L"C:\\data.bin", std::ios::in | std::ios::out | std::ios::binary,
                       FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_TRUE(writer.fail());
    // Opening `second` and the failed `writer` did not move `in`, which still starts at offset 0.
    EXPECT_EQ(slurp(in), "head:" + big);
    // slurp already reached the end, so one more get returns eof and sets eofbit.
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
}

TEST_F(FileStream, ReadWriteAndSeek) {
    file_stream s(L"C:\\rw.bin", std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    ASSERT_TRUE(s.is_open());
    s << "0123456789";
    // A seek separates every switch between writing and reading in this test.
    s.seekg(2);
    char c[3] = {};
    // After reading "23" the position is 4, so the "ab" written next replaces bytes 4 and 5, which
    // gives the 0123ab6789 checked on reopening.
    s.read(c, 2);
    EXPECT_EQ(std::string(c, 2), "23");
    s.seekp(0, std::ios::cur); // switching from reading to writing goes through a seek
    s << "ab";
    // -3 from the end of the 10-byte file is offset 7; reading 3 bytes gives "789" and leaves
    // tellg at 10.
    s.seekg(-3, std::ios::end);
    s.read(c, 3);
    EXPECT_EQ(std::string(c, 3), "789");
    EXPECT_EQ(static_cast<long long>(s.tellg()), 10);
    s.close();
    file_stream in(L"C:\\rw.bin", kRead);
    EXPECT_EQ(slurp(in), "0123ab6789");
    in.close();

    // app without trunc keeps the 10 bytes and writes "!" at the end, so the file grows to 11
    // bytes.
    file_stream app(L"C:\\rw.bin", std::ios::app | std::ios::binary);
    app << "!";
    app.close();
    // ate places the get position at the end on open, so tellg reports the size, 11.
    file_stream again(L"C:\\rw.bin", kRead | std::ios::ate);
    EXPECT_EQ(static_cast<long long>(again.tellg()), 11);
}

// Large reads go straight from the handle after what the buffer still holds; a bigger
// buffer set with pubsetbuf gathers small writes until it is full.
TEST_F(FileStream, LargeBlocksAndABiggerBuffer) {
    // i / 251 shifts the i * 13 sequence so that a byte 256 places later differs, and a block
    // copied from the wrong offset shows up.
    std::string pattern(100000, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>(i * 13 + i / 251);
    // Reads the size of the host file behind the Windows path, which shows only what has reached
    // the disk and not what the stream still holds.
    auto host_size = [&] { return std::filesystem::file_size(tm.host(L"C:\\big.bin")); };
    {
        file_stream out(L"C:\\big.bin", kWrite, FILE_SHARE_READ);
        // A null pointer with a size sets a 65536-byte buffer; it is accepted because nothing has
        // been buffered yet.
        ASSERT_NE(out.rdbuf()->pubsetbuf(nullptr, 65536), nullptr);
        out.write(pattern.data(), 10000);
        EXPECT_EQ(host_size(), 0u); // all of it still in the buffer
        EXPECT_EQ(out.rdbuf()->pubsetbuf(nullptr, 4096), nullptr) << "bytes are waiting";
        // Even switching to unbuffered (size 0) is refused while bytes wait.
        EXPECT_EQ(out.rdbuf()->pubsetbuf(nullptr, 0), nullptr);
        // The rest goes in 4096-byte pieces; the buffer reaches 65536 and is written out whole,
        // and close later writes the remaining 34464 bytes.
        for (std::size_t at = 10000; at < pattern.size(); at += 4096)
            out.write(pattern.data() + at, static_cast<std::streamsize>(
                                               std::min<std::size_t>(4096, pattern.size() - at)));
        EXPECT_EQ(host_size(), 65536u);
        out.close();
        EXPECT_FALSE(out.fail());
    }
    file_stream in(L"C:\\big.bin", kRead);
    std::string got(pattern.size() + 10, '\0');
    in.read(got.data(), 10); // fills the buffer with its first 4096 bytes
    // 4086 bytes come from the buffer and the other 65914 come straight from the handle; gcount
    // confirms that all 70000 arrived.
    in.read(got.data() + 10, 70000);
    EXPECT_EQ(in.gcount(), 70000);
    // Only 100000 - 70010 = 29990 bytes remain, so the read comes up short, gcount is 29990, and
    // eofbit is set.
    in.read(got.data() + 70010, 70000);
    EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(pattern.size() - 70010));
    EXPECT_TRUE(in.eof());
    // got kept 10 spare bytes so the last request could reach past the file's end; it is trimmed
    // before the comparison.
    got.resize(pattern.size());
    EXPECT_TRUE(got == pattern);
}

TEST_F(FileStream, OpenFailures) {
    struct Case {
        const wchar_t* path;
        std::ios::openmode mode;
        DWORD error;
        int host_errno;
    };
    // The cases cover a missing file, a missing folder, out without binary (refused because there
    // is no text translation), and trunc without out; each lists the Windows error and the errno
    // it maps to.
    const Case cases[] = {
        {L"C:\\missing.bin", kRead, ERROR_FILE_NOT_FOUND, ENOENT},
        {L"C:\\no\\file.bin", kWrite, ERROR_PATH_NOT_FOUND, ENOENT},
        {L"C:\\text.txt", std::ios::out, ERROR_INVALID_PARAMETER, EINVAL}, // no translation
        {L"C:\\x.bin", std::ios::trunc | std::ios::binary, ERROR_INVALID_PARAMETER, EINVAL},
    };
    for (const auto& c : cases) {
        crt_doserrno() = 0;
        errno = 0;
        file_stream s(c.path, c.mode);
        EXPECT_TRUE(s.fail());
        EXPECT_FALSE(s.is_open());
        EXPECT_EQ(crt_doserrno(), c.error);
        EXPECT_EQ(errno, c.host_errno);
    }
    {
        file_stream w(L"C:\\ro.bin", kWrite);
        w << "x";
    }
    // The attribute is set through the Windows path; opening for writing afterwards must fail with
    // ERROR_ACCESS_DENIED.
    ASSERT_TRUE(SetFileAttributesW(L"C:\\ro.bin", FILE_ATTRIBUTE_READONLY));
    file_stream s(L"C:\\ro.bin", kWrite);
    EXPECT_TRUE(s.fail());
    EXPECT_EQ(s.rdbuf()->last_error(), ERROR_ACCESS_DENIED);
    // The stream w was closed at the end of its block and every other open here failed, so no
    // handle may remain.
    EXPECT_EQ(handle_count(), 0u);
}

} // namespace
