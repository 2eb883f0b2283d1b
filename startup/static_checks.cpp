/*
 * Turns facts about the processor, the Windows version and the run-time locale into either a
 * refusal to start or nothing. compatibility_failure and locale_failure decide from the facts
 * passed to them. The two Check functions gather those facts from the system and pass them on.
 */
#include "startup/static_checks.h"

#include "win32/crtlocale.h"

#include <cwchar>
#include <locale>
#include <stdexcept>

namespace {

StartFailure incompatible(const wchar_t* text) {
    return {text, CompatibilityStyle, CompatibilityExitCode};
}

} // namespace

std::optional<StartFailure> compatibility_failure(bool sse2,
                                                  const win32::OSVERSIONINFOEXW* version) {
    if (!sse2)
        return incompatible(CompatibilityText);
    if (!version)
        return incompatible(L"GetVersionEx() failed");
    // Only major version 5 is examined further: 6.1 passes at once, while 5.0 falls to the default
    // and is reported as unknown.
    if (version->dwMajorVersion != 5)
        return std::nullopt;
    switch (version->dwMinorVersion) {
    case 1:
        // For example, 5.1 with service pack 2 is refused with the three-language text.
        if (version->wServicePackMajor >= 3)
            return std::nullopt;
        return incompatible(CompatibilityText);
    case 2:
        if (version->wServicePackMajor >= 2)
            return std::nullopt;
        return incompatible(CompatibilityText);
    default:
        return incompatible(L"Unknown System Version");
    }
}

std::optional<StartFailure> CheckSystemCompatibility() {
    const bool sse2 = win32::IsProcessorFeaturePresent(win32::PF_XMMI64_INSTRUCTIONS_AVAILABLE);
    // Without SSE2 the version is never asked for, because the decision refuses on that first test
    // anyway.
    if (!sse2)
        return compatibility_failure(false, nullptr);
    // The size must be that of the extended record so that GetVersionExW also fills the
    // service-pack fields.
    win32::OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    return compatibility_failure(true, win32::GetVersionExW(&version) ? &version : nullptr);
}

std::optional<StartFailure> locale_failure(bool classification, bool pathConversion) {
    if (classification && pathConversion)
        return std::nullopt;
    return StartFailure{L"Initialization Error", LocaleFailureStyle, LocaleFailureExitCode};
}

std::optional<StartFailure> CheckRuntimeLocale() {
    // Starts as the classic locale so that a host which cannot build the user's locale still
    // leaves a locale whose facets can be tested.
    std::locale user = std::locale::classic();
    try {
        user = win32::crt_locale("");
    } catch (const std::runtime_error&) {
        // The Windows runtime always has the user's locale; a host without it is no reason
        // to refuse the installation.
    }
    return locale_failure(std::has_facet<std::ctype<char>>(user),
                          std::has_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(user));
}
