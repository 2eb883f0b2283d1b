/*
 * A declarative command-line layer over Boost.Program_options: a Command holds options, positional
 * arguments and sub-commands, and each one stores a pointer to a caller's variable that receives
 * its value. run parses argv one level at a time: parse_level registers the level's options plus
 * hidden options for the positional words, then take_values copies the parsed values into the
 * targets. Either the first word names a sub-command and run_level recurses with the words after
 * it, or the words go to the arguments and the level's action runs. Help and version end a level
 * with exitSuccess, parser errors and UsageError print the level's usage and return exitUsage, and
 * any other exception from run_level gives exitFailure.
 */
#include "tools/cli.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>

namespace po = boost::program_options;

namespace cli {

namespace {

// The kind decides how the option is registered with the parser and which of Option's target
// pointers is set.
enum class OptionKind { Flag, Optional, Required, Repeated };

// names uses the parser's form: "long,s" for both spellings, or ",s" for a short one only. Exactly
// one target pointer matches kind, and the caller's variable it points to must outlive run.
struct Option {
    std::string names, valueName, help;
    OptionKind kind;
    bool* flag = nullptr;
    std::optional<std::string>* optional = nullptr;
    std::string* required = nullptr;
    std::vector<std::string>* repeated = nullptr;

    // The text before the comma, so empty for a short-only option such as ",D".
    std::string longName() const { return names.substr(0, names.find(',')); }
    // As the user writes it: the long form, else the short one.
    std::string spelt() const {
        const std::size_t comma = names.find(',');
        // A leading comma means short only: ",D" gives "-D", while "machine,m" gives "--machine".
        if (comma == 0)
            return "-" + names.substr(1);
        return "--" + longName();
    }
    // The key under which the parser stores it: the long name, else the short one's "-D".
    std::string key() const { return names[0] == ',' ? "-" + names.substr(1) : longName(); }
};

// Exactly one of required and optional is set, and it decides whether a missing word is an error.
// The Argument used for the remaining words sets neither and only carries the name and help.
struct Argument {
    std::string name, help;
    std::string* required = nullptr;
    std::optional<std::string>* optional = nullptr;
};

// The words of a command line that belong to the command's arguments and sub-commands.
constexpr char wordsKey[] = "cli-words";
// Collects positional words beyond the declared arguments, so that take_values can name the first
// unexpected one.
constexpr char extraKey[] = "cli-extra";
// Under a name no person types as an option.
std::string argumentKey(const Argument& a) {
    // For example, an argument DIR is stored under "cli-argument-DIR".
    return "cli-argument-" + a.name;
}

// The first word that is not an option takes the rest of the line with it: it names a
// sub-command (whose options follow it) or starts the arguments that are passed on as they
// stand. The parser also asks this of a lone value ("--machine DIR"); it then only looks.
std::vector<po::option> take_the_rest(std::vector<std::string>& args) {
    // A token longer than one character that starts with '-' is left to the normal option parsing,
    // and a lone "-" counts as a word. Otherwise every remaining token is stored as one option
    // under wordsKey, and clearing args tells the parser they are consumed.
    if (args.empty() || (args[0].size() > 1 && args[0][0] == '-'))
        return {};
    po::option words;
    words.string_key = wordsKey;
    words.value = args;
    words.original_tokens = args;
    args.clear();
    return {words};
}

} // namespace

// The state behind a Command. Sub-commands are held by unique_ptr, so the reference returned by
// command() stays valid when the vector grows.
struct Command::Parts {
    std::string name, summary, notes;
    std::vector<Option> options;
    std::vector<Argument> arguments;
    std::optional<Argument> remainingName;
    std::vector<std::string>* remaining = nullptr;
    std::function<int()> action;
    std::vector<std::unique_ptr<Command>> commands;

    bool asTheyStand = false;

    // When this is true, the first word that is not an option ends this level's option parsing,
    // and all the words go to a sub-command or are passed on unparsed.
    bool takesTheRest() const { return !commands.empty() || remaining || asTheyStand; }
    // Linear search by exact name that returns the first match, or nullptr when no sub-command has
    // that name.
    const Parts* find(const std::string& sub) const {
        for (const auto& c : commands)
            if (c->parts().name == sub)
                return &c->parts();
        return nullptr;
    }
};

Command::Command(std::string name, std::string summary) : parts_(std::make_unique<Parts>()) {
    parts_->name = std::move(name);
    parts_->summary = std::move(summary);
}

Command::~Command() = default;

// Like every builder here, it appends to the level and returns *this so calls can be chained; only
// the address of target is kept.
Command& Command::flag(const std::string& names, const std::string& help, bool& target) {
    parts_->options.push_back({names, "", help, OptionKind::Flag, &target});
    return *this;
}

Command& Command::option(const std::string& names, const std::string& valueName,
                         const std::string& help, std::optional<std::string>& target) {
    Option o{names, valueName, help, OptionKind::Optional};
    o.optional = &target;
    parts_->options.push_back(o);
    return *this;
}

Command& Command::required(const std::string& names, const std::string& valueName,
                           const std::string& help, std::string& target) {
    Option o{names, valueName, help, OptionKind::Required};
    o.required = &target;
    parts_->options.push_back(o);
    return *this;
}

Command& Command::repeated(const std::string& names, const std::string& valueName,
                           const std::string& help, std::vector<std::string>& target) {
    Option o{names, valueName, help, OptionKind::Repeated};
    o.repeated = &target;
    parts_->options.push_back(o);
    return *this;
}

// Arguments receive words in the order these calls were made.
Command& Command::argument(const std::string& name, const std::string& help, std::string& target) {
    parts_->arguments.push_back({name, help, &target, nullptr});
    return *this;
}

Command& Command::optionalArgument(const std::string& name, const std::string& help,
                                   std::optional<std::string>& target) {
    parts_->arguments.push_back({name, help, nullptr, &target});
    return *this;
}

// A second call replaces the earlier name and target.
Command& Command::remaining(const std::string& name, const std::string& help,
                            std::vector<std::string>& target) {
    parts_->remainingName = Argument{name, help};
    parts_->remaining = &target;
    return *this;
}

Command& Command::argumentsAsTheyStand() {
    parts_->asTheyStand = true;
    return *this;
}

Command& Command::notes(std::string text) {
    parts_->notes = std::move(text);
    return *this;
}

Command& Command::action(std::function<int()> action) {
    parts_->action = std::move(action);
    return *this;
}

// Returns the new sub-command instead of *this, so a chain continues on the child.
Command& Command::command(const std::string& name, const std::string& summary) {
    parts_->commands.push_back(std::make_unique<Command>(name, summary));
    return *parts_->commands.back();
}

std::string version_line(const std::string& tool) {
    // DV_VERSION is pasted in by adjacent string-literal concatenation.
    return tool + " " DV_VERSION " (Marquetta 6 installer tools)";
}

namespace {

using Parts = Command::Parts;

// The name with its arguments ("init [DIR]"), as the list of a tool's commands shows it.
std::string synopsis(const Parts& c) {
    // For example, a required NAME, an optional DIR and remaining FILE give "init NAME [DIR]
    // [FILE]...".
    std::string line = c.name;
    for (const Argument& a : c.arguments)
        line += a.required ? " " + a.name : " [" + a.name + "]";
    if (c.remainingName)
        line += " [" + c.remainingName->name + "]...";
    if (!c.commands.empty())
        line += " COMMAND [ARGUMENTS]";
    return line;
}

// Options come first where the first argument ends them (a sub-command, or arguments passed
// on as they stand), last elsewhere.
std::string usage_line(const Parts& c, const std::string& path, bool root) {
    std::string line = "usage: " + path;
    // "[OPTIONS]" is shown at the root, and elsewhere only when some option is not required.
    const bool optional = root || std::any_of(c.options.begin(), c.options.end(), [](auto& o) {
                              return o.kind != OptionKind::Required;
                          });
    std::string required;
    for (const Option& o : c.options)
        if (o.kind == OptionKind::Required) {
            // A required option is spelt with its short form when it has a comma, else its long
            // one; "machine,m" with value DIR adds " -m DIR".
            const std::size_t comma = o.names.find(',');
            required +=
                comma == std::string::npos ? " --" + o.names : " -" + o.names.substr(comma + 1);
            required += " " + o.valueName;
        }
    // The synopsis loses its leading name because path already ends with it; "tool init" with
    // "init [DIR]" and no other options gives "usage: tool init [DIR] [OPTIONS]".
    if (c.takesTheRest())
        return line + (optional ? " [OPTIONS]" : "") + required + synopsis(c).substr(c.name.size());
    return line + synopsis(c).substr(c.name.size()) + required + (optional ? " [OPTIONS]" : "");
}

// Help is offered at every level and version only at the root. Flags use bool_switch, which writes
// straight into the target when notify runs; the other kinds stay in the variables map until
// take_values copies them.
po::options_description visible_options(const Parts& c, bool root) {
    po::options_description visible("Options");
    auto add = visible.add_options();
    add("help,h", "show this help and exit");
    if (root)
        add("version", "show the version and exit");
    for (const Option& o : c.options) {
        switch (o.kind) {
        case OptionKind::Flag:
            add(o.names.c_str(), po::bool_switch(o.flag), o.help.c_str());
            break;
        case OptionKind::Optional:
        case OptionKind::Required: {
            auto* value = po::value<std::string>()->value_name(o.valueName);
            // Makes po::notify throw when the option is absent.
            if (o.kind == OptionKind::Required)
                value->required();
            add(o.names.c_str(), value, o.help.c_str());
            break;
        }
        case OptionKind::Repeated:
            // composing lets repeated occurrences add to one vector instead of being rejected.
            add(o.names.c_str(),
                po::value<std::vector<std::string>>()->value_name(o.valueName)->composing(),
                o.help.c_str());
            break;
        }
    }
    return visible;
}

// Rows of a name and its help, the help wrapped at the options' width and column.
void print_list(std::ostream& out, const char* title,
                const std::vector<std::pair<std::string, std::string>>& rows, unsigned column) {
    if (rows.empty())
        return;
    const std::size_t width = po::options_description::m_default_line_length;
    out << title << ":\n";
    for (const auto& [name, help] : rows) {
        std::string line = "  " + name;
        // A name that leaves no blank before the help column goes on a line of its own, and the
        // help starts at the column on the next line.
        if (line.size() + 1 > column) {
            out << line << "\n";
            line.clear();
        }
        line.resize(column, ' ');
        std::istringstream words(help);
        bool first = true;
        for (std::string word; words >> word; first = false) {
            // The first word of each line is placed even if it alone passes the width, so a very
            // long word cannot loop forever.
            if (!first && line.size() + 1 + word.size() > width) {
                out << line << "\n";
                line.assign(column, ' ');
                first = true;
            }
            line += (first ? "" : " ") + word;
        }
        out << line << "\n";
    }
    out << "\n";
}

void print_help(const Parts& c, const std::string& path, bool root) {
    const po::options_description visible = visible_options(c, root);
    const unsigned column = visible.get_option_column_width();
    std::ostream& out = std::cout;
    // A command's one-line summary stands as a sentence here.
    std::string summary = c.summary;
    if (!summary.empty()) {
        // Capitalizes the first letter and ends the summary with a period.
        summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
        if (summary.back() != '.')
            summary += '.';
    }
    // Only a summary without its own line breaks is wrapped: each blank found at or before start
    // plus width becomes a line break, and wrapping stops when no blank lies after start.
    if (summary.find('\n') == std::string::npos) {
        const std::size_t width = po::options_description::m_default_line_length;
        for (std::size_t start = 0; summary.size() - start > width;) {
            const std::size_t blank = summary.rfind(' ', start + width);
            if (blank == std::string::npos || blank <= start)
                break;
            summary[blank] = '\n';
            start = blank + 1;
        }
    }
    out << usage_line(c, path, root) << "\n" << summary << "\n\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& sub : c.commands)
        rows.emplace_back(synopsis(sub->parts()), sub->parts().summary);
    print_list(out, "Commands", rows, column);
    rows.clear();
    for (const Argument& a : c.arguments)
        rows.emplace_back(a.name, a.help);
    if (c.remainingName)
        rows.emplace_back(c.remainingName->name + "...", c.remainingName->help);
    print_list(out, "Arguments", rows, column);
    // The options as the parser lays them out, without the blanks it leaves at wrapped ends.
    std::ostringstream options;
    // Boost lays out the options table itself; each line is copied with its trailing blanks cut.
    options << visible;
    std::istringstream lines(options.str());
    for (std::string line; std::getline(lines, line);)
        out << line.substr(0, line.find_last_not_of(' ') + 1) << "\n";
    if (!c.notes.empty())
        out << "\n" << c.notes;
    if (!c.commands.empty())
        out << "\n'" << path << " COMMAND --help' describes a command.\n";
}

// What the parser stored into the tool's variables, and the words for the arguments and
// sub-commands. Throws UsageError for an empty option value.
std::vector<std::string> take_values(const Parts& c, const po::variables_map& vm) {
    // Flags are skipped because bool_switch has already set their targets, and options that were
    // not given leave their targets untouched.
    for (const Option& o : c.options) {
        if (!vm.count(o.key()) || o.kind == OptionKind::Flag)
            continue;
        std::vector<std::string> values;
        if (o.kind == OptionKind::Repeated)
            values = vm[o.key()].as<std::vector<std::string>>();
        else
            values = {vm[o.key()].as<std::string>()};
        for (const std::string& v : values)
            if (v.empty())
                throw UsageError("the option '" + o.spelt() + "' takes a non-empty " + o.valueName);
        if (o.kind == OptionKind::Optional)
            *o.optional = values[0];
        else if (o.kind == OptionKind::Required)
            *o.required = values[0];
        else
            *o.repeated = values;
    }
    // At a level that takes the rest, the collected words are returned unparsed; otherwise the
    // declared arguments' words are gathered in their declared order.
    if (c.takesTheRest())
        return vm.count(wordsKey) ? vm[wordsKey].as<std::vector<std::string>>()
                                  : std::vector<std::string>();
    std::vector<std::string> words;
    for (const Argument& a : c.arguments)
        if (vm.count(argumentKey(a)))
            words.push_back(vm[argumentKey(a)].as<std::string>());
    if (vm.count(extraKey))
        throw UsageError("unexpected argument '" + vm[extraKey].as<std::vector<std::string>>()[0] +
                         "'");
    return words;
}

// The words given to the arguments in order; the rest to `remaining`.
void assign_arguments(const Parts& c, std::vector<std::string> words) {
    // Words fill the arguments in order. A missing required argument throws, and an optional one
    // without a word keeps its earlier value.
    std::size_t i = 0;
    for (const Argument& a : c.arguments) {
        if (i < words.size()) {
            if (a.required)
                *a.required = words[i];
            else
                *a.optional = words[i];
            ++i;
        } else if (a.required) {
            throw UsageError("missing " + a.name);
        }
    }
    // Words left over go to the remaining list when there is one, else the first of them is
    // reported.
    if (c.remaining)
        c.remaining->assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
    else if (i < words.size())
        throw UsageError("unexpected argument '" + words[i] + "'");
}

// Parses one level's part of the line. Nothing when the level is done (help, version);
// else the words for its arguments or sub-command.
std::optional<std::vector<std::string>> parse_level(const Parts& c, const std::string& tool,
                                                    const std::string& path,
                                                    const std::vector<std::string>& tokens,
                                                    bool root) {
    po::options_description all = visible_options(c, root);
    po::positional_options_description positional;
    if (c.takesTheRest()) {
        all.add_options()(wordsKey, po::value<std::vector<std::string>>()->multitoken());
        // A count of -1 sends every positional word to this key.
        positional.add(wordsKey, -1);
    } else {
        for (const Argument& a : c.arguments) {
            all.add_options()(argumentKey(a).c_str(), po::value<std::string>());
            positional.add(argumentKey(a).c_str(), 1);
        }
        all.add_options()(extraKey, po::value<std::vector<std::string>>());
        positional.add(extraKey, -1);
    }
    po::command_line_parser parser(tokens);
    parser.options(all)
        .positional(positional)
        .style(po::command_line_style::unix_style ^ po::command_line_style::allow_guessing);
    if (c.takesTheRest())
        parser.extra_style_parser(take_the_rest);
    po::variables_map vm;
    po::store(parser.run(), vm);
    // Help and version are checked before notify, so a missing required option does not stop them
    // from being shown.
    if (vm.count("help")) {
        print_help(c, path, root);
        return std::nullopt;
    }
    if (root && vm.count("version")) {
        std::cout << version_line(tool) << "\n";
        return std::nullopt;
    }
    // Throws for a missing required option and writes the flag targets.
    po::notify(vm);
    return take_values(c, vm);
}

int report_usage(const Parts& c, const std::string& tool, const std::string& path, bool root,
                 const std::string& message) {
    std::cerr << tool << ": " << message << "\n"
              << usage_line(c, path, root) << "\n"
              << "Run '" << path << " --help' for help.\n";
    return exitUsage;
}

// Errors from parsing, from choosing the sub-command or from the action are all reported with this
// level's usage line and path.
int run_level(const Parts& c, const std::string& tool, const std::string& path,
              const std::vector<std::string>& tokens, bool root) {
    std::optional<std::vector<std::string>> words;
    const Parts* sub = nullptr;
    try {
        words = parse_level(c, tool, path, tokens, root);
        if (!words)
            return exitSuccess;
        if (!c.commands.empty()) {
            if (words->empty())
                throw UsageError("missing COMMAND");
            sub = c.find(words->front());
            if (!sub)
                throw UsageError("unknown command '" + words->front() + "'");
        } else {
            assign_arguments(c, *words);
        }
    } catch (const po::error& e) {
        return report_usage(c, tool, path, root, e.what());
    } catch (const UsageError& e) {
        return report_usage(c, tool, path, root, e.what());
    }
    if (sub)
        return run_level(*sub, tool, path + " " + sub->name,
                         std::vector<std::string>(words->begin() + 1, words->end()), false);
    try {
        return c.action();
    } catch (const UsageError& e) {
        return report_usage(c, tool, path, root, e.what());
    }
}

} // namespace

// argv[0] is skipped, and the tool's own name serves as the program name in every message.
int run(Command& tool, int argc, char** argv) {
    const Parts& root = tool.parts();
    try {
        return run_level(root, root.name, root.name,
                         std::vector<std::string>(argv + 1, argv + argc), true);
    } catch (const std::exception& e) {
        std::cerr << root.name << ": " << e.what() << "\n";
        return exitFailure;
    }
}

} // namespace cli
