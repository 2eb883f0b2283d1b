/*
 * Checks the dv memory streams through their public stream interface. An input stream reads a
 * caller's block without copying it. A buffer with its own storage grows as writes arrive. A
 * read-write stream keeps separate read and write positions over one store, whose content reaches
 * as far as anything has been written. The content() view is the common yardstick, and open-mode
 * flags decide whether an external block may be written, starts writing at its end, or appends.
 */
#include "dv/memstream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies the current content view into a string, so expectations compare values rather than a view
// into the buffer.
std::string content_of(const dv::membuf& b) {
    auto c = b.content();
    return std::string(c.data(), c.size());
}

TEST(MemStream, ExternalBlockIsReadInPlace) {
    static const char block[] = "0123456789";
    // Length 10 leaves out the array's terminating null, so the data ends at '9'.
    dv::imemstream in(block, 10);
    // The same address shows the content view points into the caller's block itself.
    EXPECT_EQ(in.content().data(), block);
    EXPECT_EQ(in.content().size(), 10u);

    char four[4];
    ASSERT_TRUE(in.read(four, 4));
    EXPECT_EQ(std::string(four, 4), "0123");
    EXPECT_EQ(in.tellg(), 4);

    // Putting back what was read works; changing a read-only block does not.
    EXPECT_TRUE(in.putback('3'));
    // After putback('3') the position is 3, so putting back 'x' would have to overwrite the '2' in
    // a read-only block; it fails and sets failbit, which clear() removes before the next seek.
    EXPECT_FALSE(in.putback('x'));
    in.clear();

    // From the end (10), an offset of -2 gives 8; get() returns '8' and moves to 9, so the next
    // seek by 1 lands exactly on 10, the end, which is still a valid position.
    EXPECT_EQ(in.seekg(-2, std::ios_base::end).tellg(), 8);
    EXPECT_EQ(in.get(), '8');
    EXPECT_EQ(in.seekg(1, std::ios_base::cur).tellg(), 10);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    in.clear();
    // Outside the data, in either direction.
    EXPECT_TRUE(in.seekg(11).fail());
    in.clear();
    EXPECT_TRUE(in.seekg(-1, std::ios_base::beg).fail());
    in.clear();
    // No writing through an input buffer.
    EXPECT_EQ(in.rdbuf()->sputc('x'), std::char_traits<char>::eof());
}

TEST(MemStream, EmptyInputStreamReadsNothing) {
    // A default-constructed stream has empty content, so the first get() reaches the end and sets
    // eofbit.
    dv::imemstream in;
    EXPECT_EQ(in.content().size(), 0u);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
}

TEST(MemStream, OwnStorageGrowsByHalfAndAtLeast256) {
    dv::membuf b;
    EXPECT_EQ(b.capacity(), 0u);
    // Each expected step adds half the current capacity, but at least 256, until the total fits: 0
    // to 256; for 257, 256+256=512; for 513, 512+256=768; for 769, 768+384=1152; for 2000,
    // 1152+576=1728 is still short, so 1728+864=2592.
    const std::pair<std::size_t, std::size_t> steps[] = {{1, 256},   {256, 256},  {257, 512},
                                                         {513, 768}, {769, 1152}, {2000, 2592}};
    std::size_t written = 0;
    for (auto [total, capacity] : steps) {
        // Writes only the bytes missing to reach total, each step with another letter, so the
        // content size must equal total afterwards.
        std::string more(total - written, static_cast<char>('a' + written % 26));
        ASSERT_EQ(b.sputn(more.data(), static_cast<std::streamsize>(more.size())),
                  static_cast<std::streamsize>(more.size()));
        written = total;
        EXPECT_EQ(b.capacity(), capacity) << "after " << total;
        EXPECT_EQ(b.content().size(), total);
    }
}

TEST(MemStream, ReadAndWritePositionsAreSeparate) {
    dv::memstream s;
    s << "hello world";
    char five[5];
    ASSERT_TRUE(s.read(five, 5));
    EXPECT_EQ(std::string(five, 5), "hello");
    // "!!" goes to the write position 11, taking it to 13, while the read position stays at 5
    // after "hello".
    s << "!!";
    EXPECT_EQ(s.tellg(), 5);
    EXPECT_EQ(s.tellp(), 13);

    // Moving the write position back and overwriting keeps everything written so far.
    s.seekp(0);
    // Overwrites only the 'h'; the content still ends at 13 because it measures the furthest
    // write, not the current write position.
    s << "J";
    EXPECT_EQ(s.tellp(), 1);
    EXPECT_EQ(content_of(*s.rdbuf()), "Jello world!!");
    std::string rest;
    // Reads from position 5, skipping the space, to the end of the content.
    s >> rest;
    EXPECT_EQ(rest, "world!!");

    // The content covers what was written, not what was read; a write seek past it fails.
    s.clear();
    EXPECT_TRUE(s.seekp(14).fail());
    s.clear();
    EXPECT_EQ(s.seekp(0, std::ios_base::end).tellp(), 13);
}

// A single character written into room the buffer already has never reaches a virtual
// function; moving the write position back must still keep it.
TEST(MemStream, SingleCharactersSurviveAMoveBack) {
    // The moves rewind only the write position, rewind it relative to itself (5 to 3), or rewind
    // both positions through pubseekpos with its default mode.
    const std::pair<const char*, void (*)(dv::memstream&)> moves[] = {
        {"seekp(0)", [](dv::memstream& s) { s.seekp(0); }},
        {"seekp(-2, cur)", [](dv::memstream& s) { s.seekp(-2, std::ios_base::cur); }},
        {"both to 1", [](dv::memstream& s) { s.rdbuf()->pubseekpos(1); }},
    };
    for (auto [name, move_back] : moves) {
        SCOPED_TRACE(name);
        dv::memstream s;
        s << "abc";
        // put() and sputc() write 'd' and 'e' into existing capacity, so only the write pointer
        // advances; the content must still count them after the move.
        s.put('d');
        s.rdbuf()->sputc('e');
        move_back(s);
        ASSERT_TRUE(s.good());
        EXPECT_EQ(content_of(*s.rdbuf()), "abcde");
        // Rewinds reading for every case, since only the last move also moved the read position.
        s.seekg(0);
        std::string all;
        s >> all;
        EXPECT_EQ(all, "abcde");
    }
}

TEST(MemStream, PutbackIntoOwnStorageMayChangeIt) {
    dv::memstream s;
    s << "abc";
    EXPECT_EQ(s.get(), 'a');
    // Unlike the read-only block above, own storage lets a different character replace the 'a' in
    // place.
    EXPECT_TRUE(s.putback('z'));
    EXPECT_EQ(content_of(*s.rdbuf()), "zbc");
}

TEST(MemStream, LargeWritesAndMovesKeepTheBytes) {
    // One MiB of i*7 truncated to char repeats a varied pattern that includes null bytes, so
    // embedded nulls are checked too.
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    dv::memstream s;
    for (std::size_t at = 0; at < big.size(); at += 4096)
        s.write(big.data() + at, 4096);
    // The moved-to stream must carry the whole content and a read position still at 0.
    dv::memstream moved(std::move(s));
    EXPECT_EQ(content_of(*moved.rdbuf()), big);
    std::string back(big.size(), '\0');
    ASSERT_TRUE(moved.read(back.data(), static_cast<std::streamsize>(back.size())));
    EXPECT_EQ(back, big);

    dv::imemstream in(big.data(), big.size());
    dv::imemstream in2(std::move(in));
    in2.seekg(4096);
    // get() returns the byte as an unsigned char value widened to int, hence the cast of the
    // expected byte.
    EXPECT_EQ(in2.get(), static_cast<unsigned char>(big[4096]));
}

TEST(MemStream, AppendAndAtEndModes) {
    char block[8] = {'a', 'b', 'c', 0, 0, 0, 0, 0};
    // At-end starts writing after the existing data; the block never grows.
    dv::membuf ate(block, 3, std::ios_base::in | std::ios_base::out | std::ios_base::ate);
    EXPECT_EQ(ate.sputn("defgh", 5), 0); // an external block of length 3 has no room
    // The same 8-byte block with trunc: writing starts at 0 with all 8 bytes as room, so the ninth
    // character fails and the earlier "abc" is overwritten.
    dv::membuf room(block, 8, std::ios_base::out | std::ios_base::trunc);
    EXPECT_EQ(room.sputn("12345678", 8), 8);
    EXPECT_EQ(room.sputc('9'), std::char_traits<char>::eof());
    EXPECT_EQ(std::string(block, 8), "12345678");

    dv::membuf app(std::ios_base::in | std::ios_base::out | std::ios_base::app);
    app.sputn("xyz", 3);
    // In append mode every write goes to the end, so the seek to 0 does not stop "!" from landing
    // after "xyz".
    app.pubseekpos(0, std::ios_base::out);
    app.sputn("!", 1);
    EXPECT_EQ(content_of(app), "xyz!");
}

} // namespace
