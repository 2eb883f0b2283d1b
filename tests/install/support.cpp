/*
 * Builds the compressed packages, expected status lines and recording reporter that the
 * installation tests compare against. MakePackage writes an index of every file followed by the
 * files' bytes in the same order, then compresses the whole with bzip2. RecordingReporter adds
 * each call to `calls` (progress to `progressValues`) before handing it to TextReporter, whose log
 * text `lines()` splits again.
 */
#include "tests/install/support.h"

#include "dv/messages.h"
#include "package/crc32.h"

#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <fstream>
#include <sstream>

namespace itest {

std::string MakePackage(const std::vector<PackageFile>& files) {
    std::vector<dv::package_entry> entries;
    std::string data;
    for (const PackageFile& f : files) {
        std::uint32_t crc = dv::crc32(f.bytes.data(), f.bytes.size());
        entries.push_back({L"build\\" + f.name, f.destination, f.kind, f.bytes.size(),
                           f.badCrc ? crc ^ 1u : crc});
        data += f.bytes;
    }
    // Index first, then data in entry order; the sizes in the index mark where each file's bytes
    // begin.
    const std::string archive = dv::encode_index(entries) + data;
    namespace io = boost::iostreams;
    std::ostringstream out;
    io::filtering_ostream z;
    // The compressor goes in before the sink; the device must come last in the chain.
    z.push(io::bzip2_compressor(io::bzip2_params(9)));
    z.push(out);
    z.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    // Closing the chain completes the bzip2 stream; without it `out` would hold a truncated
    // stream.
    z.reset();
    return out.str();
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // If the file cannot be opened, the iterator is already at its end and the result is empty.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string MainProgramBytes() {
    return ReadHostFile(DV_MARQUETTA);
}
std::string DirectXLibraryBytes() {
    return ReadHostFile(DV_DSETUP);
}
std::string DirectXWithoutSetup() {
    return ReadHostFile(DV_DSETUP_WITHOUT_SETUP);
}

std::vector<PackageFile> ProductFiles() {
    return {
        {L"Marquetta.exe", L"<InstallPath>", 1, MainProgramBytes()},
        {L"Uninstall.exe", L"<InstallPath>", 2, "uninstaller"},
        {L"English.dll", L"<InstallPath>\\Lang", 0, "english texts"},
        {L"Shared.dat", L"<CommonData>\\Dravik & Rodezura\\Shared", 3, "shared data"},
        {L"Sample.mqd6", L"<SamplePath>", 4, "a sample"},
        {L"DSetup.dll", L"<Temporary>", 5, DirectXLibraryBytes()},
        {L"dxupdate.cab", L"<Temporary>", 5, "cabinet"},
    };
}

// "3" gives "Installation failed (Error Code 3)."; for "1:00000020" the text after "1:" is read as
// hex 0x20 (32), and get_error_text(32, 0) is appended after a space.
std::wstring FailedStatus(const std::wstring& codeText) {
    std::wstring status = L"Installation failed (Error Code " + codeText + L").";
    if (codeText.starts_with(L"1:"))
        status += L" " + dv::get_error_text(std::stoul(codeText.substr(2), nullptr, 16), 0);
    return status;
}

void RecordingReporter::SetStatus(const std::wstring& text) {
    calls.push_back(L"status " + text);
    TextReporter::SetStatus(text);
}

// Recorded with its own prefix, so a test can tell it apart from SetStatus.
void RecordingReporter::SetStatusPath(const std::wstring& text) {
    calls.push_back(L"status path " + text);
    TextReporter::SetStatus(text);
}

void RecordingReporter::AppendLog(const std::wstring& text, bool banner) {
    calls.push_back((banner ? L"banner " : L"log ") + text);
    TextReporter::AppendLog(text, banner);
}

void RecordingReporter::SetProgress(int percent) {
    // Kept apart from `calls`, so a test can check the exact sequence of percentages.
    progressValues.push_back(percent);
    TextReporter::SetProgress(percent);
}

void RecordingReporter::ShowProgress(bool show) {
    calls.push_back(show ? L"show bar" : L"hide bar");
    TextReporter::ShowProgress(show);
}

// "a\r\nb" gives {"a", "b"}, "a\r\n" gives {"a"}, and an empty log gives no lines.
std::vector<std::wstring> RecordingReporter::lines() const {
    std::vector<std::wstring> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = log_.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            if (start < log_.size())
                out.push_back(log_.substr(start));
            return out;
        }
        out.push_back(log_.substr(start, end - start));
        // Skips both characters of CR LF.
        start = end + 2;
    }
}

} // namespace itest
