#include "install/sequence.h"

#include "dv/language.h"
#include "dv/messages.h"
#include "dv/paths.h"
#include "dv/security.h"
#include "identity/product.h"
#include "install/directx.h"
#include "install/registration.h"
#include "install/reporter.h"
#include "install/tempfolder.h"
#include "package/archive.h"
#include "package/check.h"
#include "package/errors.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/machine.h"
#include "win32/resource.h"
#include "win32/shlwapi.h"
#include "win32/sysinfo.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

using dv::entry_kind;
using dv::notification;

// What the Users group may do with shared data: read, write, execute, delete.
constexpr win32::DWORD sharedDataAccess = 0x13019F;

constexpr win32::WORD packageResourceType = 260;
constexpr win32::WORD packageResourceName = 134;

bool fileExists(const std::wstring& path) {
    const win32::DWORD attributes = win32::GetFileAttributesW(path.c_str());
    return attributes != win32::INVALID_FILE_ATTRIBUTES &&
           !(attributes & win32::FILE_ATTRIBUTE_DIRECTORY);
}

void grantSharedAccess(const std::wstring& path) {
    dv::grant_users_access(path.c_str(), sharedDataAccess);
}

// Added to a shortcut's name while its link is written: the link takes its real name only once
// it is complete.
constexpr wchar_t stagedLinkSuffix[] = L".dv-new";

// The path of the link named `name` in the folder where `staged` was written.
bool LinkPathBeside(const std::wstring& staged, const std::wstring& name, std::wstring& link) {
    const std::size_t slash = staged.find_last_of(L'\\');
    if (slash == std::wstring::npos)
        return false;
    link = staged.substr(0, slash + 1) + name + L".lnk";
    return link.size() < win32::MAX_PATH;
}

// The failure's status line: its code, and for a system error the system's words for it,
// which say what went wrong ("There is not enough room on the disk.") where a code does not.
std::wstring failureStatus(const std::error_code& code) {
    std::wstring status = dv::FormatText(IDS_FAILURE, dv::error_code_text(code));
    if (code.category() == std::system_category())
        status += L" " + dv::get_error_text(static_cast<win32::DWORD>(code.value()), 0);
    return status;
}

} // namespace

std::unique_ptr<std::istream> OpenPackageResource() {
    return std::make_unique<dv::imemstream>(
        dv::OpenResourceStream(win32::MAKEINTRESOURCEW(packageResourceType),
                               win32::MAKEINTRESOURCEW(packageResourceName)));
}

void AppendOptionsSummary(const InstallSettings& settings, InstallReporter& log) {
    log.AppendLog(dv::FormatText(IDS_TITLE_LINE, productTitle()) + L"\r\n");
    log.AppendLog(dv::LoadText(IDS_OPTIONS), true);
    log.AppendLog(dv::FormatText(IDS_FOLDER_OPTION, dv::quoted_path(settings.installFolder)) +
                  L"\r\n");
    if (settings.createMenuShortcut)
        log.AppendLog(dv::FormatText(IDS_MENU_OPTION, dv::quoted_path(settings.shortcutFolder)) +
                      L"\r\n");
    if (settings.createDesktopShortcut)
        log.AppendLog(dv::LoadText(IDS_DESKTOP_OPTION) + L"\r\n");
}

int ProgressPercent(std::uint64_t position, std::uint64_t total) {
    if (total == 0)
        return 0;
    const double exact = static_cast<double>(position) / static_cast<double>(total) * 100.0;
    int percent = static_cast<int>(std::floor(exact + 0.5));
    // Rounding must not show a finished bar while the last bytes are still being written.
    if (percent == 100 && position < total)
        percent = 99;
    return percent;
}

InstallSequence::InstallSequence(InstallSettings& settings, InstallReporter& page,
                                 ShortcutFunction shortcut, PackageOpener package)
    : settings_(settings), page_(page), shortcut_(std::move(shortcut)),
      package_(std::move(package)) {}

void InstallSequence::BeginStep(const std::wstring& text) {
    page_.SetStatus(text);
    page_.AppendLog(text);
}

void InstallSequence::LogOutcome(bool ok) {
    page_.AppendLog(dv::LoadText(ok ? IDS_STEP_OK : IDS_STEP_FAILED) + L"\r\n");
}

void InstallSequence::EndStep(const std::wstring& text, bool ok) {
    LogOutcome(ok);
    if (!ok)
        failedSteps.push_back(text + dv::LoadText(IDS_STEP_FAILED));
}

std::wstring InstallSequence::CompletionStatus() const {
    if (failedSteps.empty())
        return dv::FormatText(IDS_CLICK_TO_CONTINUE, dv::LoadText(IDS_NEXT));
    // The product is installed, but not all of it: the status says which steps failed.
    std::wstring status;
    for (const std::wstring& step : failedSteps)
        status += (status.empty() ? L"" : L"  ") + step;
    return status;
}

bool InstallSequence::RunInstallation() {
    mainProgramPath.clear();
    uninstallerPath.clear();
    failedSteps.clear();
    page_.AppendLog(L"", true);
    page_.BeginWaitCursor();
    page_.SetStatus(dv::LoadText(IDS_PREPARING));

    std::wstring error;
    if (!PrepareTempFolder(settings_, error)) {
        const std::wstring text = dv::FormatText(IDS_FAILURE, error);
        page_.SetStatus(text);
        page_.AppendLog(text + L"\r\n");
        page_.EndWaitCursor();
        return false;
    }

    bool result = false;
    {
        const dv::path_table paths = {settings_.installFolder,
                                      dv::FormatText(IDS_SAMPLE_FOLDER, productWord()),
                                      settings_.tempFolder};
        TempFileList tempFiles(settings_.tempFolder);
        // The backups go into the run's own folder, and are gone (by WriteLog or Rollback)
        // before it is removed.
        settings_.journal.backupFolder = settings_.tempFolder;
        page_.SetProgress(0);
        page_.ShowProgress(true);

        if (!Extract(paths)) {
            settings_.journal.Rollback();
        } else {
            // Without its log the installation could never be removed: it fails, and is undone.
            // A package without an uninstaller has no place for the log, so it fails before the
            // registration run and the DirectX setup, which no rollback can take back.
            if (!uninstallerPath.empty()) {
                MakeProgramsReadOnly();
                CreateShortcuts();
                SetUpDirectX();
                WriteRegistry();
            }
            const std::error_code logError = WriteUninstallLog();
            if (logError) {
                settings_.journal.Rollback();
                page_.SetStatus(failureStatus(logError));
            } else {
                page_.SetStatus(CompletionStatus());
                result = true;
            }
        }
        settings_.journal.backupFolder.clear();
    }
    page_.EndWaitCursor();
    return result;
}

bool InstallSequence::Extract(const dv::path_table& paths) {
    std::unique_ptr<std::istream> package = package_ ? package_() : nullptr;
    if (!package)
        package = std::make_unique<dv::imemstream>();
    return dv::extract_package(*package, paths, [&](notification n) {
        notification::result answer = notification::proceed;
        if (n.get<notification::start>()) {
            answer = OnStart(*package);
        } else if (auto* begin = n.get<notification::file_begin>()) {
            answer = OnFileBegin(begin->entry);
        } else if (auto* end = n.get<notification::file_end>()) {
            answer = OnFileEnd(end->entry, end->kept);
        } else if (auto* progress = n.get<notification::progress>()) {
            answer = OnProgress(progress->position, progress->total);
        } else if (auto* failure = n.get<notification::error>()) {
            answer = OnError(failure->code);
        }
        page_.PumpMessages();
        return answer;
    });
}

notification::result InstallSequence::OnStart(std::istream& package) {
    BeginStep(dv::LoadText(IDS_PREPARING));
    // Nothing may be written from a package that would fail halfway.
    // The check reads the whole package, which takes as long as the extraction: the window
    // stays alive meanwhile, and a text run shows how far it is.
    const dv::package_check check =
        dv::check_package(package, [this](std::uint64_t done, std::uint64_t total) {
            page_.SetCheckProgress(done, total);
            page_.PumpMessages();
        });
    if (!check)
        throw std::system_error(dv::compress_error::package_check_failed, check.reason);
    package.clear();
    package.seekg(0);
    LogOutcome(true);
    return notification::proceed;
}

// A file the journal refuses to record fails the extraction with the journal's error, on the
// log line that names it.
void InstallSequence::RecordFile(const std::wstring& path, std::uint32_t kind, bool keepInPlace) {
    if (settings_.journal.RecordFile(path, kind, keepInPlace))
        return;
    const std::error_code error = dv::system_error_code(win32::GetLastError());
    const std::wstring text = dv::FormatText(IDS_COPYING, dv::quoted_path(path));
    page_.SetStatusPath(text);
    page_.AppendLog(text);
    throw dv::file_error(error, path, "the file cannot be recorded");
}

notification::result InstallSequence::OnFileBegin(const dv::package_entry& entry) {
    const std::wstring& target = entry.destination;
    InstallJournal& journal = settings_.journal;
    bool keepInPlace = false;
    switch (static_cast<entry_kind>(entry.kind)) {
    case entry_kind::main_program:
        mainProgramPath = target;
        break;
    case entry_kind::uninstaller:
        uninstallerPath = target;
        break;
    case entry_kind::shared_data:
        // Shared data belongs to every installed product of the publisher: an existing file
        // is never replaced. One the earlier installation wrote is known already; another is
        // recorded as kept. A file the earlier installation wrote but that is gone now is
        // written again rather than left missing.
        if (fileExists(target)) {
            if (settings_.previousState == PreviousInstall::None ||
                !journal.ContainsInstalledFile(target)) {
                RecordFile(target, entry.kind, true);
                journal.CloseEntry(true);
            } else {
                // Known from the earlier log, so not recorded again; a rollback must still
                // take the grant back.
                journal.RecordAccessChange(target);
            }
            grantSharedAccess(target);
            return notification::skip;
        }
        keepInPlace = true;
        break;
    case entry_kind::sample:
        if (settings_.previousState == PreviousInstall::OlderVersion)
            return notification::skip;
        break;
    case entry_kind::redistributable:
        // The setup library is loaded from the temporary folder and the pieces are handed to
        // it: each is made as a new file and held unchangeable from its writing to the end of
        // the run, so what is loaded and read is what the package holds.
        if (TempFileList* list = TempFileList::current())
            list->Add(target);
        break;
    default:
        break;
    }
    const std::wstring text = dv::FormatText(IDS_COPYING, dv::quoted_path(target));
    const bool temporary = entry.kind == static_cast<std::uint32_t>(entry_kind::redistributable);
    if (!temporary)
        RecordFile(target, entry.kind, keepInPlace);
    page_.SetStatusPath(text);
    page_.AppendLog(text);
    return temporary ? notification::keep : notification::proceed;
}

notification::result InstallSequence::OnFileEnd(const dv::package_entry& entry,
                                                win32::HANDLE kept) {
    if (kept) {
        if (TempFileList* list = TempFileList::current())
            list->Hold(kept);
        else
            win32::CloseHandle(kept);
    }
    if (entry.kind == static_cast<std::uint32_t>(entry_kind::shared_data))
        grantSharedAccess(entry.destination);
    if (entry.kind != static_cast<std::uint32_t>(entry_kind::redistributable))
        settings_.journal.CloseEntry(true);
    LogOutcome(true);
    return notification::proceed;
}

notification::result InstallSequence::OnProgress(std::uint64_t position, std::uint64_t total) {
    page_.SetProgress(ProgressPercent(position, total));
    return notification::proceed;
}

notification::result InstallSequence::OnError(const std::error_code& code) {
    settings_.journal.CloseEntry(false);
    LogOutcome(false);
    page_.SetStatus(failureStatus(code));
    return notification::cancel;
}

void InstallSequence::MakeProgramsReadOnly() {
    for (const std::wstring* path : {&mainProgramPath, &uninstallerPath}) {
        const win32::DWORD attributes = win32::GetFileAttributesW(path->c_str());
        if (attributes != win32::INVALID_FILE_ATTRIBUTES)
            win32::SetFileAttributesW(path->c_str(), attributes | win32::FILE_ATTRIBUTE_READONLY);
    }
}

void InstallSequence::CreateShortcuts() {
    if (!settings_.createMenuShortcut && !settings_.createDesktopShortcut)
        return;
    const std::wstring step = dv::LoadText(IDS_SHORTCUTS);
    BeginStep(step);
    InstallJournal& journal = settings_.journal;
    bool ok = true;
    auto make = [&](int which, const std::wstring& folder, const std::wstring& target,
                    const std::wstring& name) {
        journal.RecordShortcut(which, folder);
        // The link is written whole under a name of its own beside its place, and replaces the
        // earlier one only then: a link that cannot be written leaves the earlier one.
        std::wstring staged, link;
        if (shortcut_ && shortcut_(target, folder, name + stagedLinkSuffix, &staged) &&
            LinkPathBeside(staged, name, link) && journal.PlaceShortcut(staged, link)) {
            journal.CloseEntry(true, link);
        } else {
            if (!staged.empty()) {
                win32::SetFileAttributesW(staged.c_str(), win32::FILE_ATTRIBUTE_NORMAL);
                win32::DeleteFileW(staged.c_str());
            }
            journal.CloseEntry(false);
            ok = false;
        }
    };
    const std::wstring title = productTitle();
    if (settings_.createMenuShortcut) {
        make(0, settings_.shortcutFolder, mainProgramPath, title);
        make(1, settings_.shortcutFolder, uninstallerPath,
             dv::FormatText(IDS_UNINSTALL_LINK, productWord()));
    }
    if (settings_.createDesktopShortcut) {
        wchar_t desktop[win32::MAX_PATH] = {};
        win32::HWND owner = page_.OwnerWindow();
        if (!win32::SHGetSpecialFolderPathW(owner, desktop, win32::CSIDL_COMMON_DESKTOPDIRECTORY,
                                            false) &&
            !win32::SHGetSpecialFolderPathW(owner, desktop, win32::CSIDL_DESKTOPDIRECTORY, false))
            desktop[0] = L'\0';
        make(2, desktop, mainProgramPath, title);
    }
    EndStep(step, ok);
}

void InstallSequence::SetUpDirectX() {
    DirectXSetupLoader loader(settings_.tempFolder);
    if (!loader.is_loaded())
        return;
    if (settings_.previousState != PreviousInstall::SameVersion) {
        for (const JournalEntry& earlier : settings_.journal.previousEntries)
            if (earlier.kind == JournalEntry::directx_setup && earlier.succeeded)
                return;
    }
    settings_.journal.RecordDirectXSetup();
    const std::wstring text = dv::LoadText(IDS_DIRECTX);
    BeginStep(text);
    const bool ok = loader.run(page_.OwnerWindow(), [this] { page_.PumpMessages(); });
    settings_.journal.CloseEntry(ok, text);
    EndStep(text, ok);
}

void InstallSequence::WriteRegistry() {
    const std::wstring step = dv::LoadText(IDS_REGISTRY);
    BeginStep(step);
    const bool registryOk =
        WriteUninstallEntry(settings_.journal, mainProgramPath, uninstallerPath);
    const bool registrationOk = RunRegistration(settings_.journal, settings_.productMutex,
                                                mainProgramPath, registryOk, page_);
    EndStep(step, registrationOk);
}

win32::DWORD InstallSequence::WriteLogFile(const std::wstring& logPath) {
    if (settings_.journal.WriteLog(logPath, settings_.installFolder, settings_.shortcutFolder))
        return 0;
    const win32::DWORD error = win32::GetLastError();
    return error ? error : win32::ERROR_WRITE_FAULT; // a failure without a code still fails
}

std::error_code InstallSequence::WriteUninstallLog() {
    BeginStep(dv::LoadText(IDS_LOG_WRITING));
    wchar_t logPath[win32::MAX_PATH];
    std::size_t n = std::min<std::size_t>(uninstallerPath.size(), win32::MAX_PATH - 1);
    std::wmemcpy(logPath, uninstallerPath.data(), n);
    logPath[n] = L'\0';
    // No uninstaller, no place for its log.
    win32::DWORD error = win32::ERROR_FILE_NOT_FOUND;
    if (!uninstallerPath.empty() && win32::PathRemoveFileSpecW(logPath)) {
        error = win32::ERROR_FILENAME_EXCED_RANGE;
        if (win32::PathAppendW(logPath, L"Uninstall.ulog"))
            error = WriteLogFile(logPath);
    }
    LogOutcome(error == 0);
    return error ? std::error_code(static_cast<int>(error), std::system_category())
                 : std::error_code();
}
