// dvmachine: creates, shows and resets an emulated Windows machine, and lists what is on it.
#include "tools/cli.h"
#include "tools/dvmachine_commands.h"
#include "tools/dvmachine_files.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Prints the root, a blank line, then machine.ini's text exactly as read, with nothing appended
// after it; the result is 0 in every case.
int cmd_show(win32::Machine& m) {
    std::string text;
    win32::read_whole_file(m.root() / "machine.ini", text);
    std::cout << "machine: " << m.root().string() << "\n\n" << text;
    return 0;
}

// Starts the machine at `root` afresh. Only a machine is removed: anything else at that
// place may be a person's folder. Where nothing is, a new machine is made.
int cmd_reset(const fs::path& root) {
    // symlink_status judges a link at root by itself, not by its target, and the error_code form
    // keeps a missing root from throwing. Only a place that does not exist skips the is_machine
    // check.
    std::error_code ec;
    if (fs::symlink_status(root, ec).type() != fs::file_type::not_found &&
        !win32::Machine::is_machine(root)) {
        std::cerr << "dvmachine: " << root.string() << " is not a machine; not removing it\n";
        return 1;
    }
    // remove_all on a missing root removes nothing. If removal fails, || skips create and the
    // message shows ec's text; otherwise a failed create shows its own error text.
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

// The success line prints the absolute path, so a relative DIR shows where the machine was made;
// create's error text is passed through unchanged.
int cmd_init(const fs::path& root) {
    std::string error;
    if (!win32::Machine::create(root, &error)) {
        std::cerr << "dvmachine: " << error << "\n";
        return 1;
    }
    std::cout << "machine ready at " << fs::absolute(root).string() << "\n";
    return 0;
}

// A nonzero return from map is the error number printed. On zero, hp.host is printed without
// checking hp.exists, so a path to nothing still gets its host path.
int cmd_path(const std::string& path) {
    win32::HostPath hp;
    if (win32::DWORD e = win32::Machine::current().map(win32::from_utf8(path), hp, 32768)) {
        std::cerr << "dvmachine: invalid Windows path (error " << e << ")\n";
        return 1;
    }
    std::cout << hp.host.string() << "\n";
    return 0;
}

// The machine named by --machine (else the default one). The folder is only named here:
// turning it into a machine is init's alone, so that a mistyped --machine never writes into
// (or empties) a person's folder.
fs::path machine_root(const std::optional<std::string>& named) {
    // --machine wins over default_root. fs::absolute resolves a relative DIR against the current
    // folder, so is_machine, use and the messages all see the same full path.
    return fs::absolute(named ? fs::path(*named) : win32::Machine::default_root());
}

// Runs `work` on the machine, which must be one already.
int on_machine(const std::optional<std::string>& named, const std::function<int()>& work) {
    // Every command that needs a machine comes through here. The root must already pass is_machine
    // before Machine::use selects it, so work never runs on an arbitrary folder; work's return
    // value is the exit code.
    const fs::path root = machine_root(named);
    if (!win32::Machine::is_machine(root)) {
        std::cerr << "dvmachine: " << root.string()
                  << " is not a machine; make one with 'dvmachine init " << root.string() << "'\n";
        return 1;
    }
    win32::Machine::use(root);
    return work();
}

// Each command binds its own arguments into these shared fields, so first to fourth, optional and
// rest mean different things per command; machine holds --machine for all of them.
struct Arguments {
    std::optional<std::string> machine, optional;
    std::string first, second, third, fourth;
    std::vector<std::string> rest;
};

// Builds the reg group of four subcommands, each sent through on_machine. The lambdas capture a by
// reference, which stays valid because a lives in main until cli::run returns.
void add_registry_commands(cli::Command& tool, Arguments& a) {
    cli::Command& reg = tool.command("reg", "read and change the machine's registry");
    reg.notes("KEY: HKLM\\..., HKCU\\..., HKCR\\..., HKU\\... (or the long root names); an empty\n"
              "VALUE names the default value.\n");
    const std::string key = "the key, such as HKLM\\Software\\Dravik";
    reg.command("query", "print a key's values and subkeys, or one value")
        .argumentsAsTheyStand()
        .argument("KEY", key, a.first)
        .optionalArgument("VALUE", "the value's name", a.optional)
        .action([&a] {
            return on_machine(a.machine, [&a] { return reg_query(a.first, a.optional); });
        });
    reg.command("set", "set a value (the key is made if missing)")
        .argumentsAsTheyStand()
        .argument("KEY", key, a.first)
        .argument("VALUE", "the value's name", a.second)
        .argument(
            "TYPE",
            "REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY or REG_NONE",
            a.third)
        .argument(
            "DATA",
            "REG_MULTI_SZ items are separated by \\0; REG_DWORD and REG_QWORD are decimal, or "
            "hex after 0x; REG_BINARY and REG_NONE are pairs of hex digits (00ff1a)",
            a.fourth)
        .action([&a] {
            return on_machine(a.machine,
                              [&a] { return reg_set(a.first, a.second, a.third, a.fourth); });
        });
    // Without VALUE the key and everything below it is deleted; with VALUE only that value goes.
    reg.command("delete", "delete a key with everything below it, or one value")
        .argumentsAsTheyStand()
        .argument("KEY", key, a.first)
        .optionalArgument("VALUE", "the value's name", a.optional)
        .action([&a] {
            return on_machine(a.machine, [&a] { return reg_delete(a.first, a.optional); });
        });
    reg.command("export", "write a key and everything below it to a file, in the .reg format")
        .argument("KEY", key, a.first)
        .argument("FILE", "the host file to write", a.second)
        .action(
            [&a] { return on_machine(a.machine, [&a] { return reg_export(a.first, a.second); }); });
}

} // namespace

// Registers the global --machine option and every command on one tool, then passes argc and argv
// to cli::run, whose result is the process's exit code.
int main(int argc, char** argv) {
    Arguments a;
    cli::Command tool(
        "dvmachine",
        "Creates, shows and resets an emulated Windows machine, and lists what is on it.");
    tool.option("machine", "DIR",
                "the machine's folder (default: $DV_MACHINE, else "
                "~/.local/share/marquetta-machine); only init makes one",
                a.machine);
    tool.command("init", "make a machine at DIR, else at --machine or the default place")
        .optionalArgument("DIR", "the machine's folder", a.optional)
        .action([&a] {
            // The folder is DIR if given, else --machine, else default_root. init bypasses
            // on_machine because its folder is not a machine yet.
            return cmd_init(a.optional  ? fs::path(*a.optional)
                            : a.machine ? fs::path(*a.machine)
                                        : win32::Machine::default_root());
        });
    tool.command("show", "print the machine's folder and its machine.ini").action([&a] {
        return on_machine(a.machine, [] { return cmd_show(win32::Machine::current()); });
    });
    tool.command("tree", "list a folder and everything below it, with attributes and sizes")
        .optionalArgument("WINPATH", "the folder (default C:\\)", a.optional)
        .action([&a] {
            // Without WINPATH the listing starts at C:\; the UTF-8 argument is converted to a wide
            // string before it is mapped.
            return on_machine(a.machine, [&a] {
                return dvmachine_tree(win32::Machine::current(),
                                      win32::from_utf8(a.optional.value_or("C:\\")));
            });
        });
    tool.command("path", "print the host path of a Windows path")
        .argument("WINPATH", "the Windows path", a.first)
        .action([&a] { return on_machine(a.machine, [&a] { return cmd_path(a.first); }); });
    // reset calls machine_root directly instead of on_machine, so it also works where nothing
    // exists yet; cmd_reset itself refuses to remove anything that is not a machine.
    tool.command("reset", "remove the machine and make it afresh (only a machine is removed)")
        .action([&a] { return cmd_reset(machine_root(a.machine)); });
    add_registry_commands(tool, a);
    tool.command("version", "print a file's version information")
        .argument("WINPATH", "the file", a.first)
        .action([&a] { return on_machine(a.machine, [&a] { return version_command(a.first); }); });
    tool.command("lnk", "print what a shell link (.lnk) points to")
        .argument("WINPATH", "the link", a.first)
        .action([&a] { return on_machine(a.machine, [&a] { return lnk_command(a.first); }); });
    tool.command("notifications", "print the shell change notifications of the machine")
        .action([&a] { return on_machine(a.machine, [] { return notifications_command(); }); });
    // The arguments after WINPATH are collected in a.rest unchanged, and run_command's result, the
    // program's own exit code, becomes dvmachine's.
    tool.command("run", "start a program of the machine, wait for it and exit with its exit code")
        .argument("WINPATH", "the program", a.first)
        .remaining("ARGUMENT", "passed to the program as they stand", a.rest)
        .action(
            [&a] { return on_machine(a.machine, [&a] { return run_command(a.first, a.rest); }); });
    tool.notes("Exit codes: 0 done, 1 a failure (not a machine, a registry or file error), 2 a\n"
               "usage error; run exits with the program's own exit code.\n");
    return cli::run(tool, argc, argv);
}
