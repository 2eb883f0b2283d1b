#include "tools/dialog_script.h"

#include "win32/text.h"
#include "win32/window.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace dlgscript {

namespace fs = std::filesystem;
using namespace win32;

namespace {

// Every parse problem is thrown as this type, already formatted as "name:line: why"; it derives
// from std::runtime_error, so callers outside this file catch it as that.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Built once, on the first call, as a function-local static. The C macro turns each header
// constant into a pair of its own spelling and its value cast to long, so a script names a style
// exactly as the Windows headers do.
const std::map<std::string, long>& constants() {
    static const std::map<std::string, long> table = {
#define C(name) {#name, static_cast<long>(name)}
        C(WS_OVERLAPPED),
        C(WS_POPUP),
        C(WS_CHILD),
        C(WS_MINIMIZE),
        C(WS_VISIBLE),
        C(WS_DISABLED),
        C(WS_CLIPSIBLINGS),
        C(WS_CLIPCHILDREN),
        C(WS_MAXIMIZE),
        C(WS_CAPTION),
        C(WS_BORDER),
        C(WS_DLGFRAME),
        C(WS_VSCROLL),
        C(WS_HSCROLL),
        C(WS_SYSMENU),
        C(WS_THICKFRAME),
        C(WS_GROUP),
        C(WS_TABSTOP),
        C(WS_MINIMIZEBOX),
        C(WS_MAXIMIZEBOX),
        C(WS_EX_DLGMODALFRAME),
        C(WS_EX_TOPMOST),
        C(WS_EX_TRANSPARENT),
        C(WS_EX_WINDOWEDGE),
        C(WS_EX_CLIENTEDGE),
        C(WS_EX_CONTEXTHELP),
        C(WS_EX_RIGHT),
        C(WS_EX_RTLREADING),
        C(WS_EX_LEFTSCROLLBAR),
        C(WS_EX_CONTROLPARENT),
        C(WS_EX_STATICEDGE),
        C(WS_EX_APPWINDOW),
        C(WS_EX_LAYOUTRTL),
        C(WS_EX_NOPARENTNOTIFY),
        C(DS_ABSALIGN),
        C(DS_SYSMODAL),
        C(DS_LOCALEDIT),
        C(DS_SETFONT),
        C(DS_MODALFRAME),
        C(DS_NOIDLEMSG),
        C(DS_SETFOREGROUND),
        C(DS_3DLOOK),
        C(DS_FIXEDSYS),
        C(DS_NOFAILCREATE),
        C(DS_CONTROL),
        C(DS_CENTER),
        C(DS_CENTERMOUSE),
        C(DS_CONTEXTHELP),
        C(DS_SHELLFONT),
        C(BS_PUSHBUTTON),
        C(BS_DEFPUSHBUTTON),
        C(BS_CHECKBOX),
        C(BS_AUTOCHECKBOX),
        C(BS_RADIOBUTTON),
        C(BS_3STATE),
        C(BS_AUTO3STATE),
        C(BS_GROUPBOX),
        C(BS_AUTORADIOBUTTON),
        C(BS_LEFTTEXT),
        C(BS_MULTILINE),
        C(BS_FLAT),
        C(SS_LEFT),
        C(SS_CENTER),
        C(SS_RIGHT),
        C(SS_ICON),
        C(SS_BLACKRECT),
        C(SS_GRAYRECT),
        C(SS_WHITERECT),
        C(SS_BLACKFRAME),
        C(SS_GRAYFRAME),
        C(SS_WHITEFRAME),
        C(SS_SIMPLE),
        C(SS_LEFTNOWORDWRAP),
        C(SS_BITMAP),
        C(SS_ETCHEDHORZ),
        C(SS_ETCHEDVERT),
        C(SS_ETCHEDFRAME),
        C(SS_NOPREFIX),
        C(SS_NOTIFY),
        C(SS_CENTERIMAGE),
        C(SS_RIGHTJUST),
        C(SS_REALSIZEIMAGE),
        C(SS_SUNKEN),
        C(ES_LEFT),
        C(ES_CENTER),
        C(ES_RIGHT),
        C(ES_MULTILINE),
        C(ES_UPPERCASE),
        C(ES_LOWERCASE),
        C(ES_PASSWORD),
        C(ES_AUTOVSCROLL),
        C(ES_AUTOHSCROLL),
        C(ES_NOHIDESEL),
        C(ES_READONLY),
        C(ES_WANTRETURN),
        C(ES_NUMBER),
        C(CBS_SIMPLE),
        C(CBS_DROPDOWN),
        C(CBS_DROPDOWNLIST),
        C(CBS_AUTOHSCROLL),
        C(CBS_SORT),
        C(CBS_HASSTRINGS),
        C(PBS_SMOOTH),
        C(PBS_VERTICAL),
        C(IDOK),
        C(IDCANCEL),
        C(IDABORT),
        C(IDRETRY),
        C(IDIGNORE),
        C(IDYES),
        C(IDNO),
        C(IDCLOSE),
        C(IDHELP),
        C(IDC_STATIC),
#undef C
        {"LBS_NOTIFY", 0x1},
    };
    return table;
}

// End is what lex returns once the source is used up; a default Token is already an End token.
enum class Kind { End, Word, Number, String, Punct };

// text holds the word, the single punctuation character or the decoded string content; number is
// set only for Number tokens; line is where the token starts.
struct Token {
    Kind kind = Kind::End;
    std::string text;
    long number = 0;
    int line = 0;
};

// Fills the Result it is given: dialogs in the order they are parsed, and files in the order they
// are opened.
class Parser {
public:
    Parser(Result& result) : result_(result) {}

    // The file is read whole in binary, so '\r' stays in the text and skip_space treats it as a
    // blank. Its path goes into files before parsing starts, and its folder is the base for
    // resolving #include names.
    void file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw Error(path + ": cannot read the file");
        std::ostringstream ss;
        ss << in.rdbuf();
        result_.files.push_back(path);
        text(ss.str(), path, fs::path(path).parent_path().string(), true);
    }

    // Points the lexer at `source` and restores the previous lexer afterwards; lex_ keeps only a
    // pointer to `source`, which is valid for the whole call. next() primes current_ with the
    // first token. Both public entry points pass dialogs_allowed as true.
    void text(const std::string& source, const std::string& name, const std::string& folder,
              bool dialogs_allowed) {
        Lexer saved = lex_;
        lex_ = Lexer{&source, 0, 1, name, folder};
        try {
            tokens_.clear();
            next();
            while (peek().kind != Kind::End) {
                if (!dialogs_allowed)
                    fail("an included file may only hold #define lines");
                dialog();
            }
        } catch (const Error&) {
            throw;
        }
        lex_ = saved;
    }

private:
    // src is not owned; at is a byte offset into it; line is 1-based; name appears in error
    // messages; folder resolves #include names.
    struct Lexer {
        const std::string* src = nullptr;
        std::size_t at = 0;
        int line = 1;
        std::string name;
        std::string folder;
    };

    // A line of 0 means "the look-ahead token's line". Callers that fail while lexing first set
    // current_.line to the lexer's line so the message points at the right place, e.g. "a.rc:12:
    // unterminated string".
    [[noreturn]] void fail(const std::string& why, int line = 0) {
        throw Error(lex_.name + ":" + std::to_string(line ? line : current_.line) + ": " + why);
    }

    // ---- lexer

    void skip_space() {
        const std::string& s = *lex_.src;
        for (;;) {
            if (lex_.at >= s.size())
                return;
            char c = s[lex_.at];
            // Counting each newline here is what keeps token line numbers and error lines correct.
            if (c == '\n') {
                ++lex_.line;
                ++lex_.at;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++lex_.at;
            } else if (s.compare(lex_.at, 2, "//") == 0) {
                while (lex_.at < s.size() && s[lex_.at] != '\n')
                    ++lex_.at;
            } else if (s.compare(lex_.at, 2, "/*") == 0) {
                auto close = s.find("*/", lex_.at + 2);
                if (close == std::string::npos) {
                    current_.line = lex_.line;
                    fail("unterminated comment");
                }
                for (std::size_t i = lex_.at; i < close; ++i)
                    lex_.line += s[i] == '\n';
                lex_.at = close + 2;
            } else if (c == '#') {
                directive();
            } else {
                return;
            }
        }
    }

    // Takes the text from the current position up to, but not including, the newline, so
    // skip_space still counts it. The result is cut at "//" and trimmed at the end, e.g. "#define
    // IDC_X 100 // x" gives "#define IDC_X 100".
    std::string rest_of_line() {
        const std::string& s = *lex_.src;
        auto end = s.find('\n', lex_.at);
        if (end == std::string::npos)
            end = s.size();
        std::string line = s.substr(lex_.at, end - lex_.at);
        lex_.at = end;
        if (auto c = line.find("//"); c != std::string::npos)
            line.resize(c);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        return line;
    }

    void directive() {
        // The directive's line is remembered before rest_of_line moves on; it is then copied into
        // current_.line so that fail reports this line.
        int line = lex_.line;
        std::string text = rest_of_line();
        std::istringstream in(text);
        std::string word;
        in >> word;
        current_.line = line;
        // The value is everything after the name, with leading blanks dropped. Redefining a name
        // replaces its old value.
        if (word == "#define") {
            std::string name, value;
            in >> name;
            std::getline(in, value);
            auto first = value.find_first_not_of(" \t");
            value = first == std::string::npos ? "" : value.substr(first);
            if (name.empty() || value.empty())
                fail("#define needs a name and a value");
            // Evaluated at once, so a define can only use numbers, earlier defines and table
            // constants; a name defined further down is still unknown here.
            defines_[name] = evaluate_define(value, line);
        } else if (word == "#include") {
            std::string rest;
            std::getline(in, rest);
            auto open = rest.find('"');
            auto close = rest.rfind('"');
            if (open == std::string::npos || close <= open)
                fail("#include takes a quoted file name");
            fs::path p = fs::path(lex_.folder) / rest.substr(open + 1, close - open - 1);
            // More than 16 nested includes is an error; depth_ goes back down once each include is
            // finished.
            if (++depth_ > 16)
                fail("#include nested too deeply");
            std::ifstream f(p, std::ios::binary);
            if (!f)
                fail("cannot read " + p.string());
            std::ostringstream ss;
            ss << f.rdbuf();
            std::string content = ss.str();
            result_.files.push_back(p.string());
            // Saves the lexer, the look-ahead and the tokens, then runs only skip_space over the
            // included text. That text may therefore hold just directives (nested #include
            // included) and comments, and anything left after skipping is an error.
            Lexer saved = lex_;
            Token saved_current = current_;
            auto saved_tokens = tokens_;
            lex_ = Lexer{&content, 0, 1, p.string(), p.parent_path().string()};
            tokens_.clear();
            skip_space();
            if (lex_.at < content.size()) {
                current_.line = lex_.line;
                fail("an included file may only hold # lines and comments");
            }
            // Restoring all three lets parsing resume in the including file just after the
            // directive line, with the same look-ahead.
            lex_ = saved;
            current_ = saved_current;
            tokens_ = saved_tokens;
            --depth_;
        } else if (word == "#pragma") {
            // Code-page and similar notes for other compilers: nothing to do.
        } else {
            fail("unsupported directive " + word);
        }
    }

    // One pair of outer parentheses is removed, so "(WS_CHILD)" works. The rest must be a single
    // number or name: "(1|2)" becomes "1|2", which word_value rejects.
    long evaluate_define(const std::string& value, int line) {
        std::string v = value;
        if (v.size() >= 2 && v.front() == '(' && v.back() == ')')
            v = v.substr(1, v.size() - 2);
        long out = 0;
        if (word_value(v, out))
            return out;
        fail("a #define value must be a number or a known name: " + value, line);
    }

    // A leading digit, or '-' followed by a digit, means a number. Trailing L, l, U and u are
    // stripped, and stoll with base 0 reads 0x as hex and a leading 0 as octal: "0x10L" gives 16,
    // while "08" fails because only "0" is used. Accepted values run from INT_MIN up to
    // 0xFFFFFFFF. Otherwise a #define is tried before the constants table, so a define can shadow
    // a constant.
    bool word_value(const std::string& w, long& out) {
        if (w.empty())
            return false;
        if (std::isdigit(static_cast<unsigned char>(w[0])) ||
            (w[0] == '-' && w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1])))) {
            std::string digits = w;
            while (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l' ||
                                       digits.back() == 'U' || digits.back() == 'u'))
                digits.pop_back();
            std::size_t used = 0;
            try {
                long long v = std::stoll(digits, &used, 0);
                if (used != digits.size() || v > 0xFFFFFFFFll ||
                    v < std::numeric_limits<int>::min())
                    return false;
                out = static_cast<long>(v);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        }
        if (auto it = defines_.find(w); it != defines_.end()) {
            out = it->second;
            return true;
        }
        return known_constant(w, out);
    }

    // Produces one token after skip_space. Strings cannot span lines, and a doubled quote inside
    // one stands for a single quote. A run of letters, digits and underscores is a Number when it
    // starts with a digit, so "0x1F" is one token checked by word_value and "12abc" fails. '-' is
    // punctuation, so negative values come from the unary minus in primary.
    Token lex() {
        skip_space();
        const std::string& s = *lex_.src;
        Token t;
        t.line = lex_.line;
        if (lex_.at >= s.size())
            return t;
        char c = s[lex_.at];
        if (c == '"') {
            t.kind = Kind::String;
            ++lex_.at;
            for (;;) {
                if (lex_.at >= s.size() || s[lex_.at] == '\n') {
                    current_.line = t.line;
                    fail("unterminated string");
                }
                char d = s[lex_.at++];
                if (d == '"') {
                    if (lex_.at < s.size() && s[lex_.at] == '"') {
                        t.text.push_back('"');
                        ++lex_.at;
                        continue;
                    }
                    break;
                }
                if (d == '\\') {
                    if (lex_.at >= s.size()) {
                        current_.line = t.line;
                        fail("unterminated string");
                    }
                    char e = s[lex_.at++];
                    switch (e) {
                    case 'n':
                        t.text.push_back('\n');
                        break;
                    case 'r':
                        t.text.push_back('\r');
                        break;
                    case 't':
                        t.text.push_back('\t');
                        break;
                    case '\\':
                        t.text.push_back('\\');
                        break;
                    case '"':
                        t.text.push_back('"');
                        break;
                    case 'a':
                        t.text.push_back('\b');
                        break; // right-aligns in menus; kept
                    default:
                        current_.line = t.line;
                        fail(std::string("unknown escape \\") + e);
                    }
                    continue;
                }
                t.text.push_back(d);
            }
            return t;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t start = lex_.at;
            while (lex_.at < s.size() &&
                   (std::isalnum(static_cast<unsigned char>(s[lex_.at])) || s[lex_.at] == '_'))
                ++lex_.at;
            t.text = s.substr(start, lex_.at - start);
            t.kind = std::isdigit(static_cast<unsigned char>(c)) ? Kind::Number : Kind::Word;
            if (t.kind == Kind::Number && !word_value(t.text, t.number)) {
                current_.line = t.line;
                fail("not a number: " + t.text);
            }
            return t;
        }
        // Each punctuation mark is a token of one character; any other character is an error.
        if (std::string(",|()-+{}").find(c) != std::string::npos) {
            t.kind = Kind::Punct;
            t.text = std::string(1, c);
            ++lex_.at;
            return t;
        }
        current_.line = t.line;
        fail(std::string("unexpected character '") + c + "'");
    }

    // One token of look-ahead: `current_` is the next token.
    const Token& peek() { return current_; }
    // Returns the look-ahead and lexes the following token. Directives lying between two tokens
    // therefore run when the first of them is consumed.
    Token next() {
        Token t = current_;
        current_ = lex();
        return t;
    }
    // Tests the look-ahead only; nothing is consumed.
    bool is_word(const char* w) { return peek().kind == Kind::Word && peek().text == w; }
    bool is_punct(const char* p) { return peek().kind == Kind::Punct && peek().text == p; }
    void expect_punct(const char* p) {
        if (!is_punct(p))
            fail(std::string("expected '") + p + "'" + got());
        next();
    }
    // Names what was found instead, for error messages.
    std::string got() {
        if (peek().kind == Kind::End)
            return " at the end of the file";
        return " before '" + peek().text + "'";
    }

    // ---- expressions

    long primary() {
        // Handles a parenthesised expression, a unary minus (recursive, so "--1" is 1), a Number
        // token or a known name.
        if (is_punct("(")) {
            next();
            long v = expression();
            expect_punct(")");
            return v;
        }
        if (is_punct("-")) {
            next();
            return -primary();
        }
        Token t = next();
        if (t.kind == Kind::Number)
            return t.number;
        long v = 0;
        if (t.kind == Kind::Word && word_value(t.text, v))
            return v;
        // The token is already consumed, so its own line is given rather than the look-ahead's.
        fail(t.kind == Kind::Word ? "unknown name " + t.text : "expected a number" + got(), t.line);
    }

    // Works left to right, with no precedence among |, + and -: "1|2+4" is (1|2)+4 = 7, and
    // "4-1|2" is (4-1)|2 = 3.
    long expression() {
        long v = primary();
        for (;;) {
            if (is_punct("|")) {
                next();
                v |= primary();
            } else if (is_punct("+")) {
                next();
                v += primary();
            } else if (is_punct("-")) {
                next();
                v -= primary();
            } else {
                return v;
            }
        }
    }

    // A style list: `defaults` with each term added, NOT terms taken away.
    DWORD style(DWORD defaults) {
        DWORD v = defaults;
        for (;;) {
            bool negate = false;
            if (is_word("NOT")) {
                next();
                negate = true;
            }
            // primary rather than expression, so only '|' joins terms. "A+B" stops after A and
            // leaves '+' to the caller, while "(A+B)" is one term. NOT applies to a single term:
            // from WS_CHILD|WS_VISIBLE, "NOT WS_VISIBLE | WS_BORDER" gives WS_CHILD|WS_BORDER.
            DWORD term = static_cast<DWORD>(primary());
            if (negate)
                v &= ~term;
            else
                v |= term;
            if (!is_punct("|"))
                return v;
            next();
        }
    }

    std::int16_t coordinate() {
        // Any expression, which must fit a signed 16-bit value, -32768 to 32767.
        long v = expression();
        if (v < -32768 || v > 32767)
            fail("a coordinate must fit 16 bits");
        return static_cast<std::int16_t>(v);
    }

    std::wstring string_token() {
        if (peek().kind != Kind::String)
            fail("expected a quoted text" + got());
        // The quoted text is turned from UTF-8 into a wide string by from_utf8.
        return from_utf8(next().text);
    }

    // A control's text: a quoted string or a number (the id of a picture).
    ui::NameOrOrdinal text_field() {
        if (peek().kind == Kind::String)
            return ui::NameOrOrdinal::string(from_utf8(next().text));
        // A numeric text must fit a WORD, 0 to 65535, and is stored as an ordinal.
        long v = expression();
        if (v < 0 || v > 0xFFFF)
            fail("a resource number is 0 to 65535");
        return ui::NameOrOrdinal::number(static_cast<WORD>(v));
    }

    // Consumes a comma only when there is one, telling the caller whether an optional field
    // follows.
    bool comma() {
        if (!is_punct(","))
            return false;
        next();
        return true;
    }

    // ---- statements

    void dialog() {
        // The grammar is: name DIALOGEX x, y, cx, cy [, help id], then STYLE, EXSTYLE, CAPTION,
        // FONT, CLASS and MENU in any order, then BEGIN or '{', the controls, and END or '}'.
        // d.line keeps the dialog's starting line for later errors.
        Dialog d;
        d.line = peek().line;
        Token name = next();
        // The name is a quoted string, or a number from 1 to 65535 given as a number token, a
        // #define or a table constant.
        if (name.kind == Kind::String) {
            d.name = ui::NameOrOrdinal::string(from_utf8(name.text));
        } else {
            long v = 0;
            if (name.kind == Kind::Number)
                v = name.number;
            else if (name.kind != Kind::Word || !word_value(name.text, v))
                fail("a dialog needs a number or a defined name, not " + name.text, name.line);
            if (v < 1 || v > 0xFFFF)
                fail("a dialog number is 1 to 65535", name.line);
            d.name = ui::NameOrOrdinal::number(static_cast<WORD>(v));
        }
        if (!is_word("DIALOGEX"))
            fail("expected DIALOGEX" + got());
        next();
        auto& t = d.templ;
        t.x = coordinate();
        expect_punct(",");
        t.y = coordinate();
        expect_punct(",");
        t.cx = coordinate();
        expect_punct(",");
        t.cy = coordinate();
        if (comma())
            t.help_id = static_cast<DWORD>(expression());
        bool has_style = false, has_caption = false, has_font = false;
        // Ends at the first word that is no option keyword; an option given twice keeps its last
        // value.
        for (;;) {
            if (is_word("STYLE")) {
                next();
                t.style = style(0);
                has_style = true;
            } else if (is_word("EXSTYLE")) {
                next();
                t.ex_style = style(0);
            } else if (is_word("CAPTION")) {
                next();
                t.title = string_token();
                has_caption = true;
            } else if (is_word("FONT")) {
                next();
                // The form is FONT points, face [, weight, italic [, charset]]: weight and italic
                // come as a pair, and a charset may only follow them.
                long points = expression();
                if (points < 0 || points > 0xFFFF)
                    fail("a point size is 0 to 65535");
                t.point_size = static_cast<WORD>(points);
                expect_punct(",");
                t.face = string_token();
                if (comma()) {
                    t.weight = static_cast<WORD>(expression());
                    expect_punct(",");
                    t.italic = static_cast<BYTE>(expression());
                    if (comma())
                        t.charset = static_cast<BYTE>(expression());
                }
                has_font = true;
            } else if (is_word("CLASS")) {
                next();
                t.window_class = ui::NameOrOrdinal::string(string_token());
            } else if (is_word("MENU")) {
                next();
                t.menu = text_field();
            } else {
                break;
            }
        }
        // Without STYLE, the default is a popup with a border and a system menu. CAPTION and FONT
        // add WS_CAPTION and DS_SETFONT even over an explicit STYLE, so "STYLE WS_POPUP" together
        // with a CAPTION still gets a caption bar.
        if (!has_style)
            t.style = WS_POPUP | WS_BORDER | WS_SYSMENU;
        if (has_caption)
            t.style |= WS_CAPTION;
        if (has_font)
            t.style |= DS_SETFONT;
        // BEGIN and '{' are interchangeable, and so are END and '}', whichever one opened the
        // block.
        if (is_word("BEGIN") || is_punct("{")) {
            next();
        } else {
            fail("expected BEGIN" + got());
        }
        while (!is_word("END") && !is_punct("}")) {
            // Running out of text before END is reported at the line where the dialog starts.
            if (peek().kind == Kind::End)
                fail("the dialog has no END", d.line);
            t.controls.push_back(control());
            // The control count must fit 16 bits.
            if (t.controls.size() > 0xFFFF)
                fail("too many controls");
        }
        next();
        // Names are compared with NameOrOrdinal's == once the whole dialog has been read; a match
        // is reported at this dialog's starting line.
        for (const auto& other : result_.dialogs)
            if (other.name == d.name)
                fail("a dialog of this name is already given", d.line);
        result_.dialogs.push_back(std::move(d));
    }

    ui::ControlTemplate control() {
        // Statements that give text, id, x, y, cx, cy [, style [, exstyle]]. Each maps to a class
        // ordinal and a default style that is added to WS_CHILD|WS_VISIBLE.
        static const std::map<std::string, std::pair<WORD, DWORD>> text_first = {
            {"PUSHBUTTON", {ui::kButtonClass, BS_PUSHBUTTON | WS_TABSTOP}},
            {"DEFPUSHBUTTON", {ui::kButtonClass, BS_DEFPUSHBUTTON | WS_TABSTOP}},
            {"LTEXT", {ui::kStaticClass, SS_LEFT | WS_GROUP}},
            {"RTEXT", {ui::kStaticClass, SS_RIGHT | WS_GROUP}},
            {"CTEXT", {ui::kStaticClass, SS_CENTER | WS_GROUP}},
            {"GROUPBOX", {ui::kButtonClass, BS_GROUPBOX}},
            {"CHECKBOX", {ui::kButtonClass, BS_CHECKBOX | WS_TABSTOP}},
            {"AUTOCHECKBOX", {ui::kButtonClass, BS_AUTOCHECKBOX | WS_TABSTOP}},
            {"RADIOBUTTON", {ui::kButtonClass, BS_RADIOBUTTON}},
            {"AUTORADIOBUTTON", {ui::kButtonClass, BS_AUTORADIOBUTTON}},
        };
        // Statements that give id, x, y, cx, cy [, style [, exstyle]] with no text; their title is
        // set to an empty string.
        static const std::map<std::string, std::pair<WORD, DWORD>> id_first = {
            {"EDITTEXT", {ui::kEditClass, ES_LEFT | WS_BORDER | WS_TABSTOP}},
            {"COMBOBOX", {ui::kComboBoxClass, CBS_SIMPLE | WS_TABSTOP}},
            {"LISTBOX", {ui::kListBoxClass, 0x1 | WS_BORDER}},
        };
        ui::ControlTemplate c;
        Token kw = next();
        if (kw.kind != Kind::Word)
            fail("expected a control statement, not '" + kw.text + "'", kw.line);
        const DWORD base = WS_CHILD | WS_VISIBLE;
        // The id is any expression, with no range check, converted to DWORD.
        auto id = [&] {
            long v = expression();
            c.id = static_cast<DWORD>(v);
        };
        auto rect = [&] {
            c.x = coordinate();
            expect_punct(",");
            c.y = coordinate();
            expect_punct(",");
            c.cx = coordinate();
            expect_punct(",");
            c.cy = coordinate();
        };
        // The style list builds on the defaults, so NOT can remove one of them: "LTEXT "x", -1, 0,
        // 0, 10, 10, NOT WS_GROUP" drops WS_GROUP. The extended style starts from 0.
        auto trailing_styles = [&](DWORD defaults) {
            c.style = defaults;
            if (comma()) {
                c.style = style(defaults);
                if (comma())
                    c.ex_style = style(0);
            }
        };
        if (auto it = text_first.find(kw.text); it != text_first.end()) {
            c.title = text_field();
            expect_punct(",");
            id();
            expect_punct(",");
            rect();
            c.window_class = ui::NameOrOrdinal::number(it->second.first);
            trailing_styles(base | it->second.second);
        } else if (auto it2 = id_first.find(kw.text); it2 != id_first.end()) {
            id();
            expect_punct(",");
            rect();
            c.window_class = ui::NameOrOrdinal::number(it2->second.first);
            c.title = ui::NameOrOrdinal::string(L"");
            trailing_styles(base | it2->second.second);
        } else if (kw.text == "ICON") {
            // ICON takes text, id, x, y [, cx, cy [, style [, exstyle]]]. Without a size, the
            // style is WS_CHILD|WS_VISIBLE|SS_ICON and cx and cy keep their defaults.
            c.title = text_field();
            expect_punct(",");
            id();
            expect_punct(",");
            c.x = coordinate();
            expect_punct(",");
            c.y = coordinate();
            c.window_class = ui::NameOrOrdinal::number(ui::kStaticClass);
            c.style = base | SS_ICON;
            if (comma()) {
                c.cx = coordinate();
                expect_punct(",");
                c.cy = coordinate();
                trailing_styles(base | SS_ICON);
            }
        } else if (kw.text == "CONTROL") {
            // CONTROL takes text, id, class, style, x, y, cx, cy [, exstyle]; its style starts
            // from WS_CHILD|WS_VISIBLE, so NOT WS_VISIBLE hides the control.
            c.title = text_field();
            expect_punct(",");
            id();
            expect_punct(",");
            c.window_class = class_field();
            expect_punct(",");
            c.style = style(base);
            expect_punct(",");
            rect();
            if (comma())
                c.ex_style = style(0);
        } else {
            fail("unknown control statement " + kw.text, kw.line);
        }
        if (!c.title.present)
            c.title = ui::NameOrOrdinal::string(L"");
        return c;
    }

    // Accepts a word or a quoted string. The predefined names match in any case ("button",
    // "Button") and become ordinals; any other name keeps its spelling as a string class.
    ui::NameOrOrdinal class_field() {
        static const std::map<std::string, WORD> predefined = {
            {"BUTTON", ui::kButtonClass},       {"EDIT", ui::kEditClass},
            {"STATIC", ui::kStaticClass},       {"LISTBOX", ui::kListBoxClass},
            {"SCROLLBAR", ui::kScrollBarClass}, {"COMBOBOX", ui::kComboBoxClass},
        };
        std::string name;
        if (peek().kind == Kind::String || peek().kind == Kind::Word) {
            name = next().text;
        } else {
            fail("expected a class name" + got());
        }
        std::string upper = name;
        for (auto& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (auto it = predefined.find(upper); it != predefined.end())
            return ui::NameOrOrdinal::number(it->second);
        return ui::NameOrOrdinal::string(from_utf8(name));
    }

    // Must outlive the Parser; every statement writes into it.
    Result& result_;
    Lexer lex_;
    Token current_;
    std::vector<Token> tokens_;
    // Shared by the main text and everything it includes during one parse.
    std::map<std::string, long> defines_;
    int depth_ = 0;
};

} // namespace

// Looks only in the fixed table; a script's own #defines are resolved by word_value.
bool known_constant(const std::string& name, long& value) {
    auto it = constants().find(name);
    if (it == constants().end())
        return false;
    value = it->second;
    return true;
}

// A fresh Result and Parser per call; the Parser's Error leaves this function as a
// std::runtime_error.
Result parse_file(const std::string& path) {
    Result r;
    Parser p(r);
    p.file(path);
    return r;
}

// `folder` resolves #include names and `name` appears only in error messages. The text itself is
// not added to files; only the files it includes are.
Result parse_text(const std::string& text, const std::string& name, const std::string& folder) {
    Result r;
    Parser p(r);
    p.text(text, name, folder, true);
    return r;
}

} // namespace dlgscript
