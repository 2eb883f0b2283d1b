// rescomp: the resource compiler of the build.
//
//   rescomp compile SCRIPT OUTPUT [-D NAME=VALUE]... [--depfile FILE]
//   rescomp attach FILE DIRECTORY
//   rescomp list FILE
//
// The script format is described in docs/architecture.md ("Resources").
#include "tools/cli.h"
#include "tools/dialog_script.h"
#include "tools/string_table.h"
#include "win32/internal/resource.h"
#include "win32/message.h"
#include "win32/resformat.h"
#include "win32/text.h"
#include "win32/version.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using win32::DWORD;
using win32::WORD;
using win32::resformat::get16;
using win32::resformat::get32;

namespace {

// The one error type of the steps below; script and version reading catch it to put "file:line: "
// in front and throw it on, and main leaves its printing to cli::run.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A resource type or name: a 16-bit number when is_string is false, else the wide text in name.
struct Key {
    bool is_string = false;
    std::uint16_t id = 0;
    std::wstring name;
    // Numbers sort before strings, numbers by value, strings by their upper-cased text, so two
    // names that differ only in case are equal here; add and directory both rely on this order to
    // spot duplicates and to sort.
    bool operator<(const Key& o) const {
        if (is_string != o.is_string)
            return !is_string; // numbers first
        return is_string ? win32::upper(name) < win32::upper(o.name) : id < o.id;
    }
};

// One entry of the directory; data is written out byte for byte as it is held here.
struct Resource {
    Key type, name;
    std::uint16_t language = 0;
    std::string data;
};

// Reads the whole file in binary, so line ends are not converted; a file that cannot be opened
// throws Failure naming it.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes to "<p>.tmp" and renames it over p only after the write succeeded, so a failed write
// leaves p as it was.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::path tmp = p;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw Failure("cannot write " + tmp.string());
    }
    fs::rename(tmp, p);
}

// Little-endian, low byte first: put16(out, 0x1234) appends 0x34 then 0x12; bits above 16 are
// dropped.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so put32 and put64 are little-endian as well.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// The whole text must be an unsigned number in C notation (base 0): "12" is decimal, "0x409" hex,
// "010" octal. Trailing characters fail ("12a" uses 2 of 3), as do empty text and values above 32
// bits where unsigned long is wider; `what` names the field in the message.
std::uint32_t number(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    unsigned long v = 0;
    try {
        v = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        // stoul's own exceptions become the same Failure as any other bad number.
        used = 0;
    }
    if (used != text.size() || text.empty() || v > 0xFFFFFFFFul)
        throw Failure("not a number for " + what + ": " + text);
    return static_cast<std::uint32_t>(v);
}

// ---- script
// --------------------------------------------------------------------------------------

struct Token {
    std::string text;
    // Set for a token written between double quotes; type_key reads a quoted token as a string
    // name rather than a keyword or number.
    bool quoted = false;
};

// Splits on spaces and tabs. A quoted token runs to the next double quote, with no escapes, so it
// may hold spaces but never a quote; a quote inside a bare token stays part of it, e.g. a"b is one
// bare token.
std::vector<Token> tokens(const std::string& line) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        Token t;
        if (line[i] == '"') {
            auto close = line.find('"', i + 1);
            if (close == std::string::npos)
                throw Failure("unterminated quote");
            t.text = line.substr(i + 1, close - i - 1);
            t.quoted = true;
            i = close + 1;
        } else {
            // No blank after the token: it runs to the end of the line.
            auto end = line.find_first_of(" \t", i);
            t.text = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? line.size() : end;
        }
        out.push_back(t);
    }
    return out;
}

// Replaces each ${NAME} with its -D value, e.g. "data 10 1 0 ${DIR}/x.bin" with DIR=res gives
// "data 10 1 0 res/x.bin". Replaced text is not scanned again, and since this runs before tokens,
// a value with spaces makes more tokens unless it stands inside quotes. An undefined name fails.
std::string substitute(const std::string& line, const std::map<std::string, std::string>& defines) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line.compare(i, 2, "${") == 0) {
            auto close = line.find('}', i);
            if (close == std::string::npos)
                throw Failure("unterminated ${");
            std::string name = line.substr(i + 2, close - i - 2);
            auto it = defines.find(name);
            if (it == defines.end())
                throw Failure("${" + name + "} is not defined (pass -D " + name + "=...)");
            out += it->second;
            i = close + 1;
        } else {
            out.push_back(line[i++]);
        }
    }
    return out;
}

// A quoted token is a string name; a bare one is either a name from the table below ("RT_RCDATA"
// gives 10) or a number 1 to 65535 in any base number accepts ("0x65" gives 101). Anything else
// fails.
Key type_key(const Token& t) {
    static const std::map<std::string, std::uint16_t> names = {
        {"RT_CURSOR", 1},        {"RT_BITMAP", 2},      {"RT_ICON", 3},     {"RT_MENU", 4},
        {"RT_DIALOG", 5},        {"RT_STRING", 6},      {"RT_RCDATA", 10},  {"RT_MESSAGETABLE", 11},
        {"RT_GROUP_CURSOR", 12}, {"RT_GROUP_ICON", 14}, {"RT_VERSION", 16}, {"RT_MANIFEST", 24},
    };
    Key k;
    if (t.quoted) {
        k.is_string = true;
        k.name = win32::from_utf8(t.text);
        return k;
    }
    if (auto it = names.find(t.text); it != names.end()) {
        k.id = it->second;
        return k;
    }
    std::uint32_t v = number(t.text, "a type or name");
    if (v == 0 || v > 0xFFFF)
        throw Failure("a resource number is 1 to 65535: " + t.text);
    k.id = static_cast<std::uint16_t>(v);
    return k;
}

// Any 16-bit value, 0 included.
std::uint16_t language(const Token& t) {
    std::uint32_t v = number(t.text, "a language");
    if (v > 0xFFFF)
        throw Failure("a language is a 16-bit LANGID: " + t.text);
    return static_cast<std::uint16_t>(v);
}

// Text with the escapes of our text formats: \r \n \t \\.
std::wstring unescape(const std::string& text) {
    // An empty optional from strtab::unescape means a bad escape; the result is turned from UTF-8
    // into wide text.
    auto out = strtab::unescape(text);
    if (!out)
        throw Failure("unknown or unfinished escape in \"" + text + "\"");
    return win32::from_utf8(*out);
}

// Gathers resources from the script and the files it names, remembers each file it reads as an
// absolute path in inputs_ for the depfile, and rejects duplicates as they are added; directory()
// then lays the bytes out. script must run before directory and inputs are read.
class Compiler {
public:
    Compiler(std::map<std::string, std::string> defines) : defines_(std::move(defines)) {}

    // Relative names in the script resolve against the script's own directory. A Failure on line N
    // (counted from 1) gets "path:N: " in front, so an error inside a version file carries both
    // its own line and the script's.
    void script(const fs::path& path) {
        inputs_.insert(fs::absolute(path).string());
        std::istringstream in(read_file(path));
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            try {
                statement(path.parent_path(), line);
            } catch (const Failure& f) {
                throw Failure(path.string() + ":" + std::to_string(number) + ": " + f.what());
            }
        }
    }

    std::string directory() const;
    const std::set<std::string>& inputs() const { return inputs_; }

private:
    // An absolute name is used as given; it is recorded as an input before it is read, so the
    // depfile lists it even when only its reading follows.
    fs::path file(const fs::path& base, const std::string& name) {
        fs::path p = fs::path(name).is_absolute() ? fs::path(name) : base / name;
        inputs_.insert(fs::absolute(p).string());
        return p;
    }

    // Compares with every earlier resource through Key's order, so string names that differ only
    // in case collide; the cost grows with the square of the count.
    void add(Resource r) {
        for (const auto& o : resources_)
            if (!(o.type < r.type) && !(r.type < o.type) && !(o.name < r.name) &&
                !(r.name < o.name) && o.language == r.language)
                throw Failure("a resource of this type, name and language is already given");
        resources_.push_back(std::move(r));
    }

    void statement(const fs::path& base, const std::string& raw) {
        std::string line = raw;
        // A line ending in '\r' fails rather than being trimmed, even a comment or blank one, so a
        // script with CRLF line ends fails on its first line.
        if (!line.empty() && line.back() == '\r')
            throw Failure("carriage return in the script (save it with LF line ends)");
        auto first = line.find_first_not_of(" \t");
        // Comment and blank lines are found before substitution, so a ${NAME} in a comment needs
        // no definition.
        if (first == std::string::npos || line[first] == ';')
            return;
        auto t = tokens(substitute(line, defines_));
        const std::string& kind = t[0].text;
        // Checks for an exact token count, keyword included.
        auto need = [&](std::size_t n, const char* usage) {
            if (t.size() != n)
                throw Failure(std::string("usage: ") + usage);
        };
        if (kind == "strings") {
            if (t.size() < 2)
                throw Failure("usage: strings FILE...");
            for (std::size_t i = 1; i < t.size(); ++i)
                strings(file(base, t[i].text));
        } else if (kind == "version") {
            if (t.size() != 2 && t.size() != 3)
                throw Failure("usage: version FILE [LANGUAGE]");
            version(file(base, t[1].text),
                    t.size() == 3 ? std::optional<std::uint16_t>(language(t[2])) : std::nullopt);
        } else if (kind == "data") {
            need(5, "data TYPE NAME LANGUAGE FILE");
            // Type and name both go through type_key, so either may be a keyword, a number or a
            // quoted string; the file's bytes become the data unchanged.
            add({type_key(t[1]), type_key(t[2]), language(t[3]), read_file(file(base, t[4].text))});
        } else if (kind == "bitmap") {
            need(4, "bitmap NAME LANGUAGE FILE");
            std::string bmp = read_file(file(base, t[3].text));
            // A BMP needs its 14-byte file header and a 40-byte info header and must start with
            // "BM". The file header is dropped and the rest stored as RT_BITMAP (2), e.g. a
            // 1000-byte file gives 986 bytes of data.
            if (bmp.size() < 14 + 40 || bmp[0] != 'B' || bmp[1] != 'M')
                throw Failure(t[3].text + " is not a BMP file");
            add({Key{false, 2, {}}, type_key(t[1]), language(t[2]), bmp.substr(14)});
        } else if (kind == "dialogs") {
            need(3, "dialogs LANGUAGE FILE");
            dialogs(language(t[1]), file(base, t[2].text));
        } else if (kind == "icon") {
            need(4, "icon NAME LANGUAGE FILE");
            icon(type_key(t[1]), language(t[2]), read_file(file(base, t[3].text)), t[3].text);
        } else {
            throw Failure("unknown statement: " + kind);
        }
    }

    // Every DIALOGEX of a resource-script file, as RT_DIALOG under its number or name.
    void dialogs(std::uint16_t lang, const fs::path& path) {
        // Parse errors turn into Failure, so script still prefixes the script's line.
        dlgscript::Result parsed;
        try {
            parsed = dlgscript::parse_file(path.string());
        } catch (const std::runtime_error& e) {
            throw Failure(e.what());
        }
        // Every file the parse read, not just the one named, becomes an input for the depfile.
        for (const auto& f : parsed.files)
            inputs_.insert(fs::absolute(f).string());
        for (const auto& d : parsed.dialogs) {
            Key name;
            // A dialog named by an ordinal gets a number key, otherwise a string key; each is
            // stored as RT_DIALOG (5) in the language from the script.
            name.is_string = !d.name.is_ordinal;
            name.id = d.name.ordinal;
            name.name = d.name.text;
            auto bytes = ui::write_dialog_template(d.templ);
            add({Key{false, 5, {}}, name, lang, std::string(bytes.begin(), bytes.end())});
        }
    }

    void strings(const fs::path& path) {
        strtab::Table table;
        std::string error;
        if (!strtab::load_file(path.string(), table, error))
            throw Failure(error);
        // Sixteen strings per block, block id = string id / 16 + 1; absent ones are empty.
        std::map<std::uint32_t, std::map<std::uint32_t, std::wstring>> blocks;
        // The table's offset shifts every id; e.g. id 37 lands in block 37 / 16 + 1 = 3, slot 37 %
        // 16 = 5.
        for (const auto& [base, text] : table.texts) {
            std::uint32_t id = base + table.offset;
            blocks[id / 16 + 1][id % 16] = text;
        }
        // Each block holds all 16 slots as a 16-bit UTF-16 length and then the units, empty slots
        // being a bare zero length; a block with only "Hi" is 15 zero words plus 2, 'H', 'i', 36
        // bytes. The language comes from the string file, not from the script.
        for (const auto& [block, entries] : blocks) {
            std::string data;
            for (std::uint32_t k = 0; k < 16; ++k) {
                auto it = entries.find(k);
                std::u16string units =
                    it == entries.end() ? std::u16string() : win32::to_utf16(it->second);
                // The length must fit the 16-bit count in front of the string.
                if (units.size() > 0xFFFF)
                    throw Failure("a string is too long");
                put16(data, static_cast<std::uint32_t>(units.size()));
                for (char16_t u : units)
                    put16(data, u);
            }
            add({Key{false, 6, {}}, Key{false, static_cast<std::uint16_t>(block), {}}, table.langid,
                 data});
        }
    }

    // Reads a version description: keyword lines set the fixed fields, a BLOCK line opens a string
    // table and tab-separated lines fill the latest one. Unlike script lines, substitution runs
    // before the comment check here.
    void version(const fs::path& path, std::optional<std::uint16_t> lang) {
        win32::VersionDescription d;
        bool file_version = false;
        std::istringstream in(read_file(path));
        std::string line;
        int number = 0;
        win32::VersionDescription::Table* table = nullptr;
        auto quad = [](const std::string& text, DWORD& ms, DWORD& ls) {
            std::string s = text;
            std::replace(s.begin(), s.end(), ',', '.');
            std::istringstream parts(s);
            std::string part;
            std::vector<std::uint32_t> v;
            while (std::getline(parts, part, '.'))
                v.push_back(::number(part, "a version"));
            if (v.size() != 4 ||
                std::any_of(v.begin(), v.end(), [](std::uint32_t x) { return x > 0xFFFF; }))
                throw Failure("a version is four numbers up to 65535: " + text);
            ms = (v[0] << 16) | v[1];
            ls = (v[2] << 16) | v[3];
        };
        while (std::getline(in, line)) {
            ++number;
            try {
                if (!line.empty() && line.back() == '\r')
                    throw Failure("carriage return in the file (save it with LF line ends)");
                line = substitute(line, defines_);
                auto first = line.find_first_not_of(" \t");
                if (first == std::string::npos || line[first] == ';')
                    continue;
                auto tab = line.find('\t');
                // A string line starts in the first column and has a tab with no space before it;
                // the text up to the first tab is the key and the rest, unescaped, the value, e.g.
                // "FileDescription\tThe tool". An indented line is always read as a keyword line.
                if (tab != std::string::npos && first == 0 && line.find(' ') > tab) {
                    if (!table)
                        throw Failure("a string outside a BLOCK");
                    table->strings.emplace_back(win32::from_utf8(line.substr(0, tab)),
                                                unescape(line.substr(tab + 1)));
                    continue;
                }
                // Keyword lines split like script lines, so a value with spaces can be quoted.
                auto t = tokens(line);
                const std::string& k = t[0].text;
                // Every keyword but TRANSLATION takes exactly one value.
                auto value = [&] {
                    if (t.size() != 2)
                        throw Failure("usage: " + k + " VALUE");
                    return t[1].text;
                };
                if (k == "FILEVERSION") {
                    quad(value(), d.file_version_ms, d.file_version_ls);
                    file_version = true;
                } else if (k == "PRODUCTVERSION") {
                    quad(value(), d.product_version_ms, d.product_version_ls);
                } else if (k == "FILEFLAGSMASK") {
                    d.flags_mask = ::number(value(), k);
                } else if (k == "FILEFLAGS") {
                    d.flags = ::number(value(), k);
                } else if (k == "FILEOS") {
                    d.os = ::number(value(), k);
                } else if (k == "FILETYPE") {
                    d.type = ::number(value(), k);
                } else if (k == "FILESUBTYPE") {
                    d.subtype = ::number(value(), k);
                } else if (k == "BLOCK") {
                    // Eight hex digits, e.g. "040904B0"; later string lines go into this newest
                    // table.
                    std::string key = value();
                    if (key.size() != 8 ||
                        key.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                        throw Failure(
                            "a BLOCK is named by 8 hexadecimal digits (language, code page)");
                    d.tables.push_back({win32::from_utf8(key), {}});
                    table = &d.tables.back();
                } else if (k == "TRANSLATION") {
                    if (t.size() != 3)
                        throw Failure("usage: TRANSLATION LANGUAGE CODEPAGE");
                    // Each TRANSLATION line adds one language and code-page pair, in file order.
                    std::uint32_t l = ::number(t[1].text, k), cp = ::number(t[2].text, k);
                    if (l > 0xFFFF || cp > 0xFFFF)
                        throw Failure("TRANSLATION takes two 16-bit numbers");
                    d.translations.emplace_back(static_cast<WORD>(l), static_cast<WORD>(cp));
                } else {
                    throw Failure("unknown line: " + k);
                }
            } catch (const Failure& f) {
                throw Failure(path.string() + ":" + std::to_string(number) + ": " + f.what());
            }
        }
        // FILEVERSION is required; PRODUCTVERSION falls back to it when absent or given as all
        // zeros.
        if (!file_version)
            throw Failure(path.string() + ": FILEVERSION is missing");
        if (!d.product_version_ms && !d.product_version_ls) {
            d.product_version_ms = d.file_version_ms;
            d.product_version_ls = d.file_version_ls;
        }
        // Without TRANSLATION lines each BLOCK gives one pair from its key: "040904B0" gives
        // language 0x0409 and code page 0x04B0.
        if (d.translations.empty())
            for (const auto& tb : d.tables) {
                unsigned long v = std::stoul(win32::to_utf8(tb.key), nullptr, 16);
                d.translations.emplace_back(static_cast<WORD>(v >> 16),
                                            static_cast<WORD>(v & 0xFFFF));
            }
        // The language given in the script wins, then the first translation, then 0x0409; the
        // block is stored as RT_VERSION (16) with name 1.
        std::uint16_t l = lang                     ? *lang
                          : d.translations.empty() ? 0x0409
                                                   : d.translations.front().first;
        add({Key{false, 16, {}}, Key{false, 1, {}}, l, win32::build_version_block(d)});
    }

    // An .ico file is a 6-byte header (0, type 1, count) and a 16-byte entry per image. Each image
    // becomes an RT_ICON under a fresh id, and the RT_GROUP_ICON (14) under `name` repeats the
    // header and, per image, the first 12 bytes of its entry followed by the 16-bit id where the
    // file had a 32-bit offset: a three-image icon gives a 48-byte group.
    void icon(const Key& name, std::uint16_t lang, const std::string& ico,
              const std::string& what) {
        auto b = reinterpret_cast<const unsigned char*>(ico.data());
        if (ico.size() < 6 || get16(b) != 0 || get16(b + 2) != 1)
            throw Failure(what + " is not an icon file");
        std::size_t count = get16(b + 4);
        if (count == 0 || ico.size() < 6 + count * 16)
            throw Failure(what + " has no images");
        std::string group;
        put16(group, 0);
        put16(group, 1);
        put16(group, static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* e = b + 6 + i * 16;
            std::uint32_t size = get32(e + 8), at = get32(e + 12);
            // Compared as size against the bytes left after at, so at + size cannot overflow.
            if (at > ico.size() || size > ico.size() - at)
                throw Failure(what + ": image " + std::to_string(i) + " lies outside the file");
            // Ids count up across every icon statement of one compile, so a second icon's images
            // continue after the first's; an RT_ICON with the same id from a data statement is
            // rejected by add.
            std::uint16_t id = ++icon_ids_;
            group.append(reinterpret_cast<const char*>(e), 12); // width .. bytes in resource
            put16(group, id);
            add({Key{false, 3, {}}, Key{false, id, {}}, lang, ico.substr(at, size)});
        }
        add({Key{false, 14, {}}, name, lang, group});
    }

    std::map<std::string, std::string> defines_;
    std::vector<Resource> resources_;
    std::set<std::string> inputs_;
    // The last RT_ICON id handed out; 0 before any icon.
    std::uint16_t icon_ids_ = 0;
};

// Sorting by type, name and language makes the output independent of the script's statement order.
// The layout is the header, one entry per resource, the pool of string names, then each resource's
// data starting on a kDataAlignment boundary.
std::string Compiler::directory() const {
    std::vector<const Resource*> sorted;
    for (const auto& r : resources_)
        sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(), [](const Resource* a, const Resource* b) {
        if (a->type < b->type || b->type < a->type)
            return a->type < b->type;
        if (a->name < b->name || b->name < a->name)
            return a->name < b->name;
        return a->language < b->language;
    });
    using namespace win32::resformat;
    std::string names;
    // A number key is stored as is; a string key is kStringFlag plus its offset in the pool, where
    // it sits as a 16-bit length and UTF-16 units. Every string key adds its own copy, even when
    // the same name was added before.
    auto key = [&](const Key& k) -> std::uint32_t {
        if (!k.is_string)
            return k.id;
        std::uint32_t at = static_cast<std::uint32_t>(names.size());
        std::u16string units = win32::to_utf16(k.name);
        put16(names, static_cast<std::uint32_t>(units.size()));
        for (char16_t u : units)
            put16(names, u);
        return kStringFlag | at;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (const auto* r : sorted)
        keys.emplace_back(key(r->type), key(r->name));
    std::size_t entries_at = kHeaderSize;
    std::size_t names_at = entries_at + sorted.size() * kEntrySize;
    // The first data starts at the next boundary after the names, e.g. names ending at 100 with an
    // alignment of 16 start the data at 112.
    std::size_t data_at =
        (names_at + names.size() + kDataAlignment - 1) / kDataAlignment * kDataAlignment;

    std::string out(kMagic, 8);
    put32(out, static_cast<std::uint32_t>(sorted.size()));
    put32(out, static_cast<std::uint32_t>(entries_at));
    put32(out, static_cast<std::uint32_t>(names_at));
    put32(out, static_cast<std::uint32_t>(names.size()));
    put32(out, 0);
    put32(out, 0);
    // The offsets worked out here must match the padding the loop below writes: both round up
    // after each resource, and the names must end exactly at names_at + names.size().
    std::size_t at = data_at;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        put32(out, keys[i].first);
        put32(out, keys[i].second);
        put16(out, sorted[i]->language);
        put16(out, 0);
        put32(out, 0);
        put64(out, at);
        put64(out, sorted[i]->data.size());
        at = (at + sorted[i]->data.size() + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
    }
    out += names;
    for (const auto* r : sorted) {
        out.resize((out.size() + kDataAlignment - 1) / kDataAlignment * kDataAlignment, '\0');
        out += r->data;
    }
    return out;
}

std::string depfile_escape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out.push_back('\\');
        if (c == '$')
            out.push_back('$');
        out.push_back(c);
    }
    return out;
}

int compile(const std::string& script, const std::string& output,
            const std::vector<std::string>& nameValues, const std::optional<std::string>& depfile) {
    std::map<std::string, std::string> defines;
    // Split at the first '=', so a value may contain '='; a name given twice keeps its last value.
    for (const std::string& nameValue : nameValues) {
        auto eq = nameValue.find('=');
        if (eq == std::string::npos)
            throw cli::UsageError("-D takes NAME=VALUE, not '" + nameValue + "'");
        defines[nameValue.substr(0, eq)] = nameValue.substr(eq + 1);
    }
    Compiler c(defines);
    c.script(script);
    write_file(output, c.directory());
    // The rule's target is the output's absolute path and its prerequisites every input in sorted
    // order; it is written only after the output was.
    if (depfile) {
        std::string deps = depfile_escape(fs::absolute(output).string()) + ":";
        for (const auto& in : c.inputs())
            deps += " " + depfile_escape(in);
        write_file(*depfile, deps + "\n");
    }
    return 0;
}

// Appends the directory to the file after padding it to kDataAlignment, then a trailer: 8 magic
// bytes, the directory's offset, its size and the file's size before attaching, each 64 bits.
int attach(const std::string& target, const std::string& directory) {
    using namespace win32::resformat;
    std::string file = read_file(target);
    std::string dir = read_file(directory);
    if (dir.size() < kHeaderSize || dir.compare(0, 8, std::string(kMagic, 8)) != 0)
        throw Failure(directory + " is not a resource directory");
    // A directory attached before goes: the trailer remembers the size the file had.
    if (file.size() >= kTrailerSize &&
        file.compare(file.size() - kTrailerSize, 8, std::string(kTrailerMagic, 8)) == 0) {
        // The last 8 bytes are the size the file had before; cutting back to it keeps attaches
        // from piling up.
        auto original = win32::resformat::get64(
            reinterpret_cast<const unsigned char*>(file.data()) + file.size() - 8);
        if (original > file.size())
            throw Failure(target + " has a damaged resource trailer");
        file.resize(static_cast<std::size_t>(original));
    }
    std::uint64_t original = file.size();
    file.resize((file.size() + kDataAlignment - 1) / kDataAlignment * kDataAlignment, '\0');
    std::uint64_t at = file.size();
    file += dir;
    file.append(kTrailerMagic, 8);
    put64(file, at);
    put64(file, dir.size());
    put64(file, original);
    // write_file creates a new file through rename, so the permissions, such as the executable
    // bit, are read first and put back after.
    auto perms = fs::status(target).permissions();
    write_file(target, file);
    fs::permissions(target, perms);
    return 0;
}

int list(const std::string& path) {
    std::string bytes = read_file(path);
    // A bare directory is listed as if it were attached to an empty file.
    if (bytes.compare(0, 8, std::string(win32::resformat::kMagic, 8)) == 0) {
        std::uint64_t size = bytes.size();
        bytes.append(win32::resformat::kTrailerMagic, 8);
        put64(bytes, 0);
        put64(bytes, size);
        put64(bytes, 0);
    }
    win32::DWORD error = 0;
    auto image = win32::ResourceImage::parse(reinterpret_cast<const win32::BYTE*>(bytes.data()),
                                             bytes.size(), error);
    if (!image)
        throw Failure(path + ": no resources: " + win32::error_message(error));
    for (const auto& e : image->entries()) {
        char lang[8];
        // "0x" and four digits plus the terminator fit the 8 bytes.
        std::snprintf(lang, sizeof lang, "0x%04X", e.language);
        std::cout << "type " << e.type.text() << "  name " << e.name.text() << "  language " << lang
                  << "  " << e.size << " bytes\n";
    }
    return 0;
}

} // namespace

// Each subcommand's action reads variables that cli::run fills from the arguments first; file
// serves both attach and list since only one subcommand runs.
int main(int argc, char** argv) {
    std::string script, output, file, directory;
    std::vector<std::string> defines;
    std::optional<std::string> depfile;
    cli::Command tool("rescomp", "The build's resource compiler.");
    tool.command("compile", "read a resource script and write the resource directory it describes")
        .argument("SCRIPT", "the resource script (its format: docs/architecture.md, \"Resources\")",
                  script)
        .argument("OUTPUT", "the resource directory to write", output)
        .repeated(",D", "NAME=VALUE", "define ${NAME} for the script", defines)
        .option("depfile", "FILE", "also write the files the script read, as a make rule", depfile)
        .action([&] { return compile(script, output, defines, depfile); });
    tool.command("attach",
                 "append a resource directory to a program or module (replacing one attached "
                 "before)")
        .argument("FILE", "the program or module", file)
        .argument("DIRECTORY", "the resource directory", directory)
        .action([&] { return attach(file, directory); });
    tool.command("list", "print the resources of a program, a module, a directory or a PE file")
        .argument("FILE", "the file", file)
        .action([&] { return list(file); });
    tool.notes(
        "Exit codes: 0 done, 1 a failure (a script error names its line), 2 a usage error.\n");
    return cli::run(tool, argc, argv);
}
