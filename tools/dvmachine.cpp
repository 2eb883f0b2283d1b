// dvmachine: creates, shows and resets an emulated Windows machine, and lists what is on it.
#include "tools/dvmachine_files.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int reg_command(const std::vector<std::string>& args);
int version_command(const std::vector<std::string>& args);
int notifications_command(const std::vector<std::string>& args);
int lnk_command(const std::vector<std::string>& args);
int run_command(const std::vector<std::string>& args);

namespace {

int usage() {
    std::cerr << "usage: dvmachine [--machine DIR] init [DIR] | show | tree [WINPATH] | path "
                 "WINPATH | reset\n"
                 "       dvmachine [--machine DIR] reg query|set|delete|export ...\n"
                 "       dvmachine [--machine DIR] version WINPATH | lnk WINPATH | notifications\n"
                 "       dvmachine [--machine DIR] run WINPATH [ARGUMENT]...\n";
    return 2;
}

int cmd_show(win32::Machine& m) {
    std::string text;
    win32::read_whole_file(m.root() / "machine.ini", text);
    std::cout << "machine: " << m.root().string() << "\n\n" << text;
    return 0;
}

// Starts the machine at `root` afresh. Only a machine is removed: anything else at that
// place may be a person's folder. Where nothing is, a new machine is made.
int cmd_reset(const fs::path& root) {
    std::error_code ec;
    if (fs::symlink_status(root, ec).type() != fs::file_type::not_found &&
        !win32::Machine::is_machine(root)) {
        std::cerr << "dvmachine: " << root.string() << " is not a machine; not removing it\n";
        return 1;
    }
    fs::remove_all(root, ec);
    std::string error;
    if (ec || !win32::Machine::create(root, &error)) {
        std::cerr << "dvmachine: cannot reset " << root.string() << ": "
                  << (ec ? ec.message() : error) << "\n";
        return 1;
    }
    std::cout << "machine reset at " << root.string() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // The folder is only named here: turning it into a machine is init's alone, so that a
        // mistyped --machine never writes into (or empties) a person's folder.
        std::optional<fs::path> named;
        if (args.size() >= 2 && args[0] == "--machine") {
            named = fs::path(args[1]);
            args.erase(args.begin(), args.begin() + 2);
        }
        if (args.empty())
            return usage();
        const std::string& cmd = args[0];
        if (cmd == "init") {
            if (args.size() > 2)
                return usage();
            fs::path root = args.size() == 2 ? fs::path(args[1])
                                             : named.value_or(win32::Machine::default_root());
            std::string error;
            if (!win32::Machine::create(root, &error)) {
                std::cerr << "dvmachine: " << error << "\n";
                return 1;
            }
            std::cout << "machine ready at " << fs::absolute(root).string() << "\n";
            return 0;
        }
        const fs::path root = fs::absolute(named.value_or(win32::Machine::default_root()));
        if (cmd == "reset" && args.size() == 1)
            return cmd_reset(root);
        if (!win32::Machine::is_machine(root)) {
            std::cerr << "dvmachine: " << root.string()
                      << " is not a machine; make one with 'dvmachine init " << root.string()
                      << "'\n";
            return 1;
        }
        win32::Machine::use(root);
        if (cmd == "reg")
            return reg_command(args);
        if (cmd == "version")
            return version_command(args);
        if (cmd == "lnk")
            return lnk_command(args);
        if (cmd == "run")
            return run_command(args);
        if (cmd == "notifications")
            return notifications_command(args);
        if (cmd == "show" && args.size() == 1)
            return cmd_show(win32::Machine::current());
        if (cmd == "tree" && args.size() <= 2)
            return dvmachine_tree(win32::Machine::current(),
                                  args.size() == 2 ? win32::from_utf8(args[1]) : L"C:\\");
        if (cmd == "path" && args.size() == 2) {
            win32::HostPath hp;
            if (win32::DWORD e =
                    win32::Machine::current().map(win32::from_utf8(args[1]), hp, 32768)) {
                std::cerr << "dvmachine: invalid Windows path (error " << e << ")\n";
                return 1;
            }
            std::cout << hp.host.string() << "\n";
            return 0;
        }
        return usage();
    } catch (const std::exception& e) {
        std::cerr << "dvmachine: " << e.what() << "\n";
        return 1;
    }
}
