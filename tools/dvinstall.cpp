// dvinstall: the installer's start-up and installation run without windows, on a machine.
// It prints the log the progress page would show, then the status line.
//
// Exit codes: 0 installed, 1 the installation failed (and was undone: also when its uninstall
// log could not be written), 2 bad arguments, 3 start-up ended before the installation
// (another installer, not an administrator, the product running, a newer version installed,
// the installed product unreadable), 4 installed, but a later step failed (shortcuts, DirectX
// setup, registry: the status line names them).

#include "app/product.h"
#include "app/settings.h"
#include "app/startup.h"
#include "dv/language.h"
#include "dv/messages.h"
#include "dv/shell.h"
#include "dv/sync.h"
#include "dv/sysinfo.h"
#include "install/reporter.h"
#include "install/sequence.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int exitInstalled = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitStartupEnded = 3;
constexpr int exitStepFailed = 4;

int usage() {
    std::cerr << "usage: dvinstall [--machine DIR] [--folder WINPATH] [--shortcut-folder WINPATH]\n"
                 "                 [--no-menu-shortcut] [--no-desktop-shortcut]\n"
                 "                 [--language INDEX] [--package FILE]\n";
    return exitUsage;
}

// Log lines as a terminal shows them: CR LF becomes LF.
std::string forTerminal(const std::wstring& text) {
    std::string out;
    for (char c : win32::to_utf8(text))
        if (c != '\r')
            out += c;
    return out;
}

// The log as it grows, on standard output; banners 64 characters wide.
class ConsoleReporter : public TextReporter {
public:
    void AppendLog(const std::wstring& text, bool banner) override {
        const std::size_t before = log_.size();
        TextReporter::AppendLog(text, banner);
        std::fputs(forTerminal(log_.substr(before)).c_str(), stdout);
        std::fflush(stdout);
    }
};

int startupEnded(const std::wstring& message) {
    std::cerr << "dvinstall: " << forTerminal(message) << "\n";
    return exitStartupEnded;
}

struct Options {
    std::string machine;
    std::optional<std::wstring> folder, shortcutFolder;
    bool menuShortcut = true, desktopShortcut = true;
    std::optional<dv::LanguageIndex> language;
    std::string package;
};

bool parseLanguage(const std::string& text, dv::LanguageIndex& index) {
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    index = std::stoi(text);
    return index < dv::LanguageCount && dv::HasInstallerTexts(index);
}

bool parse(const std::vector<std::string>& args, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--no-menu-shortcut") {
            options.menuShortcut = false;
            continue;
        }
        if (option == "--no-desktop-shortcut") {
            options.desktopShortcut = false;
            continue;
        }
        if (i + 1 >= args.size())
            return false;
        const std::string& value = args[++i];
        if (value.empty())
            return false;
        if (option == "--machine") {
            options.machine = value;
        } else if (option == "--folder") {
            options.folder = win32::from_utf8(value);
        } else if (option == "--shortcut-folder") {
            options.shortcutFolder = win32::from_utf8(value);
        } else if (option == "--package") {
            options.package = value;
        } else if (option == "--language") {
            dv::LanguageIndex index = 0;
            if (!parseLanguage(value, index)) {
                std::cerr << "dvinstall: --language takes the index of a language with installer "
                             "texts (0 to 17)\n";
                return false;
            }
            options.language = index;
        } else {
            return false;
        }
    }
    return true;
}

int install(const Options& options) {
    // Everything below works on the chosen machine: the settings open its product mutex, and
    // this process counts in its instance counter like the installer does from its start.
    if (!options.machine.empty())
        win32::Machine::use(options.machine);
    dv::instance_counter().register_instance();
    InstallSettings settings;

    const bool first = TakeProductMutex(settings);
    ChooseInstallerLanguage();
    if (options.language)
        dv::SetLanguage(*options.language);
    if (!first)
        return startupEnded(dv::LoadText(1130));
    if (!HasAdministratorRights())
        return startupEnded(dv::LoadText(1126));
    if (ProductIsRunning())
        return startupEnded(dv::FormatText(1127, productWord()));
    std::wstring error;
    if (!ReadInstallSettings(settings, error))
        return startupEnded(error);
    if (settings.previousState == PreviousInstall::NewerVersion)
        return startupEnded(dv::FormatText(1103, settings.previousVersion));

    if (options.folder) {
        // A relative folder would install under this process's current folder.
        if (!dv::is_full_path(*options.folder)) {
            std::cerr << "dvinstall: --folder needs a full Windows path (C:\\... or "
                         "\\\\server\\share\\...), not \""
                      << win32::to_utf8(*options.folder) << "\"\n";
            return exitUsage;
        }
        settings.installFolder = *options.folder;
    }
    if (options.shortcutFolder)
        settings.shortcutFolder = *options.shortcutFolder;
    settings.createMenuShortcut = options.menuShortcut;
    settings.createDesktopShortcut = options.desktopShortcut;

    PackageOpener package = OpenPackageResource;
    if (!options.package.empty()) {
        if (!std::ifstream(options.package, std::ios::binary)) {
            std::cerr << "dvinstall: cannot read the package " << options.package << "\n";
            return exitUsage;
        }
        package = [path = options.package]() -> std::unique_ptr<std::istream> {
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
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            usage();
            return exitInstalled;
        }
    Options options;
    if (!parse(args, options))
        return usage();
    return install(options);
}
