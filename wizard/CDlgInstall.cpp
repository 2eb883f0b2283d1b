#include "wizard/CDlgInstall.h"

#include "dv/messages.h"
#include "dv/shell.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "wizard/layout.h"
#include "wizard/navigation.h"
#include "wizard/pages.h"
#include "wizard/the_settings.h"

#include <utility>

namespace {
// Ten refreshes a second still read as a live page, at a fraction of the layout and painting
// of the hundreds of paths, lines and bar positions the run reports: the toolkit paints a
// frame for each change it is given, up to sixty a second.
constexpr std::chrono::milliseconds kRefreshInterval{100};
// The window is served 250 times a second at most: each time, asking the toolkit whether
// anything waits polls the display's connection, and a run sends thousands of notifications.
constexpr std::chrono::milliseconds kPumpInterval{4};
} // namespace

CDlgInstall::CDlgInstall()
    : CWizardPage(wizard::ProgressPage), package_(OpenPackageResource),
      shortcut_([](const std::wstring& target, const std::wstring& linkFolder,
                   const std::optional<std::wstring>& linkName, std::wstring* linkPath) {
          return dv::create_shortcut(target, linkFolder, linkName, linkPath);
      }),
      pumpInterval_(kPumpInterval), refreshInterval_(kRefreshInterval) {}

bool CDlgInstall::OnInitDialog() {
    CWizardPage::OnInitDialog();
    progressBar.SetRange32(0, 100);
    progressBar.ShowWindow(win32::SW_HIDE);
    return true;
}

void CDlgInstall::SetTexts() {
    SetStatus(wizard::page_status_text(wizard::ProgressPage));
}

void CDlgInstall::DoDataExchange(ui::DataExchange& dx) {
    CWizardPage::DoDataExchange(dx);
    dx.Control(IDC_LOG, logEdit);
    dx.Control(IDC_PROGRESS, progressBar);
    const InstallSettings& settings = TheSettings();
    // Once installed, the page keeps the installation's log, also when the user comes back.
    if (dx.Saving() || settings.installationDone)
        return;
    logEdit.SetWindowText(L"");
    AppendOptionsSummary(settings, *this);
    // The summary is read from its title down. Bounded by the lines, in case the edit cannot
    // scroll back all the way.
    for (int lines = logEdit.GetLineCount(); lines > 0 && logEdit.GetFirstVisibleLine() != 0;
         --lines)
        logEdit.LineScroll(-1);
}

bool CDlgInstall::RunInstallation() {
    InstallSequence sequence(TheSettings(), *this, shortcut_, package_);
    running_ = true;
    lastRefresh_ = {};
    lastPump_ = {};
    struct Finish {
        CDlgInstall& page;
        ~Finish() {
            page.ShowPending();
            page.running_ = false;
        }
    } finish{*this};
    const bool installed = sequence.RunInstallation();
    mainProgramPath = sequence.mainProgramPath;
    uninstallerPath = sequence.uninstallerPath;
    failedSteps = sequence.failedSteps;
    return installed;
}

void CDlgInstall::SetPace(std::chrono::milliseconds pump, std::chrono::milliseconds refresh) {
    pumpInterval_ = pump;
    refreshInterval_ = refresh;
}

void CDlgInstall::SetPackage(PackageOpener package) {
    package_ = std::move(package);
}

void CDlgInstall::SetShortcutWriter(ShortcutFunction shortcut) {
    shortcut_ = std::move(shortcut);
}

void CDlgInstall::SetStatus(const std::wstring& text) {
    // A path reported earlier must not replace this text at the next refresh.
    pendingPath_.reset();
    // The run reports many times a second: a status already shown is not set again, as the
    // toolkit would lay the label out and repaint it for nothing.
    if (ui::Window* status = GetDlgItem(IDC_STATUS); status && status->GetWindowText() != text)
        status->SetWindowText(text);
}

void CDlgInstall::SetStatusPath(const std::wstring& text) {
    if (running_)
        pendingPath_ = text;
    else
        ShowStatusPath(text);
}

void CDlgInstall::ShowStatusPath(const std::wstring& text) {
    ui::Window* status = GetDlgItem(IDC_STATUS);
    if (!status)
        return;
    ui::RECT client{};
    status->GetClientRect(&client);
    const ui::TextMeter measure(*status);
    SetStatus(
        wizard::compact_path(text, client.right - client.left, [&measure](std::wstring_view s) {
            return static_cast<int>(measure(std::wstring(s)).cx);
        }));
}

void CDlgInstall::AppendLog(const std::wstring& text, bool banner) {
    const bool isBanner = IsBanner(text, banner);
    if (running_ && !isBanner) {
        pendingLog_ += text;
        return;
    }
    // A banner is measured against the log as it stands, so the lines before it go first.
    if (!pendingLog_.empty())
        WriteLog(std::exchange(pendingLog_, {}));
    std::wstring line = text;
    if (isBanner) {
        ui::RECT client{};
        logEdit.GetClientRect(&client);
        const ui::DWORD margins = logEdit.GetMargins();
        const int available = wizard::banner_width(client.right - client.left,
                                                   win32::LOWORD(margins), win32::HIWORD(margins));
        const ui::TextMeter measure(logEdit);
        line = wizard::make_banner(text, available, [&measure](std::wstring_view s) {
            return static_cast<int>(measure(std::wstring(s)).cx);
        });
    }
    WriteLog(line);
}

void CDlgInstall::WriteLog(const std::wstring& line) {
    // Always at the end, whatever the user selected in the log meanwhile. One scroll to the
    // caret is enough: each asks the log to lay its lines out again.
    logEdit.SetSel(0x7FFFFFFF, -1, true);
    logEdit.ScrollCaret();
    logEdit.ReplaceSel(line, false);
    logEdit.LineScroll(1);
}

void CDlgInstall::SetProgress(int percent) {
    if (running_)
        pendingBar_ = percent;
    else
        progressBar.SetPos(percent);
}

void CDlgInstall::ShowProgress(bool show) {
    // Shown with the position the run set last, not the one of an earlier run.
    if (pendingBar_)
        progressBar.SetPos(*std::exchange(pendingBar_, std::nullopt));
    progressBar.ShowWindow(show ? win32::SW_SHOW : win32::SW_HIDE);
}

void CDlgInstall::BeginWaitCursor() {
    waitCursors_.emplace_back();
}

void CDlgInstall::EndWaitCursor() {
    if (!waitCursors_.empty())
        waitCursors_.pop_back();
}

void CDlgInstall::PumpMessages() {
    if (running_) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPump_ < pumpInterval_)
            return;
        lastPump_ = now;
        // The first change of a run shows at once; the next ones at most once an interval.
        if ((pendingBar_ || pendingPath_ || !pendingLog_.empty()) &&
            now - lastRefresh_ >= refreshInterval_) {
            ShowPending();
            lastRefresh_ = now;
        }
    }
    dv::pump_messages();
}

void CDlgInstall::ShowPending() {
    if (pendingBar_)
        progressBar.SetPos(*std::exchange(pendingBar_, std::nullopt));
    if (pendingPath_)
        ShowStatusPath(*std::exchange(pendingPath_, std::nullopt));
    if (!pendingLog_.empty())
        WriteLog(std::exchange(pendingLog_, {}));
}

win32::HWND CDlgInstall::OwnerWindow() {
    // A message box is about to speak of the run: the page shows where it stands.
    ShowPending();
    return GetSafeHwnd();
}
