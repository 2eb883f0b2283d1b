/*
 * Returns the settings by casting the application object to InstallSettings, printing to stderr
 * and aborting when the cast fails.
 */
#include "wizard/the_settings.h"

#include "startup/settings.h"
#include "ui/application.h"

#include <cstdio>
#include <cstdlib>

InstallSettings& TheSettings() {
    auto* settings = dynamic_cast<InstallSettings*>(ui::App::Get());
    if (!settings) {
        std::fputs("the wizard runs without an application object holding the settings\n", stderr);
        std::abort();
    }
    return *settings;
}
