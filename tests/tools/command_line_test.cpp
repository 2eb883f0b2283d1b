// The four tools' command lines as a person meets them: help, version, usage errors and
// failures, each tool run as a process; and dvinstall's start on a system the installer
// refuses.
#include "startup/static_checks.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"
#include "win32/text.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// Exit status and both output streams of one tool run.
struct Output {
    int status = -1;
    std::string out, err;
};

// Single quotes make the shell take the text as one word, spaces included.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// Runs `tool` with `arguments` (shell words) on the machine at `machine`.
Output RunTool(const fs::path& machine, const std::string& tool, const std::string& arguments) {
    // Standard error goes to a sibling file beside the machine folder, for example
    // ".../dvmachine-abc123.err". That keeps it out of the machine, and it is removed once read.
    const fs::path err = machine.parent_path() / (machine.filename().string() + ".err");
    Output o;
    // The DV_MACHINE assignment sets the variable for this one command only. Standard output
    // returns through run's pipe.
    o.out = dvtest::run("DV_MACHINE=" + Quote(machine.string()) + " " + tool + " " + arguments +
                            " 2>" + Quote(err.string()),
                        &o.status);
    o.err = dvtest::read_host_file(err);
    fs::remove(err);
    return o;
}

TEST(CommandLine, EveryTool) {
    dvtest::TempMachine tm;
    // The file sits beside the machine folder, so it is not part of the machine. Its contents are
    // not a package, which makes the "list" and "--package" cases fail with status 1.
    const fs::path text = tm.root().parent_path() / (tm.root().filename().string() + ".txt");
    dvtest::write_host_file(text, "not a package\n");
    // A drive folder inside a machine is itself no machine, and is expected to be refused as such.
    const std::string notAMachine = Quote((tm.root() / "drive_c").string());
    struct Case {
        const char* tool;
        std::string arguments;
        int status;
        std::string out; // the start of standard output
        std::string err; // a part of standard error
    };
    // Status 0 is for help and version, 2 for usage errors and 1 for runs that start but fail.
    const Case cases[] = {
        {DV_DVINSTALL, "--help", 0, "usage: dvinstall [OPTIONS]\n", ""},
        {DV_DVINSTALL, "-h", 0, "usage: dvinstall [OPTIONS]\n", ""},
        {DV_DVINSTALL, "--version", 0, "dvinstall " DV_VERSION " (Marquetta 6 installer tools)\n",
         ""},
        {DV_DVINSTALL, "--colour blue", 2, "", "dvinstall: unrecognised option '--colour'\n"},
        {DV_DVINSTALL, "--folder", 2, "",
         "dvinstall: the required argument for option '--folder' is missing\n"},
        {DV_DVINSTALL, "--folder ''", 2, "", "the option '--folder' takes a non-empty WINPATH"},
        {DV_DVINSTALL, "--no-menu-shortcut now", 2, "", "unexpected argument 'now'"},
        {DV_DVINSTALL, "--package " + Quote(text.string()), 1, "", ""},
        {DV_DVMACHINE, "--help", 0, "usage: dvmachine [OPTIONS] COMMAND [ARGUMENTS]\n", ""},
        {DV_DVMACHINE, "reg set --help", 0, "usage: dvmachine reg set KEY VALUE TYPE DATA\n", ""},
        {DV_DVMACHINE, "--version", 0, "dvmachine " DV_VERSION, ""},
        {DV_DVMACHINE, "--recursive tree", 2, "", "dvmachine: unrecognised option '--recursive'"},
        {DV_DVMACHINE, "tree --recursive", 2, "", "dvmachine: unrecognised option '--recursive'"},
        {DV_DVMACHINE, "path", 2, "", "dvmachine: missing WINPATH\n"},
        {DV_DVMACHINE, "reg", 2, "", "dvmachine: missing COMMAND\nusage: dvmachine reg COMMAND"},
        {DV_DVMACHINE, "reg set K V REG_DWORD 1 more", 2, "", "unexpected argument 'more'"},
        {DV_DVMACHINE, "reg set 'HKLM\\Software\\K' V REG_DWORD 1x", 2, "",
         "REG_DWORD data \"1x\" is not a number"},
        {DV_DVMACHINE, "reg set 'HKLM\\Software\\K' V REG_TEXT 1", 2, "",
         "unknown TYPE 'REG_TEXT'"},
        {DV_DVMACHINE, "--machine " + notAMachine + " show", 1, "", " is not a machine"},
        // What follows the program goes to the program, --help included.
        {DV_DVMACHINE, "run 'C:\\none.exe' --help", 1, "",
         "dvmachine: cannot start C:\\none.exe: The file cannot be found. (error 2)"},
        {DV_MKPACKAGE, "--help", 0, "usage: mkpackage [OPTIONS] COMMAND [ARGUMENTS]\n", ""},
        {DV_MKPACKAGE, "extract --help", 0,
         "usage: mkpackage extract PACKAGE --install-path WINPATH [OPTIONS]\n", ""},
        {DV_MKPACKAGE, "--version", 0, "mkpackage " DV_VERSION, ""},
        {DV_MKPACKAGE, "frobnicate", 2, "", "mkpackage: unknown command 'frobnicate'\n"},
        {DV_MKPACKAGE, "build m.txt", 2, "", "the option '--output' is required but missing"},
        {DV_MKPACKAGE, "extract p.bz2 --install-path 'C:\\P' --skip-kind bonus", 2, "",
         "unknown kind 'bonus'"},
        {DV_MKPACKAGE, "list " + Quote(text.string()), 1, "", ""},
        {DV_RESCOMP, "--help", 0, "usage: rescomp [OPTIONS] COMMAND [ARGUMENTS]\n", ""},
        {DV_RESCOMP, "compile --help", 0, "usage: rescomp compile SCRIPT OUTPUT [OPTIONS]\n", ""},
        {DV_RESCOMP, "--version", 0, "rescomp " DV_VERSION, ""},
        {DV_RESCOMP, "--verbose list x", 2, "", "rescomp: unrecognised option '--verbose'"},
        {DV_RESCOMP, "attach x", 2, "", "rescomp: missing DIRECTORY\n"},
        {DV_RESCOMP, "compile s.rsc out -D NAME", 2, "", "-D takes NAME=VALUE, not 'NAME'"},
        {DV_RESCOMP, "list " + Quote(text.string()), 1, "", "no resources"},
    };
    for (const Case& c : cases) {
        // The tool's name for messages is the last component of its built path.
        const std::string tool = fs::path(c.tool).filename().string();
        SCOPED_TRACE(tool + " " + c.arguments);
        const Output o = RunTool(tm.root(), c.tool, c.arguments);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        // Only a prefix is compared, so an empty expected output accepts any output.
        EXPECT_EQ(o.out.substr(0, c.out.size()), c.out) << o.out;
        // find("") returns 0, so a case that expects an empty string accepts any standard error
        // here. The status-0 check below then requires it to be empty.
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        if (c.status == 0) {
            EXPECT_EQ(o.err, "");
        }
        // A usage error must also print the usage line and the hint to --help, and print nothing
        // on standard output.
        if (c.status == 2) {
            // Named on standard error with the way to the help; nothing on standard output.
            EXPECT_EQ(o.out, "");
            EXPECT_NE(o.err.find("usage: " + tool), std::string::npos) << o.err;
            EXPECT_NE(o.err.find("--help' for help.\n"), std::string::npos) << o.err;
        }
    }
    // Only the text file is removed here; the TempMachine removes the machine folder itself.
    fs::remove(text);
}

// dvinstall makes the installer's system checks before anything else: the same message, exit
// code 3, and the machine untouched.
TEST(CommandLine, DvinstallRefusesASystemTheInstallerRefuses) {
    struct Case {
        const char* name;
        std::initializer_list<std::string> machine;
        std::wstring says;
    };
    const Case cases[] = {
        {"Windows 2000",
         {"windows.major=5", "windows.minor=0", "windows.service_pack_major=4"},
         L"Unknown System Version"},
        {"Windows XP SP2",
         {"windows.major=5", "windows.minor=1", "windows.service_pack_major=2"},
         CompatibilityText},
        {"no SSE2", {"processor.sse2=0"}, CompatibilityText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh machine with its own settings, so a refusal cannot leave traces
        // for the next case.
        dvtest::TempMachine tm(c.machine);
        const Output o = RunTool(tm.root(), DV_DVINSTALL, "--no-desktop-shortcut");
        EXPECT_EQ(o.status, 3) << o.out << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "dvinstall: " + win32::to_utf8(c.says) + "\n");
        // If neither the program folder nor the HKLM hive exists, nothing was installed or written
        // before the refusal.
        EXPECT_FALSE(fs::exists(tm.host(L"C:\\Program Files\\Dravik & Rodezura")));
        EXPECT_FALSE(fs::exists(tm.root() / "registry" / "HKLM.reg"));
    }
}

// The README shows each tool's help as the tool prints it.
TEST(CommandLine, ReadmeShowsWhatTheToolsPrint) {
    const std::map<std::string, std::string> tools = {{"dvinstall", DV_DVINSTALL},
                                                      {"dvmachine", DV_DVMACHINE},
                                                      {"mkpackage", DV_MKPACKAGE},
                                                      {"rescomp", DV_RESCOMP}};
    const std::string readme = dvtest::read_host_file(DV_SOURCE_DIR "/README.md");
    const std::string opening = "```console\n$ ";
    std::set<std::string> shown;
    // Searching again from at + 1 finds the next console block after this one.
    for (std::size_t at = readme.find(opening); at != std::string::npos;
         at = readme.find(opening, at + 1)) {
        const std::size_t start = at + opening.size();
        const std::size_t lineEnd = readme.find('\n', start);
        // The expected output is the text between the command line and the closing fence.
        const std::size_t end = readme.find("```\n", lineEnd);
        ASSERT_NE(end, std::string::npos);
        const std::string command = readme.substr(start, lineEnd - start);
        SCOPED_TRACE(command);
        const std::string tool = command.substr(0, command.find(' '));
        ASSERT_EQ(tools.count(tool), 1u);
        int status = -1;
        // The tool's name is swapped for its built path and the arguments are kept: "dvmachine
        // --help" becomes DV_DVMACHINE + " --help".
        EXPECT_EQ(dvtest::run(tools.at(tool) + command.substr(tool.size()), &status),
                  readme.substr(lineEnd + 1, end - lineEnd - 1));
        EXPECT_EQ(status, 0);
        shown.insert(tool);
    }
    // Each of the four tools must appear in at least one block of the README.
    EXPECT_EQ(shown.size(), tools.size());
}

} // namespace
