// dvinstall: the installer's start-up and installation run without windows, on a machine.
// It prints the log the progress page would show, then the status line.
//
// Its exit codes are listed in its help (exitCodes below).

#include "dv/folder_browser.h"
#include "dv/language.h"
#include "dv/messages.h"
#include "dv/paths.h"
#include "dv/shell.h"
#include "dv/sync.h"
#include "identity/product.h"
#include "install/reporter.h"
#include "install/sequence.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "startup/static_checks.h"
#include "startup/windowless.h"
#include "tools/cli.h"
#include "tools/language_option.h"
#include "tools/progress_bar.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr int exitInstalled = 0;
constexpr int exitFailed = 1;
constexpr int exitStartupEnded = 3;
constexpr int exitStepFailed = 4;

constexpr char exitCodes[] =
    "Exit codes:\n"
    "  0  installed\n"
    "  1  the installation failed and was undone (also when its uninstall log could not be\n"
    "     written)\n"
    "  2  a usage error: a bad option or value, a package that cannot be read\n"
    "  3  start-up ended before the installation: an unsupported system, another installer\n"
    "     running, no administrator rights, the product running, a newer version installed,\n"
    "     the installed product unreadable\n"
    "  4  installed, but a later step failed (shortcuts, DirectX setup, registry: the status\n"
    "     line names them)\n";

// Log lines as a terminal shows them: CR LF becomes LF.
std::string forTerminal(const std::wstring& text) {
    std::string out;
    for (char c : win32::to_utf8(text))
        if (c != '\r')
            out += c;
    return out;
}

// The log as it grows, on standard output; banners 64 characters wide. On a terminal the
// progress page's bar shows under the log, on standard error.
class ConsoleReporter : public TextReporter {
public:
    void AppendLog(const std::wstring& text, bool banner) override {
        const std::size_t before = log_.size();
        TextReporter::AppendLog(text, banner);
        out_.write(forTerminal(log_.substr(before)));
    }
    void SetProgress(int percent) override {
        TextReporter::SetProgress(percent);
        out_.progress(static_cast<std::uint64_t>(std::clamp(percent, 0, 100)), 100);
    }
    void SetCheckProgress(std::uint64_t done, std::uint64_t total) override {
        out_.progress(static_cast<std::uint64_t>(ProgressPercent(done, total)), 100);
    }

private:
    tools::text_with_progress out_{stdout, stderr, "", tools::progress_units::steps};
};

int startupEnded(const std::wstring& message) {
    std::cerr << "dvinstall: " << forTerminal(message) << "\n";
    return exitStartupEnded;
}

struct Options {
    std::optional<std::string> machine, folder, shortcutFolder, language, package;
    bool noMenuShortcut = false, noDesktopShortcut = false;
};

int install(const Options& options) {
    // Everything below works on the chosen machine: the settings open its product mutex, and
    // this process counts in its instance counter like the installer does from its start.
    if (options.machine)
        win32::Machine::use(*options.machine);
    // Checked on the machine, whose language state it needs.
    const std::optional<dv::LanguageIndex> language =
        options.language ? std::optional(ParseLanguageOption(*options.language)) : std::nullopt;
    // The installer's static start: the system first, then this process's unit in the
    // instance counter, then the run-time locale.
    if (const auto failure = CheckSystemCompatibility())
        return startupEnded(failure->text);
    dv::instance_counter().register_instance();
    if (const auto failure = CheckRuntimeLocale())
        return startupEnded(failure->text);
    InstallSettings settings;

    const bool first = TakeProductMutex(settings);
    ChooseInstallerLanguage();
    if (language)
        dv::SetLanguage(*language);
    if (!first)
        return startupEnded(dv::LoadText(IDS_ANOTHER_INSTALLATION));
    if (!HasAdministratorRights())
        return startupEnded(dv::LoadText(IDS_NEED_ADMINISTRATOR));
    if (ProductIsRunning())
        return startupEnded(dv::FormatText(IDS_CLOSE_PRODUCT, productWord()));
    std::wstring error;
    if (!ReadInstallSettings(settings, error))
        return startupEnded(error);
    if (settings.previousState == PreviousInstall::NewerVersion)
        return startupEnded(dv::FormatText(IDS_NEWER_INSTALLED, settings.previousVersion));

    if (options.folder) {
        // A relative folder would install under this process's current folder.
        const std::wstring folder = win32::from_utf8(*options.folder);
        if (!dv::is_full_path(folder))
            throw cli::UsageError("--folder needs a full Windows path (C:\\... or "
                                  "\\\\server\\share\\...), not \"" +
                                  *options.folder + "\"");
        settings.installFolder = folder;
    }
    if (options.shortcutFolder) {
        // As on the shortcut page: a relative folder lies below the Start Menu.
        settings.shortcutFolder =
            dv::folder_below(dv::start_menu_folder(), win32::from_utf8(*options.shortcutFolder));
        if (settings.shortcutFolder.empty())
            throw cli::UsageError("--shortcut-folder is too long once placed below the Start "
                                  "Menu: \"" +
                                  *options.shortcutFolder + "\"");
    }
    settings.createMenuShortcut = !options.noMenuShortcut;
    settings.createDesktopShortcut = !options.noDesktopShortcut;

    PackageOpener package = OpenPackageResource;
    if (options.package) {
        if (!std::ifstream(*options.package, std::ios::binary))
            throw cli::UsageError("cannot read the package " + *options.package);
        package = [path = *options.package]() -> std::unique_ptr<std::istream> {
            return std::make_unique<std::ifstream>(path, std::ios::binary);
        };
    }

    ConsoleReporter page;
    AppendOptionsSummary(settings, page);
    InstallSequence sequence(settings, page, dv::create_shortcut, package);
    const bool installed = sequence.RunInstallation();
    std::cout << forTerminal(page.status()) << "\n";
    if (!installed)
        return exitFailed;
    return sequence.failedSteps.empty() ? exitInstalled : exitStepFailed;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    cli::Command tool("dvinstall",
                      "Runs the installer's start-up and installation without windows, on an "
                      "emulated\nmachine: prints the log the progress page would show, then the "
                      "status line.");
    tool.option("machine", "DIR", "the machine's folder (made if missing; default: $DV_MACHINE)",
                o.machine)
        .option("folder", "WINPATH", "the installation folder instead of the proposed one",
                o.folder)
        .option("shortcut-folder", "WINPATH",
                "the Start Menu folder of the shortcuts (a relative one lies below the Start Menu)",
                o.shortcutFolder)
        .flag("no-menu-shortcut", "no shortcuts in the Start Menu", o.noMenuShortcut)
        .flag("no-desktop-shortcut", "no shortcut on the desktop", o.noDesktopShortcut)
        .option("language", "LANGUAGE",
                "the installer's language instead of the user's: French, English, German, "
                "Spanish, Portuguese, Turkish, Romanian, Italian or Vietnamese, or its LANGID "
                "(1031 or 0x0407)",
                o.language)
        .option("package", "FILE", "install this package file instead of the one carried inside",
                o.package)
        .notes(exitCodes)
        .action([&o] { return install(o); });
    return cli::run(tool, argc, argv);
}
