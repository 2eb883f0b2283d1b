// The installation run: the temporary folder, the extraction of the package with every file
// journaled, the read-only programs, the shortcuts, the DirectX runtime setup, the uninstall
// entry and registration run, and the uninstall log. It shows its course to an
// InstallReporter (the progress page) and leaves the settings' journal as the record.
#pragma once

#include "package/extract.h"
#include "win32/types.h"

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

class InstallSettings;
class InstallReporter;

// Writes a shell link to `target` in `linkFolder` (named `linkName`, else after the target)
// and gives its path; true when the link file was written.
using ShortcutFunction =
    std::function<bool(const std::wstring& target, const std::wstring& linkFolder,
                       const std::optional<std::wstring>& linkName, std::wstring* linkPath)>;
// Opens the package for one run; an empty or damaged stream fails the extraction.
using PackageOpener = std::function<std::unique_ptr<std::istream>()>;

// The package attached to the running program (resource type 260, name 134), read in place.
std::unique_ptr<std::istream> OpenPackageResource();

// The summary of the chosen options that the progress page shows before the run: the title
// line, the options banner, the folder and the shortcuts.
void AppendOptionsSummary(const InstallSettings& settings, InstallReporter& log);

class InstallSequence {
public:
    InstallSequence(InstallSettings& settings, InstallReporter& page, ShortcutFunction shortcut,
                    PackageOpener package = OpenPackageResource);

    // True when the product was installed (`failedSteps` names the later steps that failed);
    // false when the run failed and was undone: the temporary folder, the extraction or the
    // uninstall log (an installation without its log could not be removed). The status line
    // then shows the failure. May be called again after a failure.
    bool RunInstallation();

    // The handlers of the extraction's notifications.
    dv::notification::result OnStart(std::istream& package);
    // Journals a package file before its write; throws the journal's refusal as a file error.
    void RecordFile(const std::wstring& path, std::uint32_t kind, bool keepInPlace);
    dv::notification::result OnFileBegin(const dv::package_entry& entry);
    // `kept`: the handle of a file held until the run ends (a redistributable piece), or null.
    dv::notification::result OnFileEnd(const dv::package_entry& entry,
                                       win32::HANDLE kept = nullptr);
    dv::notification::result OnProgress(std::uint64_t position, std::uint64_t total);
    dv::notification::result OnError(const std::error_code& code);

    // Full target paths of the main program and the uninstaller, set during extraction.
    std::wstring mainProgramPath;
    std::wstring uninstallerPath;
    // The steps after the extraction that failed in an installation that still completed
    // (shortcuts, DirectX setup, registry), each as its log line ends: "Shortcuts
    // Creation...Failed". The status line shows them instead of the invitation to go on.
    std::vector<std::wstring> failedSteps;

private:
    bool Extract(const dv::path_table& paths);
    void MakeProgramsReadOnly();
    void CreateShortcuts();
    void SetUpDirectX();
    void WriteRegistry();
    // The error that kept the uninstall log from being written; none when it was.
    std::error_code WriteUninstallLog();
    win32::DWORD WriteLogFile(const std::wstring& logPath);
    // Shows `text` on the status line and adds it to the log (the start of a step's line).
    void BeginStep(const std::wstring& text);
    void LogOutcome(bool ok);
    // Ends the line of a step after the extraction; a failure is kept for the status.
    void EndStep(const std::wstring& text, bool ok);
    // What the status line says once the product is installed.
    std::wstring CompletionStatus() const;

    InstallSettings& settings_;
    InstallReporter& page_;
    ShortcutFunction shortcut_;
    PackageOpener package_;
};

// The progress shown for `position` of `total`: rounded to the nearest percent, but never 100
// before the end.
int ProgressPercent(std::uint64_t position, std::uint64_t total);
