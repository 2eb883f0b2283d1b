// Helpers of the installation tests: packages made from files, a reporter that records what
// the run showed, and the built programs that the installation puts on a machine.
#pragma once

#include "install/reporter.h"
#include "package/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace itest {

// One file of a test package.
struct PackageFile {
    std::wstring name;        // file name the package stores
    std::wstring destination; // folder template
    std::uint32_t kind = 0;
    std::string bytes;
    bool badCrc = false; // stored with a CRC-32 the bytes do not have
};
// The package, compressed as the installer carries it.
std::string MakePackage(const std::vector<PackageFile>& files);

std::string ReadHostFile(const std::string& path);
std::string MainProgramBytes();    // the product's stand-in (Marquetta.exe)
std::string DirectXLibraryBytes(); // the tests' DirectX setup library
std::string DirectXWithoutSetup(); // the same without DirectXSetupW

// The files of a complete product: main program, uninstaller, a language library, shared
// data, a sample, and the DirectX library with a cabinet.
std::vector<PackageFile> ProductFiles();

// The status line of a failed installation whose code shows as `codeText` ("3",
// "1:00000020"): a system error's code is followed by the system's words for it.
std::wstring FailedStatus(const std::wstring& codeText);

// Records every call; keeps the log as text too, banners 64 characters wide.
class RecordingReporter : public TextReporter {
public:
    void SetStatus(const std::wstring& text) override;
    void SetStatusPath(const std::wstring& text) override;
    void AppendLog(const std::wstring& text, bool banner = false) override;
    void SetProgress(int percent) override;
    void ShowProgress(bool show) override;
    void BeginWaitCursor() override { calls.push_back(L"wait on"); }
    void EndWaitCursor() override { calls.push_back(L"wait off"); }
    void PumpMessages() override { ++pumps; }

    // The log split at CR LF (a last line without its end included).
    std::vector<std::wstring> lines() const;
    std::vector<std::wstring> calls;
    std::vector<int> progressValues;
    int pumps = 0;
};

} // namespace itest
