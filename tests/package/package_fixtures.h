// Packages made in memory for the engine's tests: an archive of items, and its bzip2 stream.
#pragma once

#include "package/archive.h"
#include "package/crc32.h"

#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace pkgtest {

// One file for a package built in memory: its names, its bytes and its kind, which is 0 unless
// set.
struct item {
    std::wstring source;
    std::wstring destination;
    std::string data;
    std::uint32_t kind = 0;
};

// Each item's size and CRC come from its data, and the data follow the index in item order. Any
// destination or kind is accepted, so tests can build packages the tool would refuse.
inline std::string make_archive(const std::vector<item>& items) {
    std::vector<dv::package_entry> entries;
    std::string data;
    for (const auto& i : items) {
        entries.push_back({i.source, i.destination, i.kind, i.data.size(),
                           dv::crc32(i.data.data(), i.data.size())});
        data += i.data;
    }
    return dv::encode_index(entries) + data;
}

// Writes one bzip2 stream. block_size is the bzip2 level, 1 to 9; 9 writes the same "BZh9" header
// the tool's packages start with.
inline std::string bzip2(const std::string& bytes, int block_size = 9) {
    namespace io = boost::iostreams;
    std::ostringstream out;
    io::filtering_ostream z;
    z.push(io::bzip2_compressor(io::bzip2_params(block_size)));
    z.push(out);
    z.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    z.reset();
    return out.str();
}

// Casts each wide character to char, keeping its low byte; ASCII text comes through unchanged.
inline std::string narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w)
        s += static_cast<char>(c);
    return s;
}

} // namespace pkgtest
