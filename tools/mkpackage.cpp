// mkpackage: the publisher's packaging tool. Builds the package archive from a manifest and
// compresses it as one bzip2 stream, lists and verifies a package, and extracts one into the
// emulated machine through the installer's own extraction engine.
#include "package/archive.h"
#include "package/check.h"
#include "package/crc32.h"
#include "package/errors.h"
#include "package/validate.h"
#include "tools/cli.h"
#include "tools/mkpackage_extract.h"
#include "tools/parallel_bzip2.h"
#include "tools/progress_bar.h"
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
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace io = boost::iostreams;

namespace {

// The item pairs the file's path on disk with its package entry. The entry's size and CRC are
// filled in later, by cmd_build's first pass.
struct manifest_item {
    fs::path file; // where the data is read from
    dv::package_entry entry;
};

// One line per file: source path (relative to the manifest's folder), destination template
// and kind, separated by tabs. Blank lines and lines starting with '#' are ignored.
bool read_manifest(const fs::path& manifest, std::vector<manifest_item>& items) {
    // The file is opened in binary mode, so a CRLF line keeps its '\r', which is removed by hand
    // below.
    std::ifstream in(manifest, std::ios::binary);
    if (!in) {
        std::cerr << "mkpackage: cannot read manifest " << manifest.string() << "\n";
        return false;
    }
    std::string line;
    int number = 0;
    // `lines` runs parallel to `items`, so a fault that names an entry by index can be reported on
    // its manifest line.
    std::vector<int> lines; // the manifest line of each item
    auto bad_at = [&](int at, const std::string& why) {
        std::cerr << manifest.string() << ":" << at << ": " << why << "\n";
        return false;
    };
    auto bad = [&](const std::string& why) { return bad_at(number, why); };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A name in another encoding would reach the package as replacement characters.
        if (win32::to_utf8(win32::from_utf8(line)) != line)
            return bad("not UTF-8 text (save the manifest as UTF-8)");
        // The trimmed text only decides whether the line is blank or a comment. Fields are cut
        // from the untrimmed line and trimmed one by one.
        std::string trimmed = win32::trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            // When no tab is left, npos minus `start` takes the rest of the line. "a\tb\tc" gives
            // three fields; an extra tab gives four and is refused, and two adjacent tabs give an
            // empty field.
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
        // The file is found relative to the manifest's folder, while the entry keeps the source
        // text as written.
        item.file = manifest.parent_path() / fs::path(fields[0]);
        item.entry.source = win32::from_utf8(fields[0]);
        item.entry.destination = win32::from_utf8(fields[1]);
        item.entry.kind = *kind;
        std::error_code ec;
        if (!fs::is_regular_file(item.file, ec))
            return bad("no such file: " + item.file.string());
        items.push_back(std::move(item));
        lines.push_back(number);
    }
    // The entry count must fit in 32 bits.
    if (items.size() > 0xFFFFFFFFu)
        return bad("too many entries");
    // The installation's own rules, each fault on its line.
    std::vector<dv::package_entry> entries;
    for (const auto& item : items)
        entries.push_back(item.entry);
    // Every fault is printed before the function fails. A fault that involves a second entry also
    // names that entry's line.
    std::vector<dv::entry_fault> faults = dv::find_entry_faults(entries);
    for (const auto& fault : faults)
        bad_at(lines[fault.entry],
               fault.message + (fault.other ? " line " + std::to_string(lines[*fault.other]) : ""));
    return faults.empty();
}

// The package file under its compressor. Written with write(2): a full disk or a file-size
// limit then stops the build with its reason.
class package_writer {
public:
    // The compressor hands its output to write_file through `this`. The file is opened in the
    // constructor body, and if that fails the constructor throws with errno and the path.
    package_writer(const fs::path& path, unsigned threads)
        : path_(path),
          compressor_(threads, [this](const char* s, std::size_t n) { write_file(s, n); }) {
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

    void write(const char* bytes, std::size_t count) { compressor_.write(bytes, count); }
    // Writes the last streams and closes the file.
    void finish() {
        compressor_.finish();
        // fd_ is set to -1 before close, so the destructor never closes the file again, even when
        // close fails and throws.
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            fail("cannot write");
    }

private:
    // The loop repeats until all bytes are written, which covers partial writes, and retries after
    // EINTR. A write of zero bytes is treated as ENOSPC so the thrown error carries a reason.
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
    tools::parallel_bzip2 compressor_;
};

// Counts the bytes of a pass on the bar.
struct pass_progress {
    tools::progress_bar& bar;
    std::uint64_t total;
    std::uint64_t done = 0;
    void advance(std::uint64_t bytes) {
        done += bytes;
        // The shown progress is capped at `total`, so a file that grew after its size was taken
        // does not push the bar past full.
        bar.update(std::min(done, total), total);
    }
};

// Streams a file's bytes to `out` (when given) and returns its size and CRC.
bool scan_file(const fs::path& file, package_writer* out, std::uint64_t& size, std::uint32_t& crc,
               pass_progress& progress) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buffer(1 << 16);
    size = 0;
    // The CRC starts at 0 and is updated for each 64 KiB chunk. The loop ends when a read yields
    // nothing, and only badbit makes the scan fail.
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
        progress.advance(static_cast<std::uint64_t>(got));
    }
    return !in.bad();
}

// Compresses the index and the files into `temp`. False (with the reason printed) when a file
// changed since it was scanned; throws std::system_error when the package cannot be written.
bool write_package(const fs::path& temp, const std::string& index,
                   const std::vector<manifest_item>& items, unsigned threads,
                   pass_progress& progress) {
    // The index goes first, then each file's bytes in manifest order. Each file is scanned again
    // and must match the size and CRC from the first pass, so the package always matches its
    // index.
    package_writer out(temp, threads);
    out.write(index.data(), index.size());
    progress.advance(index.size());
    for (const auto& item : items) {
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        if (!scan_file(item.file, &out, size, crc, progress) || size != item.entry.size ||
            crc != item.entry.crc) {
            progress.bar.clear();
            std::cerr << "mkpackage: " << item.file.string()
                      << " could not be read or changed while packaging\n";
            return false;
        }
    }
    // finish is reached only after every file matched. On an early return, destroying `out` closes
    // the file, and cmd_build removes the part file.
    out.finish();
    return true;
}

// Where the package goes: a new name, or a regular file that is replaced. A link is written
// through to the file it names, as an archiver would. Anything else (a folder, a device, a
// dangling link) is refused before any work, with `package` left as it was.
bool output_target(const fs::path& requested, fs::path& package) {
    std::error_code ec;
    package = requested;
    // A link is resolved to the file it names. A link that cannot be resolved is refused before
    // `package` is used.
    if (fs::is_symlink(requested, ec)) {
        package = fs::canonical(requested, ec);
        if (ec) {
            std::cerr << "mkpackage: " << requested.string()
                      << " is a link to nothing that can be written; not writing there\n";
            return false;
        }
    }
    const fs::file_status st = fs::status(package, ec);
    // Only a missing name or a regular file is accepted; a folder, device or other type is refused
    // with a message.
    if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::regular)
        return true;
    std::cerr << "mkpackage: " << requested.string()
              << (st.type() == fs::file_type::directory ? " is a folder" : " is not a regular file")
              << "; name a new or an existing package file\n";
    return false;
}

// `threads` 0 takes tools::default_pack_threads().
int cmd_build(const fs::path& manifest, const fs::path& requested, unsigned threads = 0) {
    fs::path package;
    if (!output_target(requested, package))
        return 1;
    std::vector<manifest_item> items;
    if (!read_manifest(manifest, items))
        return 1;
    if (threads == 0)
        threads = tools::default_pack_threads();
    // Two passes over the files: their sizes and CRCs for the index, which comes first, then
    // their bytes into the compressor. Each shows on a terminal.
    std::uint64_t expected = 0;
    // The sum of the file sizes is only the total for the reading bar.
    for (const auto& item : items) {
        std::error_code ec;
        expected += fs::file_size(item.file, ec);
    }
    std::vector<dv::package_entry> entries;
    std::uint64_t archive = 0;
    tools::progress_bar reading(stderr, "reading");
    pass_progress read_pass{reading, expected};
    for (auto& item : items) {
        // With no writer, this first pass only fills in each entry's size and CRC, which the index
        // needs.
        if (!scan_file(item.file, nullptr, item.entry.size, item.entry.crc, read_pass)) {
            reading.clear();
            std::cerr << "mkpackage: cannot read " << item.file.string() << "\n";
            return 1;
        }
        entries.push_back(item.entry);
        // The archive length is every file's size plus the encoded index. It is the packing bar's
        // total and the length printed at the end.
        archive += item.entry.size;
    }
    reading.clear();
    std::string index = dv::encode_index(entries);
    archive += index.size();

    // Written beside the target and renamed over it, so a failed build leaves no half package.
    // A file-size limit is met as a failing write (EFBIG), not as a signal that would leave the
    // part behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // The part file sits beside the target with ".part" appended, so "out.pkg" is built as
    // "out.pkg.part".
    fs::path temp = package;
    temp += ".part";
    std::error_code ec;
    try {
        tools::progress_bar packing(stderr, "packing");
        pass_progress pack_pass{packing, archive};
        bool written = write_package(temp, index, items, threads, pack_pass);
        packing.clear();
        if (!written) {
            fs::remove(temp, ec);
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "mkpackage: " << e.what() << "\n";
        fs::remove(temp, ec);
        return 1;
    }
    // The rename replaces an existing regular file at the target name, and it happens only once
    // the package is complete.
    fs::rename(temp, package, ec);
    if (ec) {
        std::cerr << "mkpackage: cannot write " << package.string() << ": " << ec.message() << "\n";
        fs::remove(temp, ec);
        return 1;
    }
    // The requested name is printed, but the byte size is taken from the resolved file.
    std::cout << requested.string() << ": " << entries.size() << " entries, archive " << archive
              << " bytes, package " << fs::file_size(package, ec) << " bytes\n";
    return 0;
}

// Opens a package file; a missing or unreadable one is exit status 2.
bool open_package(const fs::path& package, std::ifstream& in) {
    std::error_code ec;
    // A missing name, or one that is not a regular file, is reported as no such package.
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
        // Only badbit throws, so a decompression fault arrives as bzip2_error. A stream that
        // simply ends makes read fail, which the checks below report as a truncated archive.
        in.exceptions(std::ios::badbit); // a decompression error is told as itself
        std::string header(8, '\0');
        if (!in.read(header.data(), 8))
            throw std::runtime_error("the archive ends before its header");
        // The first 8 bytes give the header's full size, including those 8 bytes. The size is
        // range-checked before the resize, so a damaged value cannot force a huge allocation; the
        // rest of the header is then read after the first 8 bytes.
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
    // The archive length is the header size plus every entry's size.
    std::uint64_t total = header_size;
    for (const auto& e : entries)
        total += e.size;
    std::printf("header size: %llu\nentries: %zu\narchive length: %llu\n",
                static_cast<unsigned long long>(header_size), entries.size(),
                static_cast<unsigned long long>(total));
    for (const auto& e : entries) {
        // The shown target is the entry's destination and the source's file name, joined with a
        // backslash.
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
    dv::package_check check;
    {
        // The bar lives in its own scope, so it is gone before any result is printed.
        tools::progress_bar bar(stderr, "verifying");
        check = dv::check_package(
            file, [&bar](std::uint64_t done, std::uint64_t total) { bar.update(done, total); });
    }
    // Entries the installation would refuse are reported first. Only when there are none is the
    // check's overall result, such as damaged data, looked at.
    if (!check.faults.empty()) {
        for (const auto& fault : check.faults)
            std::cerr << "mkpackage: " << package.string() << ": "
                      << dv::describe_entry_fault(fault, check.entries) << "\n";
        std::cerr << "mkpackage: " << package.string()
                  << " cannot be installed: " << check.faults.size() << " of its "
                  << check.entries.size() << " entries would be refused\n";
        return 1;
    }
    if (!check) {
        std::cerr << "mkpackage: " << package.string() << " is damaged: " << check.reason << "\n";
        return 1;
    }
    std::cout << package.string() << ": sound, " << check.entries.size() << " entries, archive "
              << check.archive << " bytes, compressed " << check.compressed << " bytes\n";
    return 0;
}

// The kind numbers of --skip-kind, by name or number.
std::set<std::uint32_t> entry_kinds(const std::vector<std::string>& names) {
    // Kinds are kept in a set, so a kind given twice counts once. Any unknown name is a usage
    // error.
    std::set<std::uint32_t> kinds;
    for (const std::string& name : names) {
        auto kind = dv::parse_entry_kind(name);
        if (!kind)
            throw cli::UsageError("unknown kind '" + name + "'");
        kinds.insert(*kind);
    }
    return kinds;
}

// One Arguments struct is shared by every command. `package` serves list, verify and extract,
// while build writes to `output`.
struct Arguments {
    std::string manifest, package, output;
    std::optional<std::string> machine, sample, temp, threads;
    std::string install;
    std::vector<std::string> skip;
    bool check = false;
};

// 0 (the default) when not given.
unsigned thread_count(const std::optional<std::string>& text) {
    if (!text)
        return 0;
    // Only one to three digits and a value of at least 1 are accepted, so "0", "1000" and "-2" are
    // refused. With at most three digits, stoi cannot overflow.
    if (text->size() > 3 || text->find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(*text) < 1)
        throw cli::UsageError("--threads takes a number of threads from 1 to 999, not '" + *text +
                              "'");
    return static_cast<unsigned>(std::stoi(*text));
}

void add_extract_command(cli::Command& tool, Arguments& a) {
    tool.command("extract",
                 "extract a package into the emulated machine with the installer's engine")
        .argument("PACKAGE", "the package file", a.package)
        .option("machine", "DIR", "the machine's folder (made if missing; default: $DV_MACHINE)",
                a.machine)
        .required("install-path", "WINPATH", "the installation folder (<InstallPath>)", a.install)
        .option("sample-path", "PATH", "the examples' folder (<SamplePath>)", a.sample)
        .option("temp", "WINPATH",
                "the temporary folder (<Temporary>), made for the run and removed after it; it "
                "must not exist yet",
                a.temp)
        .repeated("skip-kind", "KIND", "skip the entries of this kind (name or number)", a.skip)
        .flag("check", "run the installer's package check before the extraction", a.check)
        .action([&a] {
            // Options that were not given reach the extraction as empty strings.
            extract_options o;
            o.package = a.package;
            o.machine = a.machine.value_or("");
            o.install = a.install;
            o.sample = a.sample.value_or("");
            o.temp = a.temp.value_or("");
            o.check = a.check;
            o.skip_kinds = entry_kinds(a.skip);
            return mkpackage_extract(o);
        });
}

} // namespace

int main(int argc, char** argv) {
    Arguments a;
    cli::Command tool("mkpackage",
                      "The publisher's packaging tool: builds, lists, verifies and extracts the "
                      "installer's\npackage archives (bzip2-compressed).");
    tool.command("build", "build a package from a manifest")
        .argument("MANIFEST",
                  "one line per file: source (relative to the manifest's folder), destination and "
                  "kind, separated by tabs; '#' starts a comment line",
                  a.manifest)
        .required("output,o", "PACKAGE", "the package file to write (a new name or a regular file)",
                  a.output)
        .option("threads", "N",
                "compress on N threads (default: $DV_PACK_THREADS, else one per processor); the "
                "package is the same bytes for any N",
                a.threads)
        .action([&a] { return cmd_build(a.manifest, a.output, thread_count(a.threads)); });
    tool.command("list", "print a package's index")
        .argument("PACKAGE", "the package file", a.package)
        .action([&a] { return cmd_list(a.package); });
    tool.command("verify", "decompress a whole package and check every file's size and CRC")
        .argument("PACKAGE", "the package file", a.package)
        .action([&a] { return cmd_verify(a.package); });
    add_extract_command(tool, a);
    tool.notes(
        "Exit codes: 0 done, 1 the work failed (a damaged package, a build or an extraction\n"
        "that failed; a failed build writes nothing), 2 a usage error or no such package.\n");
    // cli::run parses the command line, runs the chosen command's action and returns its result as
    // the exit status.
    return cli::run(tool, argc, argv);
}
