// Arbitrary bytes as a decompressed package archive, fed through the extraction engine's
// sink: no crash, no leak, exactly one final event (finish or error), and nothing written
// outside the fuzzer's own folder of the machine. The check before extraction must agree
// with it: an archive the check refuses never extracts, and one it passes fails only for a
// reason of the machine. The check runs the block-parallel decoder on
// workers kept from one input to the next; fuzz_package_threads holds that decoder to the
// single-thread one.
#include "package/check.h"
#include "package/decode.h"
#include "package/errors.h"
#include "package/extract.h"
#include "tests/fuzz/packing.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

const std::wstring root = L"C:\\Fuzz";

// Whether `path` lies in the fuzzer's folder; `other_case` is set when it spells the folder's
// name otherwise, which may make the folder in that case.
bool inside_root(const std::wstring& path, bool& other_case) {
    std::wstring full;
    if (win32::Machine::current().full_path(path, full) != 0)
        return false;
    if (full.size() <= root.size() || !win32::iequals(full.substr(0, root.size()), root) ||
        full[root.size()] != L'\\')
        return false;
    other_case = other_case || full.compare(0, root.size(), root) != 0;
    return true;
}

// Made writable only when plain removal fails: one walk of the tree instead of two.
void remove_tree(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ec)
        return;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(folder, ec);
}

// Removes the fuzzer's folder; when an input spelled its name otherwise, in every case found.
// The host folder of C:\ is found once: a lookup on the machine costs more than the rest of a
// run.
void remove_root(bool other_case) {
    static const std::filesystem::path drive = [] {
        win32::HostPath hp;
        if (win32::Machine::current().map(L"C:\\", hp) != 0)
            std::abort();
        return hp.host;
    }();
    const std::wstring name = root.substr(3);
    remove_tree(drive / name);
    if (!other_case)
        return;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(drive, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (win32::iequals(it->path().filename().wstring(), name))
            remove_tree(it->path());
}

fuzzing::packer packer;
dv::decode_context decoding(2);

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
    bool other_case = false;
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
                if (!inside_root(b->entry.destination, other_case))
                    return dv::notification::skip;
            return dv::notification::proceed;
        },
        chunk);
    if (finals != 1)
        std::abort();

    std::istringstream package(packer.pack(archive, 1));
    dv::package_check check = dv::check_package(package, decoding);
    if (!check && ok)
        std::abort();
    if (check && !ok && failure.code == dv::compress_error::unexpected_error)
        std::abort();

    remove_root(other_case);
    return 0;
}
