// The checks of the static start that may refuse to run the installer: the system's
// compatibility (first of all static initialisers) and the run-time locale (after the
// instance counter). Each gives what to show and the exit code, or nothing when the
// installer may go on; the caller shows the message box without owner and with the system's
// default caption, then ends the process (ExitProcess for the compatibility check, the
// run-time's exit for the locale check, so the instance counter gets its unit back).
#pragma once

#include "win32/sysinfo.h"
#include "win32/types.h"

#include <optional>
#include <string>

struct StartFailure {
    std::wstring text;
    win32::UINT style = 0; // message box style
    int exitCode = 0;
};

// The message of an unsupported system, in the three languages of the publisher.
inline constexpr wchar_t CompatibilityText[] =
    L"This Version is not compatible with your Configuration.\n\n"
    L"Cette version n'est pas compatible avec votre configuration.\n\n"
    L"Diese Version ist nicht mit Ihrer Konfiguration kompatibel.";
inline constexpr win32::UINT CompatibilityStyle = 0x10; // MB_ICONERROR
inline constexpr int CompatibilityExitCode = 1;
// MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND
inline constexpr win32::UINT LocaleFailureStyle = 0x12010;
inline constexpr int LocaleFailureExitCode = -11;

// The decision from the facts: SSE2 first; then the version record (null when GetVersionExW
// failed). Any major version but 5 passes; 5.1 needs service pack 3, 5.2 service pack 2,
// and every other 5.x is unknown.
std::optional<StartFailure> compatibility_failure(bool sse2,
                                                  const win32::OSVERSIONINFOEXW* version);
// The same, asking the system (IsProcessorFeaturePresent, GetVersionExW).
std::optional<StartFailure> CheckSystemCompatibility();

// The decision from the run-time locale of the user's settings: its 8-bit classification
// and the path conversion must both be there.
std::optional<StartFailure> locale_failure(bool classification, bool pathConversion);
// The same for the run-time's locale of the user's own settings. A locale the host does not
// have stands as the classic one, as it does for the user-interface language, so only a
// locale without those facets fails.
std::optional<StartFailure> CheckRuntimeLocale();
