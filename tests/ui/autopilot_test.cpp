// The UI script: its reader, then whole programs driven by it under Xvfb (the probe, a
// child process with a box in its static start and a dialog run as an application).
#include "ui/script.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(UiScript, ReadsEveryStep) {
    std::string problem;
    auto steps = ui::read_ui_script("# a comment\r\n"
                                    "\n"
                                    "box YES Do you still confirm exit ?\r\n"
                                    "  box OK\n"
                                    "dialog 0x66\n"
                                    "wait-enabled 1\n"
                                    "click 3\n"
                                    "select 1023 2\n"
                                    "type 1007 C:\\Apps\\Marquetta 6\n"
                                    "type 1007\n"
                                    "key ESCAPE\n"
                                    "sysmenu 16\n"
                                    "shot pages/start page.png\n"
                                    "sleep 250\n"
                                    "timeout 5\n",
                                    problem);
    ASSERT_TRUE(steps) << problem;
    using S = ui::ScriptStep;
    // Holds the ScriptStep fields that some kind fills. A field a kind does not use must stay zero
    // or empty. Box answers are stored as dialog result codes (YES as 6, OK as 1), and "key
    // ESCAPE" puts the virtual key 0x1B in number.
    struct Want {
        S::Kind kind;
        int line;
        int answer;
        unsigned id;
        int number;
        std::string text;
        std::string file;
    } want[] = {
        {S::Box, 3, 6, 0, 0, "Do you still confirm exit ?", ""},
        {S::Box, 4, 1, 0, 0, "", ""},
        {S::Dialog, 5, 0, 102, 0, "", ""},
        {S::WaitEnabled, 6, 0, 1, 0, "", ""},
        {S::Click, 7, 0, 3, 0, "", ""},
        {S::Select, 8, 0, 1023, 2, "", ""},
        {S::Type, 9, 0, 1007, 0, "C:\\Apps\\Marquetta 6", ""},
        {S::Type, 10, 0, 1007, 0, "", ""},
        {S::Key, 11, 0, 0, 0x1B, "", ""},
        {S::SysMenu, 12, 0, 16, 0, "", ""},
        {S::Shot, 13, 0, 0, 0, "", "pages/start page.png"},
        {S::Sleep, 14, 0, 0, 250, "", ""},
        {S::Timeout, 15, 0, 0, 5, "", ""},
    };
    // Fatal, so that indexing want[i] and (*steps)[i] below stays within both arrays.
    ASSERT_EQ(steps->size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const S& s = (*steps)[i];
        EXPECT_EQ(s.kind, want[i].kind);
        EXPECT_EQ(s.line, want[i].line);
        EXPECT_EQ(s.answer, want[i].answer);
        EXPECT_EQ(s.id, want[i].id);
        EXPECT_EQ(s.number, want[i].number);
        EXPECT_EQ(s.text, want[i].text);
        EXPECT_EQ(s.file, want[i].file);
    }
    // The stored source drops the line's leading spaces; the failure messages quote it in
    // parentheses.
    EXPECT_EQ((*steps)[1].source, "box OK");
}

TEST(UiScript, RefusesAMalformedLineWithItsNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"frobnicate 1", "line 2: unknown command \"frobnicate\""},
        {"box", "line 2: missing answer"},
        {"box MAYBE", "line 2: unknown answer \"MAYBE\" (OK CANCEL YES NO RETRY ABORT IGNORE)"},
        {"box ok", "line 2: unknown answer \"ok\" (OK CANCEL YES NO RETRY ABORT IGNORE)"},
        {"click", "line 2: missing control id"},
        {"click next", "line 2: bad control id \"next\""},
        {"click 1 # Next", "line 2: unexpected \"#\" at the end"},
        {"dialog 70000", "line 2: bad template id \"70000\""},
        {"select 1023", "line 2: missing index"},
        {"select 1023 -1", "line 2: bad index \"-1\""},
        {"key SPACE", "line 2: unknown key \"SPACE\" (RETURN ESCAPE)"},
        {"shot", "line 2: missing file"},
        {"sleep 1s", "line 2: bad milliseconds \"1s\""},
        {"timeout 0", "line 2: a time-out is 1 to 86400 seconds"},
        {"sysmenu 0x", "line 2: bad command \"0x\""},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        std::string problem;
        EXPECT_FALSE(
            ui::read_ui_script(std::string("dialog 102\n") + line + "\nclick 1\n", problem));
        EXPECT_EQ(problem, message);
    }
}

// ---- whole programs --------------------------------------------------------------------------

struct ProbeRun {
    // Stays -1 when the process did not exit normally, e.g. when a signal ended it.
    int code = -1;
    std::string out, err;
    std::vector<std::string> log;
    fs::path dir;
};

std::string read_file(const fs::path& path) {
    // Reads the whole file as bytes. When the file is missing, the result is an empty string, so a
    // probe that wrote no log leaves run.log empty.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the probe with `script` in a folder of its own (its screenshots land there too).
ProbeRun run_probe(const std::string& name, const std::string& script) {
    ProbeRun run;
    // The process id in the folder name keeps runs from different test processes apart; remove_all
    // then clears what an earlier run with the same name left.
    run.dir =
        fs::temp_directory_path() / ("dv-autopilot-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(run.dir);
    fs::create_directories(run.dir);
    std::ofstream(run.dir / "script.txt") << script;
    // Changing into the folder first makes the relative script, log and output names, and the
    // script's relative shot paths, resolve there. DV_AUTOPILOT_PROBE is a string literal joined
    // at compile time. The single quotes keep a folder path with spaces as one word.
    std::string command = "cd '" + run.dir.string() +
                          "' && DV_UI_SCRIPT=script.txt DV_UI_LOG=log.txt " +
                          "DV_MACHINE=machine " DV_AUTOPILOT_PROBE " >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    // A process ended by a signal maps to -1, so it cannot pass for a script failure code.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file(run.dir / "out.txt");
    run.err = read_file(run.dir / "err.txt");
    // One log entry per line; getline drops the line breaks.
    std::istringstream log(read_file(run.dir / "log.txt"));
    for (std::string line; std::getline(log, line);)
        run.log.push_back(line);
    return run;
}

bool is_png(const fs::path& path) {
    std::string bytes = read_file(path);
    // Needs more than 1000 bytes, so a file holding little beyond a header fails, and it must
    // start with the eight-byte PNG signature.
    return bytes.size() > 1000 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

TEST(UiScriptProcess, DrivesTheStaticStartsBoxTheDialogAndADialogItOpens) {
    ProbeRun run =
        run_probe("drive", R"(# the box of the static start, before any application object
box OK GetVersionEx
dialog 200
shot shots/demo.png
type 2001 Marq 6
click 2005
click 2006
select 2003 2
# the handler pumps messages for a while: the next step must wait until it returns
click 2014
type 2001 Marq 7
sysmenu 16
dialog 202
shot shots/note.png
click 1
dialog 200
key ESCAPE
box NO confirm exit
click 1
)");
    // After the pumping handler, the name edit held "Marq 6" while the saved name is "Marq 7". So
    // the next "type" step ran only after OnApply's 400 ms loop returned. The box answer OK is
    // printed as 1.
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "early box: 1\n"
                       "result=1 name=Marq 7 check=0 method=0 language=2 after-pumping=Marq 6 "
                       "note=1\n");
    const fs::path shots = run.dir / "shots";
    // 0x00000010 is MB_OK with MB_ICONERROR. "Error" is the caption of a box given no caption.
    // 0x00000124 is MB_YESNO (0x4) | MB_ICONQUESTION (0x20) | MB_DEFBUTTON2 (0x100). The box's
    // CRLF line breaks appear in the log as escaped "\n". "done" comes before the main dialog's
    // end because the last step, click 1, is the one that ends it.
    const std::vector<std::string> want = {
        "box\t0x00000010\tError\tGetVersionEx() failed\tOK",
        "dialog\t200\tshown",
        "shot\t" + (shots / "demo.png").string(),
        "dialog\t202\tshown",
        "shot\t" + (shots / "note.png").string(),
        "dialog\t202\tended\t1",
        "box\t0x00000124\tProbe\tInstallation is not complete.\\n\\nDo you still confirm exit "
        "?\tNO",
        "done",
        "dialog\t200\tended\t1",
    };
    ASSERT_FALSE(run.log.empty());
    // Only the "start\t" prefix of the first line is checked; rfind at position 0 is a starts-with
    // test.
    EXPECT_EQ(run.log[0].rfind("start\t", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(run.log.begin() + 1, run.log.end()), want);
    EXPECT_TRUE(is_png(shots / "demo.png"));
    EXPECT_TRUE(is_png(shots / "note.png"));
    fs::remove_all(run.dir);
}

// Each case must end the probe with its own exit code. The same message must go to standard error,
// prefixed "UI script: ", and into the last log line as "error", the code and the message, joined
// by tabs.
TEST(UiScriptProcess, EveryFailureEndsTheProcessWithItsCode) {
    // name, script, exit code, message on standard error and in the log
    const std::tuple<const char*, const char*, int, std::string> cases[] = {
        {"malformed", "box OK\ndialog 200\nbox MAYBE\n", ui::ScriptMalformed,
         "script.txt: line 3: unknown answer \"MAYBE\" (OK CANCEL YES NO RETRY ABORT IGNORE)"},
        {"unexpected", "dialog 200\n", ui::ScriptUnexpectedBox,
         "line 1 (dialog 200): a message box the script did not expect: \"GetVersionEx() "
         "failed\""},
        {"other-text", "box OK Setup failed\n", ui::ScriptUnexpectedBox,
         "line 1 (box OK Setup failed): the message box \"GetVersionEx() failed\" where one "
         "with \"Setup failed\" was expected"},
        {"answer", "box RETRY GetVersionEx\n", ui::ScriptAnswerNotOffered,
         "line 1 (box RETRY GetVersionEx): the message box \"GetVersionEx() failed\" has no "
         "button RETRY (it offers OK)"},
        {"timeout", "timeout 1\nbox OK\ndialog 4242\n", ui::ScriptTimedOut,
         "line 3 (dialog 4242): waited more than 1 s: no dialog 4242 is shown"},
        {"disabled", "box OK\ndialog 200\ntimeout 1\nwait-enabled 2012\n", ui::ScriptTimedOut,
         "line 4 (wait-enabled 2012): waited more than 1 s: control 2012 is disabled"},
        {"outlived", "timeout 1\nbox OK\n", ui::ScriptTimedOut,
         "after the script's last step: waited more than 1 s: the program did not end after "
         "the script's last step"},
    };
    for (const auto& [name, script, code, message] : cases) {
        SCOPED_TRACE(name);
        ProbeRun run = run_probe(name, script);
        EXPECT_EQ(run.code, code) << run.err;
        EXPECT_EQ(run.err, "UI script: " + message + "\n");
        ASSERT_FALSE(run.log.empty());
        EXPECT_EQ(run.log.back(), "error\t" + std::to_string(code) + "\t" + message);
        // No result line: the failure ended the process before the application's DoModal returned.
        EXPECT_EQ(run.out.find("result="), std::string::npos); // ended, not finished
        fs::remove_all(run.dir);
    }
}

} // namespace
