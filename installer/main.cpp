// InstallMarquetta6.05f.exe. Its static start runs in a fixed order (dv/startup.h): the
// system check before anything else, so that an unsupported system never counts as a running
// installer; the process's unit in the instance counter (linked from dv_static_start); the
// run-time locale check; then the application object, whose InitInstance does the rest.
#include "dv/startup.h"
#include "installer/CInstallApp.h"
#include "startup/static_checks.h"
#include "ui/application.h"
#include "win32/process.h"
#include "win32/window.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

struct SystemCompatibilityCheck {
    SystemCompatibilityCheck() {
        if (const auto failure = CheckSystemCompatibility()) {
            // No application exists yet: no owner, and the system's own caption.
            win32::MessageBoxW(nullptr, failure->text.c_str(), nullptr, failure->style);
            win32::ExitProcess(static_cast<win32::UINT>(failure->exitCode));
        }
    }
};

struct RuntimeLocaleCheck {
    RuntimeLocaleCheck() {
        if (const auto failure = CheckRuntimeLocale()) {
            win32::MessageBoxW(nullptr, failure->text.c_str(), nullptr, failure->style);
            // The run-time's exit, not ExitProcess: the static objects already made end
            // normally, so the instance counter gets this process's unit back.
            std::exit(failure->exitCode);
        }
    }
};

__attribute__((init_priority(DV_INIT_PRIORITY_SYSTEM_CHECK)))
SystemCompatibilityCheck systemCompatibilityCheck;
__attribute__((init_priority(DV_INIT_PRIORITY_LOCALE_CHECK))) RuntimeLocaleCheck runtimeLocaleCheck;

CInstallApp theApp;

} // namespace

// The installer takes no arguments. The wizard needs a display; without one the person is
// told why nothing opened and what installs without windows.
int main(int argc, char** argv) {
    if (!ui::StartHost()) {
        std::string_view name = argc > 0 && argv[0] ? argv[0] : "installer";
        name.remove_prefix(name.rfind('/') + 1); // npos + 1 is 0: no folder
        std::fprintf(stderr,
                     "%.*s: %s.\n"
                     "The installer's wizard needs a window system. To install without windows,"
                     " use dvinstall (dvinstall --help lists its options).\n",
                     static_cast<int>(name.size()), name.data(), ui::NoDisplayReason().c_str());
        return 1;
    }
    return ui::RunApplication(argc, argv);
}
