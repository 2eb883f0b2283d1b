/*
 * Builds the settings around the product mutex and reports what start-up found installed, handing
 * out the version text only for an older or newer installation.
 */
#include "startup/settings.h"

InstallSettings::InstallSettings() : productMutex(dv::product_mutex_name().c_str(), false, true) {}

PreviousInstall InstallSettings::GetPreviousState(std::wstring* version) const {
    if (version && (previousState == PreviousInstall::NewerVersion ||
                    previousState == PreviousInstall::OlderVersion))
        *version = previousVersion;
    return previousState;
}
