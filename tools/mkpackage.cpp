// mkpackage: the publisher's packaging tool. Builds the package archive from a manifest and
// compresses it as one bzip2 stream, lists and verifies a package, and extracts one into the
// emulated machine through the installer's own extraction engine.
#include "package/archive.h"
#include "package/check.h"
#include "package/crc32.h"
#include "package/errors.h"
#include "tools/mkpackage_extract.h"
#include "win32/text.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace io = boost::iostreams;

namespace {

int usage() {
    std::cerr << "usage: mkpackage build MANIFEST -o PACKAGE\n"
                 "       mkpackage list PACKAGE\n"
                 "       mkpackage verify PACKAGE\n"
                 "       mkpackage extract PACKAGE [--machine DIR] --install-path WINPATH\n"
                 "                 [--sample-path PATH] [--temp WINPATH] [--skip-kind KIND]...\n"
                 "                 [--check]\n";
    return 2;
}

struct manifest_item {
    fs::path file; // where the data is read from
    dv::package_entry entry;
};

// One line per file: source path (relative to the manifest's folder), destination template
// and kind, separated by tabs. Blank lines and lines starting with '#' are ignored.
bool read_manifest(const fs::path& manifest, std::vector<manifest_item>& items) {
    std::ifstream in(manifest, std::ios::binary);
    if (!in) {
        std::cerr << "mkpackage: cannot read manifest " << manifest.string() << "\n";
        return false;
    }
    std::string line;
    int number = 0;
    auto bad = [&](const std::string& why) {
        std::cerr << manifest.string() << ":" << number << ": " << why << "\n";
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string trimmed = win32::trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            fields.push_back(win32::trim(line.substr(start, tab - start)));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (fields.size() != 3)
            return bad("expected source, destination and kind separated by tabs");
        if (fields[0].empty())
            return bad("empty source");
        if (fields[1].empty())
            return bad("empty destination");
        auto kind = dv::parse_entry_kind(fields[2]);
        if (!kind)
            return bad("unknown kind '" + fields[2] + "'");
        manifest_item item;
        item.file = manifest.parent_path() / fs::path(fields[0]);
        item.entry.source = win32::from_utf8(fields[0]);
        item.entry.destination = win32::from_utf8(fields[1]);
        item.entry.kind = *kind;
        std::error_code ec;
        if (!fs::is_regular_file(item.file, ec))
            return bad("no such file: " + item.file.string());
        if (!dv::names_a_file(item.entry.source))
            return bad("source has no file name");
        items.push_back(std::move(item));
    }
    if (items.size() > 0xFFFFFFFFu)
        return bad("too many entries");
    return true;
}

// The package file under its compressor. Written with write(2): a full disk or a file-size
// limit then stops the build with its reason, where a std::ofstream under the compressor only
// turned bad and the compressor offered it the same bytes again for ever.
class package_writer {
public:
    explicit package_writer(const fs::path& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0)
            fail("cannot create");
    }
    ~package_writer() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    package_writer(const package_writer&) = delete;
    package_writer& operator=(const package_writer&) = delete;

    void write(const char* bytes, std::size_t count) {
        device out{this};
        while (count > 0) {
            std::streamsize used =
                compressor_.write(out, bytes, static_cast<std::streamsize>(count));
            if (used <= 0) {
                errno = EIO;
                fail("cannot compress into");
            }
            bytes += used;
            count -= static_cast<std::size_t>(used);
        }
    }
    // Writes the compressor's last block and closes the file.
    void finish() {
        device out{this};
        compressor_.close(out, std::ios_base::out);
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            fail("cannot write");
    }

private:
    struct device {
        using char_type = char;
        using category = io::sink_tag;
        package_writer* file;
        std::streamsize write(const char* s, std::streamsize n) {
            file->write_file(s, static_cast<std::size_t>(n));
            return n;
        }
    };

    void write_file(const char* s, std::size_t n) {
        while (n > 0) {
            ssize_t done = ::write(fd_, s, n);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                if (done == 0)
                    errno = ENOSPC;
                fail("cannot write");
            }
            s += done;
            n -= static_cast<std::size_t>(done);
        }
    }
    [[noreturn]] void fail(const std::string& what) {
        throw std::system_error(errno, std::generic_category(), what + " " + path_.string());
    }

    fs::path path_;
    int fd_ = -1;
    io::bzip2_compressor compressor_{io::bzip2_params(9)};
};

// Streams a file's bytes to `out` (when given) and returns its size and CRC.
bool scan_file(const fs::path& file, package_writer* out, std::uint64_t& size, std::uint32_t& crc) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buffer(1 << 16);
    size = 0;
    crc = 0;
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        crc = dv::crc32_update(crc, buffer.data(), static_cast<std::size_t>(got));
        size += static_cast<std::uint64_t>(got);
        if (out)
            out->write(buffer.data(), static_cast<std::size_t>(got));
    }
    return !in.bad();
}

// Compresses the index and the files into `temp`. False (with the reason printed) when a file
// changed since it was scanned; throws std::system_error when the package cannot be written.
bool write_package(const fs::path& temp, const std::string& index,
                   const std::vector<manifest_item>& items) {
    package_writer out(temp);
    out.write(index.data(), index.size());
    for (const auto& item : items) {
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        if (!scan_file(item.file, &out, size, crc) || size != item.entry.size ||
            crc != item.entry.crc) {
            std::cerr << "mkpackage: " << item.file.string()
                      << " could not be read or changed while packaging\n";
            return false;
        }
    }
    out.finish();
    return true;
}

// Where the package goes: a new name, or a regular file that is replaced. A link is written
// through to the file it names, as an archiver would. Anything else (a folder, a device, a
// dangling link) is refused before any work, with `package` left as it was.
bool output_target(const fs::path& requested, fs::path& package) {
    std::error_code ec;
    package = requested;
    if (fs::is_symlink(requested, ec)) {
        package = fs::canonical(requested, ec);
        if (ec) {
            std::cerr << "mkpackage: " << requested.string()
                      << " is a link to nothing that can be written; not writing there\n";
            return false;
        }
    }
    const fs::file_status st = fs::status(package, ec);
    if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::regular)
        return true;
    std::cerr << "mkpackage: " << requested.string()
              << (st.type() == fs::file_type::directory ? " is a folder" : " is not a regular file")
              << "; name a new or an existing package file\n";
    return false;
}

int cmd_build(const fs::path& manifest, const fs::path& requested) {
    fs::path package;
    if (!output_target(requested, package))
        return 1;
    std::vector<manifest_item> items;
    if (!read_manifest(manifest, items))
        return 1;
    std::vector<dv::package_entry> entries;
    std::uint64_t archive = 0;
    for (auto& item : items) {
        if (!scan_file(item.file, nullptr, item.entry.size, item.entry.crc)) {
            std::cerr << "mkpackage: cannot read " << item.file.string() << "\n";
            return 1;
        }
        entries.push_back(item.entry);
        archive += item.entry.size;
    }
    std::string index = dv::encode_index(entries);
    archive += index.size();

    // Written beside the target and renamed over it, so a failed build leaves no half package.
    // A file-size limit is met as a failing write (EFBIG), not as a signal that would leave the
    // part behind.
    std::signal(SIGXFSZ, SIG_IGN);
    fs::path temp = package;
    temp += ".part";
    std::error_code ec;
    try {
        if (!write_package(temp, index, items)) {
            fs::remove(temp, ec);
            return 1;
        }
    } catch (const std::system_error& e) {
        std::cerr << "mkpackage: " << e.what() << "\n";
        fs::remove(temp, ec);
        return 1;
    }
    fs::rename(temp, package, ec);
    if (ec) {
        std::cerr << "mkpackage: cannot write " << package.string() << ": " << ec.message() << "\n";
        fs::remove(temp, ec);
        return 1;
    }
    std::cout << requested.string() << ": " << entries.size() << " entries, archive " << archive
              << " bytes, package " << fs::file_size(package, ec) << " bytes\n";
    return 0;
}

// Opens a package file; a missing or unreadable one is exit status 2.
bool open_package(const fs::path& package, std::ifstream& in) {
    std::error_code ec;
    if (!fs::is_regular_file(package, ec)) {
        std::cerr << "mkpackage: no such package: " << package.string() << "\n";
        return false;
    }
    in.open(package, std::ios::binary);
    if (!in) {
        std::cerr << "mkpackage: cannot read package " << package.string() << "\n";
        return false;
    }
    return true;
}

int cmd_list(const fs::path& package) {
    std::ifstream file;
    if (!open_package(package, file))
        return 2;
    std::vector<dv::package_entry> entries;
    std::uint64_t header_size = 0;
    try {
        io::filtering_istream in;
        in.push(io::bzip2_decompressor());
        in.push(file);
        in.exceptions(std::ios::badbit); // a decompression error is told as itself
        std::string header(8, '\0');
        if (!in.read(header.data(), 8))
            throw std::runtime_error("the archive ends before its header");
        header_size = dv::decode_header_size(header.data());
        if (header_size < dv::archive_fixed_header || header_size > dv::max_header_size)
            throw std::runtime_error("the header size is out of range");
        header.resize(static_cast<std::size_t>(header_size));
        if (!in.read(header.data() + 8, static_cast<std::streamsize>(header_size - 8)))
            throw std::runtime_error("the archive ends inside its index");
        entries = dv::decode_index(header);
    } catch (const io::bzip2_error& e) {
        std::cerr << "mkpackage: " << package.string() << ": " << dv::bzip2_error_text(e.error())
                  << "\n";
        return 1;
    } catch (const std::system_error& e) {
        std::cerr << "mkpackage: " << package.string() << ": " << dv::failure_text(e) << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "mkpackage: " << package.string() << ": " << e.what() << "\n";
        return 1;
    }
    std::uint64_t total = header_size;
    for (const auto& e : entries)
        total += e.size;
    std::printf("header size: %llu\nentries: %zu\narchive length: %llu\n",
                static_cast<unsigned long long>(header_size), entries.size(),
                static_cast<unsigned long long>(total));
    for (const auto& e : entries) {
        std::string target = win32::to_utf8(e.destination + L"\\" + dv::file_name_of(e.source));
        std::printf("%-17s %12llu  %08X  %s\n", dv::entry_kind_name(e.kind).c_str(),
                    static_cast<unsigned long long>(e.size), e.crc, target.c_str());
    }
    return 0;
}

int cmd_verify(const fs::path& package) {
    std::ifstream file;
    if (!open_package(package, file))
        return 2;
    dv::package_check check = dv::check_package(file);
    if (!check) {
        std::cerr << "mkpackage: " << package.string() << " is damaged: " << check.reason << "\n";
        return 1;
    }
    std::cout << package.string() << ": sound, " << check.entries.size() << " entries, archive "
              << check.archive << " bytes, compressed " << check.compressed << " bytes\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    try {
        const std::string& cmd = args[0];
        if (cmd == "build") {
            if (args.size() != 4 || args[2] != "-o")
                return usage();
            return cmd_build(args[1], args[3]);
        }
        if (cmd == "list" && args.size() == 2)
            return cmd_list(args[1]);
        if (cmd == "verify" && args.size() == 2)
            return cmd_verify(args[1]);
        if (cmd == "extract")
            return mkpackage_extract(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::exception& e) {
        std::cerr << "mkpackage: " << e.what() << "\n";
        return 1;
    }
    return usage();
}
