// The UI script's reader: strict, so that a typing error in a test's script is reported
// where it is instead of showing up as a step that waits until its time-out.
#include "ui/script.h"

#include "win32/window.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace ui {

namespace {

// The one table of answer names, used both to read `box` lines and by answer_name.
const struct {
    const char* name;
    int answer;
} kAnswers[] = {
    {"OK", win32::IDOK},       {"CANCEL", win32::IDCANCEL}, {"ABORT", win32::IDABORT},
    {"RETRY", win32::IDRETRY}, {"IGNORE", win32::IDIGNORE}, {"YES", win32::IDYES},
    {"NO", win32::IDNO},
};

// Thrown for a fault in one line only; read_ui_script turns it into "line N: why", and other
// exceptions pass through.
struct LineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line split into its command word, the words after it, and the rest of the line after
// the first word that follows the command (for the free texts of `box` and `type`).
class Words {
public:
    // Holds a reference to the line, so a Words must not outlive the string it reads.
    explicit Words(const std::string& line) : line_(line) {}

    // The next word; empty at the end of the line.
    std::string next() {
        // Only spaces and tabs separate words.
        while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t'))
            ++at_;
        std::size_t start = at_;
        while (at_ < line_.size() && line_[at_] != ' ' && line_[at_] != '\t')
            ++at_;
        return line_.substr(start, at_ - start);
    }
    // Everything after the one blank that ends the last word taken, as written.
    std::string rest() {
        // Exactly one character after the last word is skipped, so "box OK  Hi" gives " Hi" with
        // one blank kept. Once rest has been called, next returns empty.
        std::size_t from = at_ < line_.size() ? at_ + 1 : at_;
        at_ = line_.size();
        return line_.substr(from);
    }
    void end() {
        if (std::string extra = next(); !extra.empty())
            throw LineError("unexpected \"" + extra + "\" at the end");
    }

private:
    const std::string& line_;
    std::size_t at_ = 0;
};

// A number as ids are written in resource scripts: decimal or 0x hexadecimal.
unsigned long number(const std::string& word, const char* what, unsigned long max) {
    // "0x" alone is not taken as hexadecimal (it needs a digit after it), so it fails at the 'x'.
    // Signs, trailing characters, overflow and values above max all fail: "0x1F" is 31, "12a" is
    // bad.
    if (word.empty())
        throw LineError(std::string("missing ") + what);
    int base = 10;
    std::size_t skip = 0;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        skip = 2;
    }
    unsigned long value = 0;
    const char* first = word.data() + skip;
    const char* last = word.data() + word.size();
    auto [end, ec] = std::from_chars(first, last, value, base);
    if (ec != std::errc() || end != last || value > max)
        throw LineError(std::string("bad ") + what + " \"" + word + "\"");
    return value;
}

ScriptStep read_step(Words& w, const std::string& command) {
    ScriptStep s;
    auto id = [&](const char* what) {
        return static_cast<unsigned>(number(w.next(), what, 0xFFFF));
    };
    if (command == "box") {
        s.kind = ScriptStep::Box;
        std::string answer = w.next();
        // A 0 marks "no match", which relies on no answer in kAnswers being 0.
        s.answer = 0;
        for (const auto& a : kAnswers)
            if (answer == a.name)
                s.answer = a.answer;
        if (!s.answer)
            throw LineError(answer.empty() ? "missing answer"
                                           : "unknown answer \"" + answer +
                                                 "\" (OK CANCEL YES NO RETRY ABORT IGNORE)");
        // The box text may be empty; it is kept as written after the answer word.
        s.text = w.rest();
        return s;
    }
    if (command == "dialog" || command == "wait-enabled" || command == "click" ||
        command == "sysmenu") {
        // These four commands take the same single id and differ only in their kind and in the
        // word used in error messages.
        s.kind = command == "dialog"         ? ScriptStep::Dialog
                 : command == "wait-enabled" ? ScriptStep::WaitEnabled
                 : command == "click"        ? ScriptStep::Click
                                             : ScriptStep::SysMenu;
        s.id = id(command == "dialog"    ? "template id"
                  : command == "sysmenu" ? "command"
                                         : "control id");
        w.end();
        return s;
    }
    if (command == "select") {
        s.kind = ScriptStep::Select;
        s.id = id("control id");
        // The index is read as 0 to 0x7FFF, so it always fits an int.
        s.number = static_cast<int>(number(w.next(), "index", 0x7FFF));
        w.end();
        return s;
    }
    if (command == "type") {
        s.kind = ScriptStep::Type;
        s.id = id("control id");
        s.text = w.rest();
        return s;
    }
    if (command == "key") {
        s.kind = ScriptStep::Key;
        std::string key = w.next();
        // The virtual keys for Return and Escape.
        if (key == "RETURN")
            s.number = 0x0D;
        else if (key == "ESCAPE")
            s.number = 0x1B;
        else
            throw LineError(key.empty() ? "missing key"
                                        : "unknown key \"" + key + "\" (RETURN ESCAPE)");
        w.end();
        return s;
    }
    if (command == "shot") {
        s.kind = ScriptStep::Shot;
        // The file name is the rest of the line, so it may contain spaces.
        s.file = w.rest();
        if (s.file.empty())
            throw LineError("missing file");
        return s;
    }
    if (command == "sleep" || command == "timeout") {
        s.kind = command == "sleep" ? ScriptStep::Sleep : ScriptStep::Timeout;
        // Both are first capped at 86400000; a time-out is then limited to 1 to 86400 seconds,
        // while a sleep of 0 is allowed.
        s.number = static_cast<int>(
            number(w.next(), command == "sleep" ? "milliseconds" : "seconds", 24 * 3600 * 1000));
        if (s.kind == ScriptStep::Timeout && (s.number == 0 || s.number > 24 * 3600))
            throw LineError("a time-out is 1 to 86400 seconds");
        w.end();
        return s;
    }
    throw LineError(command.empty() ? "missing command" : "unknown command \"" + command + "\"");
}

} // namespace

std::optional<std::vector<ScriptStep>> read_ui_script(const std::string& text,
                                                      std::string& problem) {
    std::vector<ScriptStep> steps;
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so N in a message matches the line of the file.
    for (int number = 1; std::getline(in, line); ++number) {
        // Drops the CR of a CRLF line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t first = line.find_first_not_of(" \t");
        // Only a `#` as the first non-blank character makes a comment; a `#` later in the line,
        // such as in a box text, belongs to the step.
        if (first == std::string::npos || line[first] == '#')
            continue;
        try {
            Words w(line);
            std::string command = w.next();
            ScriptStep s = read_step(w, command);
            s.line = number;
            // The source keeps the line without its leading blanks but with any trailing ones.
            s.source = line.substr(first);
            steps.push_back(std::move(s));
        } catch (const LineError& e) {
            // The first bad line ends reading, and the steps read before it are dropped.
            problem = "line " + std::to_string(number) + ": " + e.what();
            return std::nullopt;
        }
    }
    return steps;
}

// For an id that has no name, "?" is returned.
const char* answer_name(int answer) {
    for (const auto& a : kAnswers)
        if (a.answer == answer)
            return a.name;
    return "?";
}

} // namespace ui
