// One installation run of a package on a machine, with a reporter that only keeps the log:
// how long the whole run takes, and how long its extraction (check pass included) takes.
//
//   install_run PACKAGE MACHINE-DIR
#include "dv/language.h"
#include "install/reporter.h"
#include "install/sequence.h"
#include "startup/settings.h"
#include "startup/windowless.h"
#include "win32/internal/machine.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>

namespace {

using clock_type = std::chrono::steady_clock;

// Notes when the extraction ends: the first status change once the bar is full.
class TimingReporter : public TextReporter {
public:
    void SetStatus(const std::wstring& text) override {
        if (progress() == 100 && extractionEnd == clock_type::time_point{})
            extractionEnd = clock_type::now();
        TextReporter::SetStatus(text);
    }
    void AppendLog(const std::wstring& text, bool banner) override {
        ++lines;
        TextReporter::AppendLog(text, banner);
    }
    clock_type::time_point extractionEnd{};
    long lines = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: install_run PACKAGE MACHINE-DIR\n");
        return 2;
    }
    win32::Machine::use(argv[2]);
    dv::SetLanguage(1);
    InstallSettings settings;
    TakeProductMutex(settings);
    std::wstring error;
    if (!ReadInstallSettings(settings, error))
        return 1;
    settings.createMenuShortcut = 0;
    settings.createDesktopShortcut = 0;
    const std::string package = argv[1];
    TimingReporter page;
    InstallSequence sequence(settings, page, {}, [&package]() -> std::unique_ptr<std::istream> {
        return std::make_unique<std::ifstream>(package, std::ios::binary);
    });
    const auto start = clock_type::now();
    const std::clock_t cpuStart = std::clock();
    const bool ok = sequence.RunInstallation();
    const std::clock_t cpu = std::clock() - cpuStart;
    const auto end = clock_type::now();
    auto ms = [](clock_type::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::printf("run %.1f ms extraction %.1f ms log calls %ld result %d cpu %.1f ms\n",
                ms(end - start), ms(page.extractionEnd - start), page.lines, ok ? 1 : 0,
                1000.0 * static_cast<double>(cpu) / CLOCKS_PER_SEC);
    return ok ? 0 : 1;
}
