// A DirectX setup library for the tests, with the three entry points. What it reports and
// returns comes from the environment of the process that loads it:
//   DV_DSETUP_VERSION, DV_DSETUP_REVISION  the version pair (default 0x40009 and 903)
//   DV_DSETUP_STATUS                       the setup's status (default 0)
//   DV_DSETUP_RECORD                       a host file that receives one line per call
// Built without DirectXSetupW when DV_DSETUP_WITHOUT_SETUP is defined.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Callback = std::uint32_t (*)(std::uint32_t, std::uint32_t, wchar_t*, wchar_t*, void*);
Callback callback = nullptr;

long setting(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtol(value, nullptr, 0) : fallback;
}

void record(const std::string& line) {
    if (const char* file = std::getenv("DV_DSETUP_RECORD"))
        if (std::FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int DirectXSetupGetVersion(std::uint32_t* version,
                                                                  std::uint32_t* revision) {
    *version = static_cast<std::uint32_t>(setting("DV_DSETUP_VERSION", 0x40009));
    *revision = static_cast<std::uint32_t>(setting("DV_DSETUP_REVISION", 903));
    return 1;
}

__attribute__((visibility("default"))) int DirectXSetupSetCallback(Callback function) {
    callback = function;
    record("callback");
    return 0;
}

#ifndef DV_DSETUP_WITHOUT_SETUP
__attribute__((visibility("default"))) int DirectXSetupW(void* owner, wchar_t* root,
                                                         std::uint32_t flags) {
    std::string line = "setup owner=" + std::to_string(owner != nullptr) +
                       " flags=" + std::to_string(flags) + " root=";
    for (const wchar_t* p = root; p && *p; ++p)
        line += static_cast<char>(*p);
    if (callback) {
        // A progress report, then a question the library would show.
        std::uint32_t progress = callback(18, 0, nullptr, nullptr, nullptr);
        std::uint32_t question = callback(3, 4, nullptr, nullptr, nullptr);
        line += " answers=" + std::to_string(progress) + "," + std::to_string(question);
    }
    record(line);
    return static_cast<int>(setting("DV_DSETUP_STATUS", 0));
}
#endif
}
