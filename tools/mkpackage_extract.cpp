// mkpackage extract: runs the installer's extraction engine on a package file, into the
// emulated machine.
#include "tools/mkpackage_extract.h"

#include "package/archive.h"
#include "package/check.h"
#include "package/errors.h"
#include "package/extract.h"
#include "tools/progress_bar.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace {

// The callback of the run: the installer's check at start, skips by kind, one line per file,
// the bar, and the error event kept for the end.
class extract_reporter {
public:
    extract_reporter(const extract_options& options, std::istream& source)
        : options_(options), source_(source), out_(stdout, stderr, "extracting") {}

    dv::notification::result operator()(dv::notification n) {
        using dv::notification;
        if (n.get<notification::start>())
            on_start();
        else if (auto* b = n.get<notification::file_begin>())
            return on_file_begin(b->entry);
        else if (auto* e = n.get<notification::file_end>())
            on_file_end(e->entry, e->kept);
        else if (auto* p = n.get<notification::progress>())
            out_.progress(p->position, p->total);
        else if (auto* f = n.get<notification::error>())
            failure_ = *f;
        return notification::proceed;
    }

    // Ends the bar and prints the outcome; the exit status.
    int finish(bool ok) {
        out_.clear();
        std::fflush(stdout);
        if (!ok) {
            print_failure();
            return 1;
        }
        std::printf("%zu files, %llu bytes extracted\n", files_,
                    static_cast<unsigned long long>(bytes_));
        return 0;
    }

private:
    // The installer's first pass: the whole package must be sound before anything is written.
    void on_start() {
        if (!options_.check)
            return;
        dv::package_check result =
            dv::check_package(source_, [this](std::uint64_t done, std::uint64_t total) {
                out_.progress(done, total);
            });
        if (!result)
            throw std::system_error(make_error_code(dv::compress_error::package_check_failed),
                                    result.reason);
    }

    dv::notification::result on_file_begin(const dv::package_entry& entry) {
        if (!options_.skip_kinds.count(entry.kind))
            return in_temp_folder(entry.destination) ? dv::notification::keep
                                                     : dv::notification::proceed;
        out_.write("skipped  " + win32::to_utf8(entry.destination) + "\n");
        return dv::notification::skip;
    }

    // Every file of the run's own temporary folder is made new there, as the installer makes
    // its redistributable pieces: nothing already in the folder is written through.
    bool in_temp_folder(const std::wstring& path) const {
        const std::wstring& folder = options_.temp_folder;
        return !folder.empty() && path.size() > folder.size() &&
               win32::iequals(std::wstring_view(path).substr(0, folder.size()), folder) &&
               path[folder.size()] == L'\\';
    }

    void on_file_end(const dv::package_entry& entry, win32::HANDLE kept) {
        if (kept)
            win32::CloseHandle(kept);
        char head[40];
        std::snprintf(head, sizeof head, "%-17s %12llu  ", dv::entry_kind_name(entry.kind).c_str(),
                      static_cast<unsigned long long>(entry.size));
        out_.write(head + win32::to_utf8(entry.destination) + "\n");
        ++files_;
        bytes_ += entry.size;
    }

    // The code as the installer shows it, then what the engine knows of the failure. Only
    // the engine's own codes have a text here (Windows codes would need the system's message
    // table).
    void print_failure() const {
        const std::error_code& code = failure_.code;
        std::string line = "mkpackage: extraction failed (Error Code " +
                           win32::to_utf8(dv::error_code_text(code)) + ")";
        std::string message;
        if (code.category() == dv::compress_category()) {
            message = code.message();
            line += " " + message;
        }
        if (!failure_.path.empty())
            line += ": " + win32::to_utf8(failure_.path);
        if (!failure_.reason.empty() && failure_.reason != message)
            line += ": " + failure_.reason;
        std::cerr << line << "\n";
    }

    const extract_options& options_;
    std::istream& source_;
    tools::text_with_progress out_; // the file lines, the bar under them on a terminal
    std::size_t files_ = 0;
    std::uint64_t bytes_ = 0;
    dv::notification::error failure_;
};

// The folder of <Temporary>, made by this run: an existing one is refused, since what it holds
// (a link in place of a file) could carry the extracted files anywhere, and a fresh folder
// inside it would put them where the publisher did not say. Missing folders above it are
// made. Prints why and returns false when it cannot be made.
bool make_temp_folder(extract_options& options) {
    const std::wstring given = win32::from_utf8(options.temp);
    wchar_t full[win32::MAX_PATH];
    win32::DWORD length = win32::GetFullPathNameW(given.c_str(), win32::MAX_PATH, full, nullptr);
    if (length == 0 || length >= win32::MAX_PATH) {
        std::cerr << "mkpackage: bad temporary folder " << options.temp << "\n";
        return false;
    }
    std::wstring folder(full, length);
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    for (std::size_t at = folder.find(L'\\', 3); at != std::wstring::npos;
         at = folder.find(L'\\', at + 1))
        win32::CreateDirectoryW(folder.substr(0, at).c_str(), nullptr); // may exist already
    if (!win32::CreateDirectoryW(folder.c_str(), nullptr)) {
        const win32::DWORD code = win32::GetLastError();
        if (code == win32::ERROR_ALREADY_EXISTS)
            std::cerr << "mkpackage: temporary folder " << win32::to_utf8(folder)
                      << " exists already; name a folder that does not exist yet\n";
        else
            std::cerr << "mkpackage: cannot create temporary folder " << win32::to_utf8(folder)
                      << " (error " << code << ")\n";
        return false;
    }
    options.temp_folder = folder;
    return true;
}

} // namespace

int mkpackage_extract(extract_options& options) {
    std::error_code ec;
    if (!fs::is_regular_file(options.package, ec)) {
        std::cerr << "mkpackage: no such package: " << options.package.string() << "\n";
        return 2;
    }
    std::ifstream source(options.package, std::ios::binary);
    if (!source) {
        std::cerr << "mkpackage: cannot read package " << options.package.string() << "\n";
        return 2;
    }
    if (!options.machine.empty())
        win32::Machine::use(options.machine);

    if (!options.temp.empty() && !make_temp_folder(options))
        return 1;

    dv::path_table paths = {win32::from_utf8(options.install), win32::from_utf8(options.sample),
                            options.temp_folder};
    extract_reporter reporter(options, source);
    bool ok = dv::extract_package(source, paths, std::ref(reporter));
    // Made for this run: nothing went into it, so it goes again.
    if (!options.temp_folder.empty())
        win32::RemoveDirectoryW(options.temp_folder.c_str());
    return reporter.finish(ok);
}
