/*
 * Pins down the archive byte format and its helpers without touching disk. It checks CRC-32
 * against known values, piecewise updates and a bit-at-a-time reference. It also covers the
 * compress error category's name, messages and short code texts, the index encoding byte for byte
 * and its refusal of inconsistent input, and entry kind parsing. The worked entry builds the same
 * 87-byte archive as the extraction test's worked example.
 */
#include "package/archive.h"
#include "package/crc32.h"
#include "package/errors.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using dv::compress_error;

// Two uppercase hex digits per byte, high nibble first, so failures print dumps comparable with
// the expected strings.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(Crc32, KnownValuesAndPieces) {
    // The empty input gives 0.
    EXPECT_EQ(dv::crc32("", 0), 0u);
    EXPECT_EQ(dv::crc32("abc", 3), 0x352441C2u);
    EXPECT_EQ(dv::crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(dv::crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);

    std::string data(10007, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::uint32_t whole = dv::crc32(data.data(), data.size());
    // Pieces of every alignment give the same result as one call.
    for (std::size_t piece : {1u, 3u, 7u, 8u, 9u, 4096u}) {
        // Chaining crc32_update from 0 over pieces of 1 to 4096 bytes, several not dividing 10007,
        // must equal one call.
        std::uint32_t crc = 0;
        for (std::size_t at = 0; at < data.size(); at += piece)
            crc = dv::crc32_update(crc, data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(crc, whole) << piece;
    }
}

// Long runs take another path than short ones and the last bytes of a run: every length and
// alignment near the edges must agree with the definition, bit by bit.
TEST(Crc32, EveryLengthAndAlignmentAgreesWithTheDefinition) {
    // Reference CRC-32 with the reflected polynomial: start at all ones, shift one bit at a time,
    // invert at the end.
    auto bitwise = [](const unsigned char* p, std::size_t n) {
        std::uint32_t c = 0xFFFFFFFFu;
        while (n--) {
            c ^= *p++;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    std::vector<unsigned char> data(1 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    // Offsets 0 to 15 and lengths 0 to 300 cover every alignment and the tails around the long-run
    // path.
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t size = 0; size <= 300; ++size)
            ASSERT_EQ(dv::crc32(data.data() + offset, size), bitwise(data.data() + offset, size))
                << "offset " << offset << ", " << size << " bytes";
    EXPECT_EQ(dv::crc32(data.data(), data.size()), 0x4091419Du); // as zlib computes it
}

TEST(CompressCategory, NameMessagesAndCodeTexts) {
    const auto& cat = dv::compress_category();
    EXPECT_STREQ(cat.name(), "compress");
    EXPECT_EQ(&cat, &dv::compress_category());
    // Values 0 and 8 lie outside the enum and read as unknown error.
    const std::pair<int, const char*> messages[] = {
        {3, "invalid checksum"}, {4, "package check failed"}, {5, "interrupted"},
        {6, "bzip2 error"},      {7, "unexpected error"},     {0, "unknown error"},
        {8, "unknown error"}};
    for (auto [value, text] : messages)
        EXPECT_EQ(cat.message(value), text) << value;
    std::error_code interrupted = compress_error::interrupted;
    EXPECT_EQ(interrupted.value(), 5);
    EXPECT_EQ(&interrupted.category(), &cat);

    // System codes print as 1: and eight hex digits, generic ones as 2:, and compress codes as
    // their bare value. Any other category, such as an iostream error, prints as 7.
    const std::pair<std::error_code, const wchar_t*> texts[] = {
        {dv::system_error_code(5), L"1:00000005"},
        {dv::system_error_code(0x80070020u), L"1:80070020"},
        {std::error_code(13, std::generic_category()), L"2:0000000D"},
        {compress_error::invalid_checksum, L"3"},
        {compress_error::package_check_failed, L"4"},
        {std::make_error_code(std::io_errc::stream), L"7"},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(dv::error_code_text(code), text) << code.message();
}

dv::package_entry worked_entry() {
    dv::package_entry e;
    e.source = L"D:\\pkg\\a.txt";
    e.destination = L"<SamplePath>";
    e.kind = 4;
    e.size = 3;
    e.crc = dv::crc32("abc", 3);
    return e;
}

// An 8-byte little-endian header size (0x54 = 84) comes first, then a 4-byte entry count of 1.
// Each string is a 4-byte code-unit count (12) followed by UTF-16LE text. Then come kind 4 (4
// bytes), size 3 (8 bytes) and the crc stored little-endian, with the data starting at 84.
TEST(ArchiveFormat, WorkedExampleByteForByte) {
    std::string archive = dv::encode_index({worked_entry()}) + "abc";
    ASSERT_EQ(archive.size(), 87u);
    EXPECT_EQ(hex(archive.substr(0, 12)), "540000000000000001000000");
    EXPECT_EQ(hex(archive.substr(12, 12)), "0C00000044003A005C007000");
    EXPECT_EQ(hex(archive.substr(40, 10)), "0C0000003C0053006100");
    EXPECT_EQ(hex(archive.substr(68)), "040000000300000000000000C2412435"
                                       "616263");

    // Only the 84 index bytes are decoded.
    auto entries = dv::decode_index(std::span<const char>(archive.data(), 84));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, L"D:\\pkg\\a.txt");
    EXPECT_EQ(entries[0].destination, L"<SamplePath>");
    EXPECT_EQ(entries[0].kind, 4u);
    EXPECT_EQ(entries[0].size, 3u);
    EXPECT_EQ(entries[0].crc, 0x352441C2u);
    EXPECT_EQ(dv::decode_header_size(archive.data()), 84u);
}

TEST(ArchiveFormat, LengthsCountCodeUnitsAndEmptyArchiveIsTwelveBytes) {
    // The empty index is a header size of 12 with an entry count of 0.
    EXPECT_EQ(dv::encode_index({}), std::string("\x0C\0\0\0\0\0\0\0\0\0\0\0", 12));
    dv::package_entry e;
    e.source = L"f";
    e.destination = L"<Temporary>\\x"; // 13 characters
    e.destination += L'\U0001F600';    // one character, two code units
    std::string index = dv::encode_index({e});
    // An entry's fixed part is 24 bytes: two lengths, kind, size and crc. Strings take 2 bytes per
    // UTF-16 code unit: 1 for f and 15 for the destination, because the character above U+FFFF
    // needs two.
    EXPECT_EQ(index.size(), 12u + 24u + 2u * (1u + 15u));
    // Offset 12 + 4 + 2 skips the header, the source length and f's one code unit, landing on the
    // destination length.
    EXPECT_EQ(static_cast<unsigned char>(index[12 + 4 + 2]), 15u);
    EXPECT_EQ(dv::decode_index(index)[0].destination, e.destination);
}

TEST(ArchiveFormat, IndexThatDisagreesWithHeaderSizeIsRefused) {
    std::string good = dv::encode_index({worked_entry()});
    std::string huge_string = good;
    // Bytes 12 and 15 make the source length a count this index cannot hold. too_many claims 2
    // entries where one is encoded, and the other two are one byte short and one byte over.
    huge_string[12] = '\xFF';
    huge_string[15] = '\x7F';
    std::string too_many = good;
    too_many[8] = 2;
    // Each variant must throw system_error with unexpected_error rather than return entries.
    for (const std::string& bad : {good.substr(0, 83), good + "x", huge_string, too_many}) {
        try {
            dv::decode_index(bad);
            ADD_FAILURE() << "accepted " << hex(bad);
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::error_code(compress_error::unexpected_error));
        }
    }
}

TEST(ArchiveFormat, KindNamesAndNumbers) {
    // The six kinds are lowercase names, and plain decimal numbers parse as themselves. Empty,
    // negative, wrongly cased or trailing text gives nullopt.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {{"language_library", 0},
                                                                          {"main_program", 1},
                                                                          {"uninstaller", 2},
                                                                          {"shared_data", 3},
                                                                          {"sample", 4},
                                                                          {"redistributable", 5},
                                                                          {"9", 9},
                                                                          {"", std::nullopt},
                                                                          {"-1", std::nullopt},
                                                                          {"Sample", std::nullopt},
                                                                          {"4x", std::nullopt}};
    for (auto [text, kind] : cases)
        EXPECT_EQ(dv::parse_entry_kind(text), kind) << text;
    EXPECT_EQ(dv::entry_kind_name(3), "shared_data");
    // A kind with no name prints as its number.
    EXPECT_EQ(dv::entry_kind_name(17), "17");
    // The file name is whatever follows the last separator, backslash or slash.
    EXPECT_EQ(dv::file_name_of(L"D:\\pkg/sub\\a.txt"), L"a.txt");
}

} // namespace
