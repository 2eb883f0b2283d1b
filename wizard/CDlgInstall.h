// The progress page (page 4, template 135): the summary of the options before the run, then
// the installation's course in the status line, the progress bar and the log. It is the
// installation run's reporter, so the wizard runs the same sequence the unattended installer
// does.
#pragma once

#include "install/reporter.h"
#include "install/sequence.h"
#include "wizard/CWizardPage.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class CDlgInstall : public CWizardPage, public InstallReporter {
public:
    CDlgInstall();
    void SetTexts() override;

    // The installation sequence; true when the product was installed.
    bool RunInstallation();

    // The package the next runs install (by default the program's own, type 260 name 134)
    // and the shortcut writer they use; tests give their own.
    void SetPackage(PackageOpener package);
    void SetShortcutWriter(ShortcutFunction shortcut);
    // How often a run serves the window and refreshes the page (by default every 4 ms and
    // every 100 ms); tests that watch every step set both to 0.
    void SetPace(std::chrono::milliseconds pump, std::chrono::milliseconds refresh);

    // InstallReporter, over the page's controls.
    void SetStatus(const std::wstring& text) override;
    void SetStatusPath(const std::wstring& text) override;
    void AppendLog(const std::wstring& text, bool banner = false) override;
    void SetProgress(int percent) override;
    void ShowProgress(bool show) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void PumpMessages() override;
    win32::HWND OwnerWindow() override;

    // Full paths of the installed main program and uninstaller, known after a run.
    std::wstring mainProgramPath;
    std::wstring uninstallerPath;
    // The later steps that failed in the last run (InstallSequence::failedSteps).
    std::vector<std::wstring> failedSteps;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(ui::DataExchange& dx) override;

private:
    void ShowStatusPath(const std::wstring& text);
    void WriteLog(const std::wstring& text);
    // Shows what the run reported since the last refresh.
    void ShowPending();

    ui::Edit logEdit;
    ui::ProgressCtrl progressBar;
    PackageOpener package_;
    ShortcutFunction shortcut_;
    // One per BeginWaitCursor not yet ended: the run's steps nest their own inside its.
    std::deque<ui::WaitCursor> waitCursors_;
    // During a run, the bar position, path and log lines reported between two refreshes of
    // the page: the run reports hundreds a second, more than anyone can read or a screen
    // shows, and each shown one is measured, laid out and painted. The last position and path
    // and every line are shown at the next refresh, before a message box and when the run
    // ends.
    bool running_ = false;
    std::optional<int> pendingBar_;
    std::optional<std::wstring> pendingPath_;
    std::wstring pendingLog_;
    std::chrono::steady_clock::time_point lastRefresh_{};
    std::chrono::steady_clock::time_point lastPump_{};
    std::chrono::milliseconds pumpInterval_;
    std::chrono::milliseconds refreshInterval_;
};
