// The windowless half of start-up: the checks made before the wizard opens (product mutex,
// administrator rights, running product), the choice of the interface language, and the
// installation settings filled from the machine (what is installed, the earlier uninstall
// log, the default folders and options). The application object and the unattended
// installer call these in the same order; the messages are theirs to show.
#pragma once

#include <string>

class InstallSettings;

// The product's main program, as the package installs it.
inline constexpr wchar_t mainProgramFileName[] = L"Marquetta.exe";

// Takes the product mutex without waiting. False when another installer holds it.
bool TakeProductMutex(InstallSettings& settings);
// Whether the user runs with administrator rights.
bool HasAdministratorRights();
// Whether the product (or another installer) runs beside this one: the instance counter
// holds more than this process's own unit. False when the counter is not available.
bool ProductIsRunning();

// The language of the interface: the user's default among the supported ones, then the
// language of the earlier installation ("DvLanguage" of its uninstall key) when it is one of
// the product's, and English when the chosen one has no installer texts.
void ChooseInstallerLanguage();

// What the installed-product locator found.
struct InstalledProduct {
    bool installed = false;
    std::wstring mainProgramPath; // empty when the installation names no existing program
};
// Looks for the product's uninstall key: none means not installed. With the key, the main
// program is "DisplayIcon" without its icon index, else "Marquetta.exe" in the folder of
// "UninstallString", whichever exists on disk. False, with `error` set, when the key cannot
// be read.
bool LocateInstalledProduct(InstalledProduct& found, std::wstring& error);

// Fills the settings as start-up does after its checks: the earlier installation and its
// version, the earlier uninstall log (into the journal, with its folders), the default
// folders and the default options. False, with `error` set, when the installed product
// cannot be located or its version read; start-up then ends.
bool ReadInstallSettings(InstallSettings& settings, std::wstring& error);
