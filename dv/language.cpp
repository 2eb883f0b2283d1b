/*
 * Keeps the process-wide interface language and turns it into locales and resource texts. A single
 * LanguageState, made on first use by state(), holds the current index, its LCID and the module
 * searched first for resources. Creating it fixes the thread locale to French and sets the
 * run-time locales for French; SetLanguage later moves the index, LCID and run-time locales
 * together. A text's string id is its base number plus the language's offset from kLanguages, with
 * English and then the base table standing in where a string reads "#". Strings are read straight
 * from RT_STRING blocks and data resources are returned in place, each tried in ResourceModule()
 * before the program module.
 */
#include "dv/language.h"

#include "dv/sysinfo.h"
#include "win32/crtlocale.h"
#include "win32/error.h"
#include "win32/locale.h"
#include "win32/memory.h"
#include "win32/message.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/sysinfo.h"
#include "win32/text.h"

#include <clocale>
#include <cstring>
#include <locale>
#include <stdexcept>
#include <vector>

namespace dv {

using namespace win32;

namespace {

// One row per LanguageIndex, in index order; a text's string id is its base number plus
// text_offset, and installer_texts decides whether TextId looks in this language's table at all.
struct Language {
    const wchar_t* name; // in English, one word
    LANGID langid;
    UINT text_offset; // 0 for French (the base table) and Vietnamese (no table)
    bool installer_texts;
    bool product;
    WORD user_primary; // the primary language of a user who gets this language
};

// Offsets follow the order in which the tables were added, not the index.
constexpr Language kLanguages[LanguageCount] = {
    {L"French", 0x040C, 0, true, true, 0x0C},
    {L"English", 0x0409, 1000, true, true, 0x09},
    {L"German", 0x0407, 2000, true, true, 0x07},
    {L"Spanish", 0x0C0A, 3000, true, true, 0x0A},    // modern sort
    {L"Portuguese", 0x0816, 4000, true, true, 0x16}, // (Portugal)
    {L"Dutch", 0x0413, 6000, false, true, 0x13},
    {L"Danish", 0x0406, 7000, false, false, 0x06},
    {L"Turkish", 0x041F, 8000, true, false, 0x1F},
    {L"Bulgarian", 0x0402, 10000, false, false, 0x02},
    {L"Romanian", 0x0418, 11000, true, true, 0x18},
    {L"Chinese", 0x0804, 9000, false, true, 0x04}, // (simplified)
    {L"Italian", 0x0410, 5000, true, true, 0x10},
    {L"Czech", 0x0405, 12000, false, false, 0x05},
    {L"Norwegian", 0x0414, 13000, false, false, 0x14}, // (Bokmål)
    {L"Greek", 0x0408, 14000, false, true, 0x08},
    {L"Polish", 0x0415, 15000, false, false, 0x15},
    {L"Hebrew", 0x040D, 16000, false, true, 0x0D},
    {L"Vietnamese", 0x042A, 0, true, false, 0x2A},
};
// Indexes into kLanguages; they must stay in step with the table's row order.
constexpr LanguageIndex kFrench = 0;
constexpr LanguageIndex kEnglish = 1;
constexpr LanguageIndex kChinese = 10;
constexpr LanguageIndex kHebrew = 16;

// The low ten bits of a LANGID, its primary language, as PRIMARYLANGID takes them.
constexpr WORD kPrimaryMask = 0x3FF;

// default_mask 1 allows only French (bit 0); a null resource_module is filled in by the next
// ResourceModule() call.
struct LanguageState {
    DWORD default_mask = 1;
    LanguageIndex index = 0;
    LCID lcid = 0;
    HMODULE resource_module = nullptr;
};

void apply_runtime_locale(LanguageIndex index);

LanguageState& state() {
    // Made once, under the run-time's guarded initialisation of local statics; never
    // destroyed, so texts can be looked up from any static destructor.
    static LanguageState* const s = [] {
        // Nothing called here may call state() itself, since re-entering a local static's
        // initialisation is undefined; LcidFor and apply_runtime_locale do not.
        auto* st = new LanguageState;
        st->lcid = LcidFor(kFrench);
        // The host's C locale is process-wide already: nothing to switch off per thread.
        apply_runtime_locale(kFrench);
        // The only place the thread locale is set: it stays the French one for good.
        SetThreadLocale(LcidFor(kFrench));
        return st;
    }();
    return *s;
}

void apply_runtime_locale(LanguageIndex index) {
    std::string name;
    bool named = true;
    try {
        // A throw means the system cannot name the locale; the C++ locale then takes the user's
        // own settings while the C locale stays "C".
        name = RuntimeLocaleName(index);
    } catch (const std::runtime_error&) {
        named = false;
    }

    // Collation and classification from the named locale (the user's own when it has no
    // name); the other categories keep what they have, the classic ones. A locale the host
    // does not know leaves those two categories classic too.
    std::locale chosen = std::locale::classic();
    try {
        chosen = crt_locale(named ? name : std::string());
    } catch (const std::runtime_error&) {
    }
    // A copy of the current global locale in which only the collate and ctype facets come from
    // `chosen`.
    std::locale::global(
        std::locale(std::locale(), chosen, std::locale::collate | std::locale::ctype));

    // Reset first so that the previous language's ctype and collate categories do not survive into
    // this one.
    std::setlocale(LC_ALL, "C");
    if (named) {
        crt_setlocale(LC_CTYPE, name.c_str());
        crt_setlocale(LC_COLLATE, name.c_str());
    }
}

const Language& row(LanguageIndex index) {
    return kLanguages[static_cast<std::size_t>(index)];
}

HMODULE program_module() {
    return GetModuleHandleW(nullptr);
}

// The `id % 16`th string of a string-table block; false when the block ends before it.
bool string_in_block(const BYTE* block, DWORD size, WORD id, std::wstring& out) {
    // A block holds 16 strings in turn, each a little-endian 16-bit count of UTF-16 units followed
    // by that many units; for id 1005 the loop skips 13 entries.
    std::size_t pos = 0;
    for (unsigned skip = id % 16;; --skip) {
        if (pos + 2 > size)
            return false;
        WORD length = static_cast<WORD>(block[pos] | (block[pos + 1] << 8));
        pos += 2;
        // Compared against what is left of the block, so a length running past its end fails the
        // lookup instead of reading beyond it.
        if (static_cast<std::size_t>(length) * 2 > size - pos)
            return false;
        if (skip == 0) {
            out = from_utf16le(block + pos, static_cast<std::size_t>(length) * 2);
            return true;
        }
        pos += static_cast<std::size_t>(length) * 2;
    }
}

bool string_in_module(HMODULE module, WORD id, std::wstring& out) {
    // String ids are grouped 16 to a resource: id 1005 lives in block 1005 / 16 + 1 = 63.
    HRSRC found =
        FindResourceW(module, MAKEINTRESOURCEW(static_cast<WORD>(id / 16 + 1)), RT_STRING);
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    return string_in_block(static_cast<const BYTE*>(data), size, id, out);
}

// The same steps as for strings, for any named resource; an empty resource counts as missing.
ResourceData data_in_module(HMODULE module, const wchar_t* name, const wchar_t* type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded)
        return {};
    const DWORD size = SizeofResource(module, found);
    if (size == 0)
        return {};
    const void* data = LockResource(loaded);
    if (!data)
        return {};
    return {data, size};
}

} // namespace

// ---- language state ------------------------------------------------------------------------

LanguageIndex CurrentLanguage() {
    return state().index;
}

void SetLanguage(LanguageIndex index) {
    LanguageState& s = state();
    // Skipped when unchanged, so setting the same language again leaves the C and C++ locales as
    // they are.
    if (index != s.index)
        apply_runtime_locale(index);
    s.index = index;
    s.lcid = LcidFor(index);
    // Cleared so that ResourceModule() looks the module up again on its next call.
    s.resource_module = nullptr;
}

LANGID CurrentLangId() {
    return LANGIDFROMLCID(state().lcid);
}

HMODULE ResourceModule() {
    LanguageState& s = state();
    if (!s.resource_module)
        s.resource_module = program_module();
    return s.resource_module;
}

LCID LcidFor(LanguageIndex index) {
    const LCID user = GetUserDefaultLCID();
    const LANGID langid = row(index).langid;
    // Keeps the user's LCID, with its sort order, when its language part matches exactly;
    // otherwise the language with the default sort.
    return LANGIDFROMLCID(user) == langid ? user : MAKELCID(langid, 0);
}

LanguageIndex LanguageFromUserDefault(DWORD mask) {
    // Made whatever the mask: the thread locale is set only by the state's creation.
    const LanguageState& s = state();
    if (mask == 0)
        mask = s.default_mask;
    // Example: a German user (primary 0x07) matches index 2; under the default mask 1, bit 2 is
    // clear and so is English's bit 1, so French results.
    const LanguageIndex fallback = (mask & (1u << kEnglish)) ? kEnglish : kFrench;
    const LANGID user = GetUserDefaultLangID();
    const WORD primary = user & kPrimaryMask;
    for (LanguageIndex i = 0; i < LanguageCount; ++i) {
        if (row(i).user_primary != primary)
            continue;
        // Chinese only for the simplified-script users (PRC, Singapore).
        if (i == kChinese && SUBLANGID(user) != 2 && SUBLANGID(user) != 4)
            continue;
        return (mask & (1u << i)) ? i : fallback;
    }
    return fallback;
}

const wchar_t* LanguageEnglishName(LanguageIndex index) {
    return row(index).name;
}

LanguageIndex LanguageFromLangId(LANGID langid) {
    for (LanguageIndex i = 0; i < LanguageCount; ++i)
        if (row(i).langid == langid)
            return i;
    return -1;
}

LANGID LanguageLangId(LanguageIndex index) {
    // Called only so that the state, with its thread and run-time locales, exists before any
    // language data is used.
    state();
    return row(index).langid;
}

std::wstring LanguageNativeName(LanguageIndex index) {
    const LCID lcid = LcidFor(index);
    state();
    wchar_t name[128] = {};
    // The English name is tried only when the native one cannot be read.
    if (GetLocaleInfoW(lcid, LOCALE_SNATIVELANGNAME, name, 128) <= 0 &&
        GetLocaleInfoW(lcid, LOCALE_SENGLISHLANGUAGENAME, name, 128) <= 0)
        return {};
    // Only the first character is upper-cased; CharNextW keeps a character made of more than one
    // UTF-16 unit whole.
    wchar_t* first_end = CharNextW(name);
    CharUpperBuffW(name, static_cast<DWORD>(first_end - name));
    return name;
}

bool IsRightToLeft(LanguageIndex index) {
    state();
    // Read as the system gives it: sixteen characters of its wide type hold the signature.
    wchar_t buffer[16] = {};
    // The LANGID serves as an LCID with the default sort; a failed read gives the fixed answer
    // below.
    if (GetLocaleInfoW(row(index).langid, LOCALE_FONTSIGNATURE, buffer, 16) <= 0)
        return index == kHebrew;
    LOCALESIGNATURE signature;
    static_assert(sizeof signature <= sizeof buffer);
    std::memcpy(&signature, buffer, sizeof signature);
    // Bit 27 of the fourth 32-bit word is Unicode subset 3 * 32 + 27 = 123.
    return (signature.lsUsb[3] & (1u << 27)) != 0;
}

bool IsLeftToRight() {
    return !IsRightToLeft(CurrentLanguage());
}

bool HasInstallerTexts(LanguageIndex index) {
    state();
    return row(index).installer_texts;
}

bool IsProductLanguage(LanguageIndex index) {
    state();
    return row(index).product;
}

std::string RuntimeLocaleName(LanguageIndex index) {
    const LCID lcid = LcidFor(index);
    // Same primary language as the user's: the empty name, so the user's own settings are used.
    if ((GetUserDefaultLangID() & kPrimaryMask) == (LANGIDFROMLCID(lcid) & kPrimaryMask))
        return {};
    wchar_t name[85] = {};
    // LOCALE_SNAME is read from Vista on; earlier systems get a name built from the ISO language
    // and country codes.
    if (is_vista_or_later()) {
        if (GetLocaleInfoW(lcid, LOCALE_SNAME, name, 85) <= 0)
            throw std::runtime_error("GetLocaleInfo() failed");
        return to_utf8(name);
    }
    wchar_t country[9] = {};
    if (GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME, name, 9) <= 0 ||
        GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME, country, 9) <= 0)
        throw std::runtime_error("GetLocaleInfo() failed");
    return to_utf8(name) + "-" + to_utf8(country);
}

// ---- texts ----------------------------------------------------------------------------------

UINT TextId(UINT base) {
    LanguageIndex language = CurrentLanguage();
    // A language without installer texts reads the English table instead.
    if (!HasInstallerTexts(language))
        language = kEnglish;
    const UINT id = base + row(language).text_offset;
    // French is the base table (offset 0), so its id is returned without a lookup.
    if (language == kFrench)
        return id;
    // Example with German (offset 2000) and base 1010: string 3010, else 2010 when it reads "#",
    // else 1010 when English reads "#" too.
    if (LoadResourceString(static_cast<WORD>(id)) != L"#")
        return id;
    if (language == kEnglish)
        return base;
    const UINT english = base + row(kEnglish).text_offset;
    return LoadResourceString(static_cast<WORD>(english)) != L"#" ? english : base;
}

std::wstring LoadText(UINT base) {
    return LoadResourceString(static_cast<WORD>(TextId(base)));
}

std::wstring LoadResourceString(WORD id) {
    std::wstring text;
    const HMODULE first = ResourceModule();
    // An empty string in the first module counts as missing; from the program module even an empty
    // string is returned.
    if (string_in_module(first, id, text) && !text.empty())
        return text;
    const HMODULE program = program_module();
    if (program != first && string_in_module(program, id, text))
        return text;
    return {};
}

std::wstring FormatStringArgs(const std::wstring& format,
                              std::initializer_list<std::wstring_view> args) {
    if (format.empty())
        throw std::invalid_argument("empty message format");
    // The system reads as many arguments as the format names; an insert the caller gave no
    // argument for reads an empty string instead of whatever lies past the array.
    std::vector<std::wstring> strings(args.begin(), args.end());
    // Padded to 99 entries, the highest insert number the system reads, before any pointer is
    // taken, so no later growth can move the strings the array points at.
    strings.resize(99);
    std::vector<DWORD_PTR> array;
    array.reserve(strings.size());
    for (const std::wstring& s : strings)
        array.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));

    LPWSTR out = nullptr;
    // Cleared so that a zero length with no error set is an empty result rather than a failure.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                            FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        format.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&out), 0,
                                        reinterpret_cast<va_list*>(array.data()));
    if (length == 0) {
        const DWORD error = GetLastError();
        if (out)
            LocalFree(out);
        if (error != ERROR_SUCCESS)
            throw std::invalid_argument("message format not usable (error " +
                                        std::to_string(error) + ")");
        return {};
    }
    std::wstring result(out, length);
    LocalFree(out);
    return result;
}

std::wstring LoadTextOrId(TextOrId value) {
    if (!value)
        return {};
    // IS_INTRESOURCE holds when the pointer's value fits 16 bits, which MakeTextId ensures.
    if (IS_INTRESOURCE(value))
        return LoadResourceString(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value)));
    return value;
}

// ---- data resources -------------------------------------------------------------------------

ResourceData FindResourceData(const wchar_t* name, const wchar_t* type) {
    const HMODULE first = ResourceModule();
    // The program module is tried only when the first module lacks the resource and differs from
    // it.
    if (FindResourceW(first, name, type))
        return data_in_module(first, name, type);
    const HMODULE program = program_module();
    if (program != first)
        return data_in_module(program, name, type);
    return {};
}

imemstream OpenResourceStream(const wchar_t* type, const wchar_t* name) {
    // FindResourceData takes the name first, the reverse of this function's parameters.
    const ResourceData found = FindResourceData(name, type);
    if (!found.data)
        return imemstream();
    // The stream reads the locked resource in place, so it shares the module's lifetime.
    return imemstream(static_cast<const char*>(found.data), found.size);
}

} // namespace dv
