// The product's entry under the Uninstall key, and the run of the installed program that
// registers its document types. Both are journaled; neither stops the installation.
#pragma once

#include <string>

class InstallJournal;
class InstallReporter;
namespace dv {
class NamedMutex;
}

// The publisher's web address and support telephone number, as the uninstall entry shows them.
inline constexpr wchar_t publisherWebAddress[] = L"https://www.dravik-rodezura.example/";
inline constexpr wchar_t publisherTelephone[] = L"+33 1 45 00 00 00";

// Creates or opens HKLM\...\Uninstall\Marquetta 6 (journaled, an existing key saved first)
// and writes its twelve values in order. True when "DisplayName" and "UninstallString" were
// written; the other values never change the answer.
bool WriteUninstallEntry(InstallJournal& journal, const std::wstring& mainProgramPath,
                         const std::wstring& uninstallerPath);

// Starts the installed program with "/Register /Background" in its own folder, the product
// mutex given up for the time of the run, and waits for it. True when it ended with -10 (the
// shell is then told that associations changed). Journaled as a registration entry.
bool RunRegistration(InstallJournal& journal, dv::NamedMutex& productMutex,
                     const std::wstring& mainProgramPath, bool registryOk,
                     InstallReporter& reporter);
