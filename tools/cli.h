// The tools' command lines: one parser for every tool, so that help, version, usage errors
// and exit codes mean the same in each. A tool declares its commands, options and arguments
// bound to its own variables, then hands argv to run(), which parses, prints help or the
// version, reports usage errors and calls the chosen command's action.
//
// Exit codes: 0 success and help, 1 the tool's work failed, 2 a usage error (named on
// standard error); a tool may add codes of its own above those.
//
// The parsing library stays behind this header, so that a build for another system has one
// place to deal with.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// A command line that makes no sense, found by a tool's own check of a value (a language, a
// kind). Shown like the parser's own errors: the message, the command's usage line, exit 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One command: the tool itself, or one of its sub-commands (which may have their own).
class Command {
public:
    Command(std::string name, std::string summary);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // `names` is "long" or "long,s" (the short letter after the comma). Option values are
    // never empty.
    Command& flag(const std::string& names, const std::string& help, bool& target);
    Command& option(const std::string& names, const std::string& valueName, const std::string& help,
                    std::optional<std::string>& target);
    // An option that must be given.
    Command& required(const std::string& names, const std::string& valueName,
                      const std::string& help, std::string& target);
    // An option that may be given again and again; each value is kept in order.
    Command& repeated(const std::string& names, const std::string& valueName,
                      const std::string& help, std::vector<std::string>& target);
    // Arguments in their order; an optional one may only follow the required ones.
    Command& argument(const std::string& name, const std::string& help, std::string& target);
    Command& optionalArgument(const std::string& name, const std::string& help,
                              std::optional<std::string>& target);
    // Everything after the arguments, taken as it stands (options of another program
    // included): the first argument ends this command's options.
    Command& remaining(const std::string& name, const std::string& help,
                       std::vector<std::string>& target);
    // The first argument ends this command's options: later words are arguments even when they
    // begin with '-' (registry data such as -1).
    Command& argumentsAsTheyStand();
    // Text printed at the end of the help (exit codes, formats).
    Command& notes(std::string text);
    // What the command does once its line is parsed; returns the exit code.
    Command& action(std::function<int()> action);
    // A sub-command; its name follows this command's options on the command line.
    Command& command(const std::string& name, const std::string& summary);

    struct Parts;
    const Parts& parts() const { return *parts_; }

private:
    std::unique_ptr<Parts> parts_;
};

// Parses argv for `tool` and runs the chosen command. `--help`/`-h` at any level prints that
// level's help on standard output; `--version` (before any command) prints version_line.
// Exceptions other than UsageError that leave an action are reported as failures (exit 1).
int run(Command& tool, int argc, char** argv);

// "NAME VERSION (PRODUCT installer tools)": the project's version, shared by every tool.
std::string version_line(const std::string& tool);

} // namespace cli
