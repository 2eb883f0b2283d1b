// Arbitrary bytes as a decompressed package archive, fed through the extraction engine's
// sink: no crash, no leak, exactly one final event (finish or error), and nothing written
// outside the fuzzer's own folder of the machine. The check before extraction must agree
// with it: an archive the check refuses never extracts, and one it passes fails only for an
// unknown token or a reason of the machine. The check runs the block-parallel decoder, and
// over a damaged copy of the package it answers as the single-thread decoder does.
#include "package/check.h"
#include "package/decode.h"
#include "package/errors.h"
#include "package/extract.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>

namespace {

const std::wstring root = L"C:\\Fuzz";

bool inside_root(const std::wstring& path) {
    std::wstring full;
    if (win32::Machine::current().full_path(path, full) != 0)
        return false;
    return full.size() > root.size() && win32::iequals(full.substr(0, root.size()), root) &&
           full[root.size()] == L'\\';
}

std::string compress(const std::string& archive) {
    namespace io = boost::iostreams;
    std::ostringstream out;
    io::filtering_ostream z;
    z.push(io::bzip2_compressor(io::bzip2_params(1)));
    z.push(out);
    z.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    z.reset();
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses how the archive is cut into pieces.
    std::size_t chunk = std::size_t{1} << (data[0] % 13);
    std::string archive(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::istringstream in(archive);

    dv::set_sharing_retry_delay(std::chrono::milliseconds(0));
    int finals = 0;
    dv::notification::error failure;
    bool ok = dv::extract_archive(
        in, {root + L"\\Install", L"Samples", root + L"\\Temp"},
        [&](dv::notification n) {
            if (n.get<dv::notification::finish>())
                ++finals;
            if (auto* e = n.get<dv::notification::error>()) {
                ++finals;
                failure = *e;
            }
            if (auto* b = n.get<dv::notification::file_begin>())
                // Tokens such as <WinDir> point elsewhere on the machine: leave those alone.
                if (!inside_root(b->entry.destination))
                    return dv::notification::skip;
            return dv::notification::proceed;
        },
        chunk);
    if (finals != 1)
        std::abort();

    // The check decodes on workers; damaged at a place the input picks, it must still say
    // exactly what the single-thread decoder says.
    std::string compressed = compress(archive);
    dv::set_decode_threads(2);
    std::istringstream package(compressed);
    dv::package_check check = dv::check_package(package);
    if (!check && ok)
        std::abort();
    compressed[data[0] * 7919u % compressed.size()] ^= static_cast<char>(1u << (data[0] % 8));
    auto judged = [&compressed](unsigned threads) {
        dv::set_decode_threads(threads);
        std::istringstream in(compressed);
        dv::package_check c = dv::check_package(in);
        return std::make_tuple(c.code, c.reason, c.compressed, c.archive, c.entries.size());
    };
    if (judged(1) != judged(2))
        std::abort();
    if (check && !ok && failure.code == dv::compress_error::unexpected_error &&
        !failure.reason.ends_with("unknown destination token"))
        std::abort();

    win32::HostPath hp;
    if (win32::Machine::current().map(root, hp) == 0 && hp.exists) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(hp.host, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(hp.host, ec);
    }
    return 0;
}
